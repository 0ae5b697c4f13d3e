#pragma once
// The pendulum itself, physics only: a long spherical pendulum on the rotating Earth, damped, integrated
// from its equations of motion on a fixed time grid, with the centre passes, rim crossings and far ends
// it runs through and the drive's pushes it is told about. The swing's turn (the Earth's share and the
// share of an open ellipse) is not set anywhere: it comes out of the motion. It knows nothing of the
// controller's counters, status word or datagrams. Pure: no sockets, no clocks.
#include "config.h"
#include "spherical_pendulum.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace sim {

constexpr int StepsPerPeriod = 400; // integrator steps per swing period

// The ellipse that the bob runs on at an instant, taken in the frame that does not turn about the
// vertical: there the minor axis is the distance at the centre pass and the Earth adds no turn of its own.
struct Ellipse {
    double A = 0, B = 0; // semi-axes in metres, B signed: positive counter-clockwise
};

class Pendulum {
public:
    enum class Kind { Center, RimOut, RimIn };
    // A pass of the bob: over the centre, or across the circle of the rim coil.
    struct Event {
        Kind What;
        double T;          // true time
        double Speed;      // horizontal speed at a centre pass, radial speed at a rim pass (m/s)
        int64_t Index = 0; // centre passes: number of the pass since the start of the integration
    };
    struct FarEnd {
        double T;
        double Direction; // of the bob, radians ccw from east
        double Axis;      // the same direction taken modulo pi, unwrapped along the run
        int64_t Half;     // index of the centre pass that opened its half swing
    };
    struct Sample {
        double T, X, Y, VX, VY; // horizontal state, metres and m/s
    };

    // At t = 0 the bob is at the far end of the major axis as configured; the integration then starts
    // one period earlier (the method runs backwards exactly), so that Time_s() begins at -Period_s.
    explicit Pendulum(const Config& c);

    // Integrates on the grid until Time_s() reaches `until`.
    void AdvanceTo(double until);
    // The drive as the controller runs it. While it is on, the steps are split at the centre passes and
    // far ends so that its pushes land at the right point: each centre pass gets centrePush_mps along the
    // motion, and with the ideal drive each far end a small sideways impulse that keeps the minor axis on
    // its course (the start value plus its drift); the centre drive leaves the minor axis free.
    void SetDrive(bool on, double centrePush_mps);

    // Time of the integration; the state in between is taken from the recent samples.
    double Time_s() const { return physT_; }
    Sample Now() const;
    Sample At(double t) const; // cubic Hermite between the recent samples
    Ellipse EllipseOf(const Sample& s) const;

    // Passes not taken yet, oldest first.
    const std::deque<Event>& Events() const { return events_; }
    // Takes the events up to and including the first centre pass.
    void TakeThroughCenter();
    // Far ends of the last 12 hours, oldest first.
    const std::deque<FarEnd>& FarEnds() const { return farEnds_; }
    // Turn of the major axis measured from the far ends between now_s - window_s and now, least
    // squares; NaN with fewer than three far ends.
    double TurnRate_degPerHour(double now_s, double window_s) const;

    double Omega() const { return omega_; } // swing angular frequency, rad/s
    double Energy_JPerKg() const { return bob_.Energy(); }
    double Length_m() const { return bob_.Length(); }

private:
    void StepTo(double tEnd);
    void Remember(const Sample& s);
    void OnCenter(const Sample& s);
    void OnFarEnd(const Sample& s);
    double MinorTarget_mm() const;

    Config cfg_;
    double omega_ = 0.0;  // swing angular frequency, rad/s
    double omegaZ_ = 0.0; // vertical part of the (sped-up) Earth rate, rad/s
    SphericalPendulum bob_;
    double h_ = 0.0;       // grid step
    int64_t grid_ = 0;     // bob_ is at grid_ * h_ unless an event split the step
    double physT_ = 0.0;   // time of bob_
    bool outward_ = false; // moving away from the centre
    bool outsideRim_ = false;
    int64_t passes_ = 0; // centre passes seen by the integration
    std::deque<Event> events_;
    std::deque<FarEnd> farEnds_;
    std::vector<Sample> recent_; // ring of the latest samples
    size_t recentNext_ = 0;
    size_t recentCount_ = 0;

    bool driving_ = false;
    double centrePush_ = 0.0; // m/s along the motion at each centre pass
};

} // namespace sim
