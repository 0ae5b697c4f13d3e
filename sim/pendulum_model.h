#pragma once
// The controller simulator's pendulum as the program and the tests use it: the pendulum's physics and
// the controller firmware attached to it, and the truth about the swing that the status line shows.
// Pure: no sockets, no clocks; time moves only by Step().
#include "config.h"
#include "firmware.h"
#include "link/datagrams.h"
#include "pendulum.h"

#include <deque>
#include <string>
#include <vector>

namespace sim {

class PendulumModel {
public:
    explicit PendulumModel(const Config& c);
    PendulumModel(const PendulumModel&) = delete;
    PendulumModel& operator=(const PendulumModel&) = delete;

    // Advances pendulum time; dt must be finite and not negative.
    void Step(double dt_s) { firmware_.Step(dt_s); }
    // Takes one command datagram's word and parameters; returns what an operator should be told.
    std::vector<std::string> ApplyCommand(const DecodedCommand& c) { return firmware_.ApplyCommand(c); }
    // The report at the current time. Pass events up to the report nearest them are consumed here.
    Report BuildReport() { return firmware_.BuildReport(); }

    // The truth, for the status line and the tests.
    double Time_s() const { return firmware_.Time_s(); }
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
    double TurnRate_degPerHour(double window_s) const {
        return pendulum_.TurnRate_degPerHour(Time_s(), window_s);
    }
    // The far ends of the last 12 hours, oldest first (the pendulum runs a report interval ahead): the
    // swing's true directions, for a fit over a longer run.
    const std::deque<Pendulum::FarEnd>& FarEnds() const { return pendulum_.FarEnds(); }
    // What the formulas give for the swing now.
    double AiryRate_degPerHour() const;
    double FoucaultRate_degPerHour() const { return sim::FoucaultRate_degPerHour(cfg_); }
    // Kinetic plus potential energy of the bob, joule per kilogram.
    double Energy_JPerKg() const { return pendulum_.Energy_JPerKg(); }
    double Length_m() const { return pendulum_.Length_m(); }
    double DriveWidth() const { return firmware_.DriveWidth(); }
    bool HaveSync() const { return firmware_.HaveSync(); }
    const PendulumParameters& Parameters() const { return firmware_.Parameters(); }
    const Config& Settings() const { return cfg_; }

private:
    Ellipse EllipseNow() const { return pendulum_.EllipseOf(pendulum_.At(Time_s())); }

    Config cfg_;
    Pendulum pendulum_;
    Firmware firmware_;
};

} // namespace sim
