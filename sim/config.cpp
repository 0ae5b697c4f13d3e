// Range checks of the simulated world's settings, and the Earth's and the ellipse's turn rates they give.
#include "config.h"

#include "util/physics.h"

#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace sim {

namespace {

// Throws on the first failed check, so Validate reports one field at a time.
void Check(bool ok, const std::string& what) {
    if (!ok)
        throw std::invalid_argument(what);
}

} // namespace

// The order matters: period and gravity are checked first because later limits are computed from
// them. The speed-up limit follows the period: at 8 s a tenth of the swing's rate is 0.0785 rad/s,
// which allows a speed-up of about 1077.
void Validate(const Config& c) {
    constexpr double Pi = std::numbers::pi;
    Check(PeriodRange_s.Holds(c.Period_s), fmt::format("period must be {} s", PeriodRange_s.Text()));
    // g over the Earth's surface, and a little more: a local g is never far from the logs' 9.81.
    Check(std::isfinite(c.Gravity) && c.Gravity >= 9.7 && c.Gravity <= 9.9, "gravity must be 9.7..9.9 m/s^2");
    Check(physics::LatitudeRange_deg.Holds(c.Latitude_deg),
          fmt::format("latitude must be {} degrees", physics::LatitudeRange_deg.Text()));
    // A sped-up Earth that turns too fast would no longer be a slow turn of the swing.
    Check(SpeedupRange.Holds(c.Speedup) &&
              physics::EarthRate_radPerS * c.Speedup <= 0.1 * 2.0 * Pi / c.Period_s,
          fmt::format("speedup must be {} and keep the Earth's turn below a tenth of the swing's rate",
                      SpeedupRange.Text()));
    Check(AngleRange_deg.Holds(c.StartAngle_deg),
          fmt::format("angle must be {} degrees", AngleRange_deg.Text()));
    // Length_m is in metres, so a tenth of it in millimetres is 100 times its value. A 2 s
    // pendulum at 9.81 m/s^2 is about 0.994 m long and may swing 99.4 mm at most.
    Check(AmplitudeRange_mm.Holds(c.Amplitude_mm) && c.Amplitude_mm <= 100.0 * Length_m(c),
          fmt::format("amplitude must be {} mm and at most a tenth of the length", AmplitudeRange_mm.Text()));
    // The sign only gives the sense of rotation, so the size is compared. It must stay strictly
    // below the amplitude, or the minor axis would no longer be the shorter one.
    Check(MinorAxisRange_mm.Holds(c.MinorAxis_mm) && std::fabs(c.MinorAxis_mm) < c.Amplitude_mm,
          fmt::format("minor axis must be {} mm and smaller than the amplitude", MinorAxisRange_mm.Text()));
    Check(MinorDriftRange_mmPerHour.Holds(c.MinorDrift_mmPerHour),
          fmt::format("minor axis drift must be {} mm per hour", MinorDriftRange_mmPerHour.Text()));
    // Infinity has a test of its own because it is a valid setting, for which DecayRate_mmPerS
    // returns 0.
    Check(DecayTimeRange_s.Holds(c.DecayTime_s) || c.DecayTime_s == std::numeric_limits<double>::infinity(),
          fmt::format("decay time must be {} s (infinity for none)", DecayTimeRange_s.Text()));
    Check(AnisotropyRange.Holds(c.Anisotropy),
          fmt::format("anisotropy (period difference over period) must be {}", AnisotropyRange.Text()));
    Check(AngleRange_deg.Holds(c.AnisotropyAxis_deg),
          fmt::format("anisotropy axis must be {} degrees", AngleRange_deg.Text()));
    Check(std::isfinite(c.RimRadius_mm) && c.RimRadius_mm > 0.0 && c.RimRadius_mm <= 600.0,
          "rim radius must be above 0, at most 600 mm");
    Check(HallZeroRange.Holds(c.HallZeroNS) && HallZeroRange.Holds(c.HallZeroEW),
          fmt::format("Hall zero offsets must be {}", HallZeroRange.Text()));
    Check(HallNoiseRange.Holds(c.HallNoise),
          fmt::format("Hall noise must be {} counts", HallNoiseRange.Text()));
    Check(HallNonlinearityRange.Holds(c.HallNonlinearity),
          fmt::format("Hall non-linearity must be {}", HallNonlinearityRange.Text()));
    Check(HallCrosstalkRange.Holds(c.HallCrosstalk),
          fmt::format("Hall crosstalk must be {}", HallCrosstalkRange.Text()));
    Check(MissRateRange.Holds(c.MissRate), fmt::format("miss rate must be {}", MissRateRange.Text()));
}

// With Earth false the speed-up has no effect, and a release from rest then gives a minor axis of
// 0.
double EarthRate_radPerS(const Config& c) {
    return c.Earth ? physics::EarthRate_radPerS * c.Speedup : 0.0;
}

double FoucaultRate_degPerHour(const Config& c) {
    return c.Earth ? physics::FoucaultRate_degPerHour(c.Latitude_deg) * c.Speedup : 0.0;
}

double Length_m(const Config& c) {
    return physics::LengthFromPeriod_m(c.Period_s, c.Gravity);
}

double AiryRate_degPerHour(const Config& c, double a_mm, double b_mm) {
    return physics::AiryRate_degPerHour(a_mm, b_mm, Length_m(c), c.Period_s);
}

// After a release from rest MinorAxis_mm is ignored. At 52 degrees, 230 mm and 8 s without
// speed-up, omegaZ is 5.75e-5 rad/s and the result about 0.017 mm. The sine makes it negative in
// the south.
double StartMinorAxis_mm(const Config& c) {
    if (!c.ReleaseAtRest)
        return c.MinorAxis_mm;
    const double omegaZ = EarthRate_radPerS(c) * std::sin(c.Latitude_deg * std::numbers::pi / 180.0);
    return omegaZ * c.Amplitude_mm / (2.0 * std::numbers::pi / c.Period_s);
}

// Both laws lose amplitude equally fast at the start amplitude and part below it. With 230 mm and
// 3600 s both give 0.064 mm/s at 230 mm; at 115 mm the linear one gives 0.032 and the quadratic
// one 0.016. The firmware also calls this at the set point to size its holding pulse under
// quadratic drag.
double DecayRate_mmPerS(const Config& c, double a_mm) {
    if (std::isinf(c.DecayTime_s))
        return 0.0;
    if (c.Drag == DragKind::Quadratic)
        return a_mm * a_mm / (c.Amplitude_mm * c.DecayTime_s);
    return a_mm / c.DecayTime_s;
}

} // namespace sim
