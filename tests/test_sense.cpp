// The sign of the logged minor axis against the true sense of the bob: a simulated swing, seen by the
// console's own swing analysis, and the turn that the sense brings.
#include "analysis/u_calc.h"
#include "pendulum_model.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

struct Seen {
    double ShortAxis_mm = 0;    // the analysis's signed minor axis, averaged after settling
    double Harmonic_mm = 0;     // the same from the period's harmonics, as the report takes it
    double Rate_degPerHour = 0; // least-squares slope of its unwrapped precession angle
};

// Every report of `hours` of swing through the analysis as the console runs it: drive on, auto zero.
Seen Analyse(double minor_mm, double hours) {
    sim::Config c;
    c.Earth = false;
    c.MinorAxis_mm = minor_mm;
    c.Seed = 3;
    sim::PendulumModel model(c);
    DecodedCommand command;
    command.Command = cmd::EnableDrive;
    model.ApplyCommand(command);

    CalcState calc;
    HallSettings settings;
    settings.HallZeroAverageFactor = 0.1;
    settings.Persistence = true;
    settings.AutoZeroHallData = true;
    settings.SetPoint_Amplitude_mm = 230;

    Seen seen;
    double lastAngle = NAN, unwrapped = 0;
    double shortSum = 0, harmonicSum = 0, n = 0, st = 0, sa = 0, stt = 0, sta = 0;
    int records = 0;
    const int reports = static_cast<int>(hours * 36000);
    for (int i = 0; i < reports; ++i) {
        model.Step(0.1);
        const Report r = model.BuildReport();
        const HallSample in{r.AdcHallNorth,
                            r.AdcHallSouth,
                            r.AdcHallEast,
                            r.AdcHallWest,
                            r.PositionCounter,
                            (r.Status & st::HalfSwing) != 0,
                            (r.Status & st::SeenCenter) != 0,
                            false,
                            false};
        if (!ProcessHallData(calc, in, settings).RecordDue)
            continue;
        const double angle = calc.PrecessionAngle_Degrees;
        if (std::isnan(lastAngle))
            lastAngle = angle;
        unwrapped += std::remainder(angle - lastAngle, 360.0);
        lastAngle = angle;
        // The running averages settle over the first hundred records.
        if (++records <= 200)
            continue;
        const double t = i / 36000.0;
        shortSum += calc.EllipseShortAxis_mm;
        // a b = Ax Ay sin(phase y - phase x), a^2 + b^2 = Ax^2 + Ay^2; b scaled to the set point.
        const double ab = calc.AmplitudeX * calc.AmplitudeY * std::sin(calc.AngleY - calc.AngleX);
        const double sum = calc.AmplitudeX * calc.AmplitudeX + calc.AmplitudeY * calc.AmplitudeY;
        harmonicSum += 230.0 * 2 * ab / (sum + std::sqrt(sum * sum - 4 * ab * ab));
        n += 1;
        st += t;
        sa += unwrapped;
        stt += t * t;
        sta += t * unwrapped;
    }
    seen.ShortAxis_mm = shortSum / n;
    seen.Harmonic_mm = harmonicSum / n;
    seen.Rate_degPerHour = (n * sta - st * sa) / (n * stt - st * st);
    return seen;
}

TEST(SwingSense, CounterClockwiseBobLogsAPositiveMinorAxisAndTurnsCounterClockwise) {
    const struct { double minor_mm; } cases[] = {{10}, {-10}};
    for (const auto& k : cases) {
        const Seen seen = Analyse(k.minor_mm, 3.0);
        SCOPED_TRACE(k.minor_mm);
        // Same sign, and the size near the true one (the analysis calibrates by the set point).
        EXPECT_GT(seen.ShortAxis_mm * k.minor_mm, 0.0);
        EXPECT_NEAR(seen.ShortAxis_mm, k.minor_mm, 3.0);
        EXPECT_NEAR(seen.Harmonic_mm, k.minor_mm, 0.3);
        // The ellipse's own turn, (3/8) omega a b / L^2: about 0.55 degrees per hour for 10 mm.
        const double expected = sim::AiryRate_degPerHour(sim::Config{}, 230.0, k.minor_mm);
        EXPECT_GT(seen.Rate_degPerHour * k.minor_mm, 0.0);
        EXPECT_NEAR(seen.Rate_degPerHour, expected, 0.35 * std::fabs(expected));
    }
}

} // namespace
