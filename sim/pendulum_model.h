#pragma once
// The controller simulator's pendulum: a long spherical pendulum on the rotating Earth, integrated from
// its equations of motion, seen through the controller's counters, coils and Hall sensors. The swing's
// turn (the Earth's share and the share of an open ellipse) is not set anywhere: it comes out of the
// motion. Pure: no sockets, no clocks; time moves only by Step().
#include "link/datagrams.h"
#include "spherical_pendulum.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace sim {

constexpr double CountsPerPeriod = MaxPositionCounts; // position counts in one full swing period
constexpr double ReportInterval_s = 0.1;    // the console asks ten times a second
constexpr double SiderealDay_s = 86164.0905;
constexpr double HallScale_mm = 500.0; // bob displacement that moves (N-S)/(N+S) by 1
constexpr double HallRest = HallOffset; // sensor reading with the bob at rest over the centre
constexpr uint16_t FirmwareVersion = 9001;
constexpr int StepsPerPeriod = 400; // integrator steps per swing period

struct Config {
    double Period_s = 8.0;        // full swing period, pendulum time; the length follows from it
    double Latitude_deg = 52.0;   // north positive
    bool Earth = true;            // the Earth turns under the pendulum
    double Speedup = 1.0;         // multiplies the Earth's rotation rate
    double StartAngle_deg = 30.0; // direction of the swing's far end at the start, ccw from east
    double Amplitude_mm = 230.0;  // amplitude at the start
    // Signed minor axis at the start: positive when the bob runs counter-clockwise seen from above.
    // It is the bob's distance from the centre as it passes there, which is what the console measures.
    double MinorAxis_mm = 4.0;
    double MinorDrift_mmPerHour = 0.0; // while the drive runs, the minor axis moves at this rate
    double DecayTime_s = 3600.0;       // amplitude e-folding time of the free swing; infinity for none
    double RimRadius_mm = 150.0;       // where the rim coil really is
    double HallZeroNS = 0.0;           // zero offset of the Hall pairs, position units
    double HallZeroEW = 0.0;
    double HallNoise = 0.3; // standard deviation per sensor, ADC counts
    double MissRate = 0.0;  // probability that a pass goes unseen
    uint64_t Seed = 1;
};

// Throws std::invalid_argument naming the first field out of its range.
void Validate(const Config& c);

// Small-swing relation T = 2 pi sqrt(L / g). The finite amplitude lengthens the true period by
// (a/L)^2/16 (1.3e-5 at 230 mm on 15.9 m); that is left out here and comes out of the motion instead.
double LengthFromPeriod_m(double period_s);
double PeriodFromLength_s(double length_m);

// The Earth's turn of the swing, -360 degrees per sidereal day times sin(latitude) times the speed-up
// (clockwise seen from above in the north); 0 without the Earth. Degrees per hour, ccw positive.
double FoucaultRate_degPerHour(const Config& c);
// The turn of an elliptic swing by itself, (3/8) omega a b / L^2, in the sense the bob runs round;
// b signed as MinorAxis_mm. Degrees per hour, ccw positive.
double AiryRate_degPerHour(double period_s, double a_mm, double b_mm);

// xoshiro256** seeded by splitmix64: the same sequence on every platform and library.
class Rng {
public:
    explicit Rng(uint64_t seed);
    uint64_t Next();
    double Uniform(); // [0, 1)
    double Gauss();   // standard normal

private:
    uint64_t s_[4];
};

class PendulumModel {
public:
    explicit PendulumModel(const Config& c);

    // Advances pendulum time; dt must be finite and not negative.
    void Step(double dt_s);
    // Takes one command datagram's word and parameters; returns what an operator should be told.
    std::vector<std::string> ApplyCommand(const DecodedCommand& c);
    // The report at the current time. Pass events up to the report nearest them are consumed here.
    Report BuildReport();

