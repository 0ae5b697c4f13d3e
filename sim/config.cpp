// Range checks of the simulated world's settings, and the Earth's and the ellipse's turn rates they give.
#include "config.h"

#include "util/physics.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace sim {

namespace {

void Check(bool ok, const char* what) {
    if (!ok)
        throw std::invalid_argument(what);
}

} // namespace

void Validate(const Config& c) {
    constexpr double Pi = std::numbers::pi;
    Check(std::isfinite(c.Period_s) && c.Period_s >= 1.0 && c.Period_s <= 60.0, "period must be 1..60 s");
    // g over the Earth's surface, and a little more: a local g is never far from the logs' 9.81.
    Check(std::isfinite(c.Gravity) && c.Gravity >= 9.7 && c.Gravity <= 9.9, "gravity must be 9.7..9.9 m/s^2");
    Check(std::isfinite(c.Latitude_deg) && std::fabs(c.Latitude_deg) <= 90.0,
          "latitude must be -90..90 degrees");
    // A sped-up Earth that turns too fast would no longer be a slow turn of the swing.
    Check(std::isfinite(c.Speedup) && c.Speedup > 0.0 &&
              physics::EarthRate_radPerS * c.Speedup <= 0.1 * 2.0 * Pi / c.Period_s,
          "speedup must be above 0 and keep the Earth's turn below a tenth of the swing's rate");
    Check(std::isfinite(c.StartAngle_deg) && std::fabs(c.StartAngle_deg) <= 360.0,
          "angle must be -360..360 degrees");
    Check(std::isfinite(c.Amplitude_mm) && c.Amplitude_mm >= 1.0 && c.Amplitude_mm <= 600.0 &&
              c.Amplitude_mm <= 100.0 * Length_m(c),
          "amplitude must be 1..600 mm and at most a tenth of the length");
    Check(std::isfinite(c.MinorAxis_mm) && std::fabs(c.MinorAxis_mm) <= 100.0 &&
              std::fabs(c.MinorAxis_mm) < c.Amplitude_mm,
          "minor axis must be -100..100 mm and smaller than the amplitude");
    Check(std::isfinite(c.MinorDrift_mmPerHour) && std::fabs(c.MinorDrift_mmPerHour) <= 100.0,
          "minor axis drift must be -100..100 mm per hour");
    Check(c.DecayTime_s >= 60.0, "decay time must be at least 60 s (infinity for none)");
    Check(std::isfinite(c.Anisotropy) && std::fabs(c.Anisotropy) <= 0.01,
          "anisotropy (period difference over period) must be -0.01..0.01");
    Check(std::isfinite(c.AnisotropyAxis_deg) && std::fabs(c.AnisotropyAxis_deg) <= 360.0,
          "anisotropy axis must be -360..360 degrees");
    Check(std::isfinite(c.RimRadius_mm) && c.RimRadius_mm > 0.0 && c.RimRadius_mm <= 600.0,
          "rim radius must be above 0, at most 600 mm");
    Check(std::isfinite(c.HallZeroNS) && std::fabs(c.HallZeroNS) <= 0.5 && std::isfinite(c.HallZeroEW) &&
              std::fabs(c.HallZeroEW) <= 0.5,
          "Hall zero offsets must be -0.5..0.5");
    Check(std::isfinite(c.HallNoise) && c.HallNoise >= 0.0 && c.HallNoise <= 50.0,
          "Hall noise must be 0..50 counts");
    Check(std::isfinite(c.HallNonlinearity) && std::fabs(c.HallNonlinearity) <= 2.0,
          "Hall non-linearity must be -2..2");
    Check(std::isfinite(c.HallCrosstalk) && std::fabs(c.HallCrosstalk) <= 0.5,
          "Hall crosstalk must be -0.5..0.5");
    Check(std::isfinite(c.MissRate) && c.MissRate >= 0.0 && c.MissRate <= 1.0, "miss rate must be 0..1");
}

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

double StartMinorAxis_mm(const Config& c) {
    if (!c.ReleaseAtRest)
        return c.MinorAxis_mm;
    const double omegaZ = EarthRate_radPerS(c) * std::sin(c.Latitude_deg * std::numbers::pi / 180.0);
    return omegaZ * c.Amplitude_mm / (2.0 * std::numbers::pi / c.Period_s);
}

double DecayRate_mmPerS(const Config& c, double a_mm) {
    if (std::isinf(c.DecayTime_s))
        return 0.0;
    if (c.Drag == DragKind::Quadratic)
        return a_mm * a_mm / (c.Amplitude_mm * c.DecayTime_s);
    return a_mm / c.DecayTime_s;
}

} // namespace sim