    // The truth, for the status line and the tests.
    double Time_s() const { return t_; }
    // Direction of the farthest point of the half swing that carries the half-swing flag (the current
    // one, or the last one known), degrees counter-clockwise from east, -180..180: what the console's
    // precession angle measures.
    double TrueAngle_deg() const;
    // The swing's ellipse now: semi-major axis, and the signed semi-minor axis as the console measures
    // it (the distance at the centre pass; positive counter-clockwise).
    double Amplitude_mm() const;
    double MinorAxis_mm() const;
    double TruePosNS_mm() const;
    double TruePosEW_mm() const;
    // Turn of the major axis measured from the far ends of the swing over the last window_s seconds of
    // pendulum time (at most the last 12 hours), least squares; NaN with fewer than three far ends.
    double TurnRate_degPerHour(double window_s) const;
    // What the formulas give for the swing now.
    double AiryRate_degPerHour() const;
    double FoucaultRate_degPerHour() const { return sim::FoucaultRate_degPerHour(cfg_); }
    // Kinetic plus potential energy of the bob, joule per kilogram.
    double Energy_JPerKg() const { return bob_.Energy(); }
    double Length_m() const { return bob_.Length(); }
    double DriveWidth() const { return width_; }
    bool HaveSync() const { return haveSync_; }
    const PendulumParameters& Parameters() const { return params_; }
    const Config& Settings() const { return cfg_; }

private:
    enum class Kind { Center, RimOut, RimIn };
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

    double CountRate() const { return CountsPerPeriod / cfg_.Period_s; }
    bool HalfSwingFlag() const;
    bool RimSeen(int rim, double counts) const;
    void ProcessEvents(uint16_t& status);
    void StartHalf();
    void UpdateDrive(double amplitude_mm);
    bool ParametersConsistent() const;

    // Physics: a fixed time grid, split at the centre passes and far ends while the drive pushes there.
    void AdvancePhysics(double until);
    void StepTo(double tEnd);
    Sample Now() const;
    Sample At(double t) const; // from the recent samples, cubic Hermite
    void Remember(const Sample& s);
    void OnCenter(const Sample& s);
    void OnFarEnd(const Sample& s);
    double MinorTarget_mm() const;

    Config cfg_;
    Rng rng_;
    PendulumParameters params_;
    double t_ = 0.0;
    double omega_ = 0.0;  // swing angular frequency, rad/s
    double omegaZ_ = 0.0; // vertical part of the (sped-up) Earth rate, rad/s

    SphericalPendulum bob_;
    double h_ = 0.0;       // grid step
    int64_t grid_ = 0;     // bob_ is at grid_ * h_ unless an event split the step
    double physT_ = 0.0;   // time of bob_, ahead of t_ so that passes are known before the report
    bool outward_ = false; // moving away from the centre
    bool outsideRim_ = false;
    int64_t passes_ = 0; // centre passes seen by the integration
    std::deque<Event> events_;
    std::deque<FarEnd> farEnds_;
    std::vector<Sample> recent_; // ring of the latest samples
    size_t recentNext_ = 0;
    size_t recentCount_ = 0;

    // Commands held from the latest datagram.
    bool enableDrive_ = false;
    bool forceMin_ = false;
    bool forceMax_ = false;
    bool holdPower_ = false;
    bool chargeBattery_ = false;

    // Controller state.
    bool inverted_ = false;
    bool haveSync_ = true;
    double syncLostAt_ = 0.0;
    bool didReset_ = false;
    bool didResync_ = false;
    double width_ = 0.0;
    bool widthAtMin_ = false;
    bool widthAtMax_ = false;
    uint16_t pendingStatus_ = 0; // pass bits of events taken during Step, for the next report

    // The current half swing: opened by the controller's pass number passIndex_, the integration's
    // pass originIndex_ at true time origin_.
    int64_t passIndex_ = -1;
    int64_t originIndex_ = -1;
    double origin_ = 0.0;
    bool rimDone_[2] = {false, false};
    bool rimLost_[2] = {false, false};
    bool centerLost_ = false; // the pass that closes this half will go unseen

    // Latched pass readings.
    uint16_t tPassCenter_ = 0;
    uint16_t tPassRim_[2] = {0, 0};
    uint16_t amplitudeFromRim_ = 0;
    uint8_t aPeakCenter_ = 0;
    uint8_t aPeakRim_[2] = {0, 0};

    // Slow drifts, as deviations from their means.
    double temperature_ = 0.0;
    double humidity_ = 0.0;
    double pressure_ = 0.0;
    double battery_ = 0.0;
};

} // namespace sim
