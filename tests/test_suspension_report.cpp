// The report's suspension diagnosis: synthetic runs with a known uneven suspension, an even one and one
// too short, and the simulator's uneven pendulum seen through it; and the error budget that takes the
// suspension in with the other systematic errors.
#include "pendulum_model.h"
#include "report_budget.h"
#include "report_summary.h"
#include "report_suspension.h"
#include "util/physics.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <string>

namespace {

constexpr double Pi = std::numbers::pi;

// A small generator of our own, so that the series is the same everywhere.
class Noise {
public:
    explicit Noise(uint64_t seed) : s_(seed) {}
    double Gauss() {
        const double u = 1.0 - Uniform(), v = Uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * Pi * v);
    }

private:
    double Uniform() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return static_cast<double>(s_ >> 11) * 0x1.0p-53;
    }
    uint64_t s_;
};

struct Series {
    double DTT = 0, Axis = 0, StartAngle = 30, Hours = 24, Drift = 0, Noise = 0.2;
    double Relax = std::numeric_limits<double>::infinity(); // hours drag takes to close the minor axis
    uint64_t Seed = 7;
};

// One record per 8 s swing: the plane turns at the Earth's rate at 52 degrees, the minor axis grows by
// the law plus a steady drift, relaxes by drag, and is read with noise. ownTurn, when asked for, gets
// what the suspension's own turn adds to the slope of a line through the angle over the run.
report::SuspensionFit Synthetic(const Series& run, double* ownTurn = nullptr) {
    constexpr double Period = 8.0, A = 230.0;
    const double rate = physics::FoucaultRate_degPerHour(52.0);
    report::SuspensionFitter fitter(0.5, run.Relax);
    Noise noise(run.Seed);
    double b = 0.0, own = 0.0, n = 0, st = 0, so = 0, stt = 0, sto = 0;
    const double step = Period / 3600.0;
    for (double t = 0.0; t <= run.Hours; t += step) {
        const double theta = run.StartAngle + rate * t;
        fitter.Add(t, theta, b + run.Noise * noise.Gauss(), A);
        n += 1;
        st += t;
        so += own;
        stt += t * t;
        sto += t * own;
        own += physics::AnisotropyRate_degPerHour(run.DTT, A, b, Period, theta, run.Axis) * step;
        b += (physics::AnisotropyMinorGrowth_mmPerHour(run.DTT, A, Period, theta, run.Axis) + run.Drift -
              b / run.Relax) *
             step;
    }
    if (ownTurn)
        *ownTurn = (n * sto - st * so) / (n * stt - st * st);
    return fitter.Result(Period);
}

double AxisDifference(double a, double b) {
    return std::remainder(a - b, 180.0);
}

TEST(ReportSuspension, AKnownUnevenSuspensionIsFoundWithItsAxis) {
    for (const Series& run : {Series{1e-5, 32.0}, Series{3e-6, 120.0, 80.0, 30.0, 0.3},
                              Series{2e-5, 170.0, -40.0}, Series{1e-5, 75.0, 10.0, 48.0, 0.0, 0.2, 1.0}}) {
        SCOPED_TRACE(testing::Message() << "dT/T " << run.DTT << " axis " << run.Axis);
        const report::SuspensionFit f = Synthetic(run);
        ASSERT_TRUE(f.Enough);
        EXPECT_TRUE(f.Significant());
        EXPECT_NEAR(f.DTT, run.DTT, 0.03 * run.DTT);
        EXPECT_LT(std::fabs(f.DTT - run.DTT), 4.0 * f.DTTError + 0.01 * run.DTT);
        EXPECT_LT(std::fabs(AxisDifference(f.AxisDeg, run.Axis)), 2.0);
        EXPECT_LT(f.AxisError, 2.0);
        EXPECT_NEAR(f.DriftMmPerHour, run.Drift, 0.05 + 4.0 * f.DriftError);
        const std::string text = report::SuspensionText(f);
        EXPECT_NE(text.find("an uneven suspension: dT/T = "), std::string::npos) << text;
        EXPECT_NE(text.find("the Airy correction takes out its effect on the rate to within"),
                  std::string::npos);
        std::printf("%s\n", text.c_str());
    }
}

// The errors mean what they say: over 200 runs that differ only in the noise of the minor axis, the
// pulls (found - true) / error of dT/T, of the long axis and of the own turn that the rate takes in
// have a mean near 0 and an RMS near 1.
TEST(ReportSuspension, ErrorsOfTheDiagnosisAreItsScatter) {
    constexpr int Runs = 200;
    constexpr const char* Names[] = {"dT/T", "axis", "own turn"};
    double sum[3] = {}, squares[3] = {};
    for (uint64_t seed = 1; seed <= Runs; ++seed) {
        Series run{1e-5, 75.0, 30.0, 24.0, 0.0, 2.0};
        run.Seed = seed;
        double own = 0;
        const report::SuspensionFit f = Synthetic(run, &own);
        ASSERT_TRUE(f.Significant()) << seed;
        const double pulls[3] = {(f.DTT - run.DTT) / f.DTTError,
                                 AxisDifference(f.AxisDeg, run.Axis) / f.AxisError,
                                 (f.LeftInRate - own) / f.LeftInRateError};
        if (seed == 1)
            std::printf("own turn in the rate %+.6f deg/h, found %+.6f +- %.6f\n", own, f.LeftInRate,
                        f.LeftInRateError);
        for (int k = 0; k < 3; ++k) {
            sum[k] += pulls[k];
            squares[k] += pulls[k] * pulls[k];
        }
    }
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(Names[k]);
        const double mean = sum[k] / Runs, rms = std::sqrt(squares[k] / Runs);
        std::printf("%s pulls: mean %+.2f, RMS %.2f\n", Names[k], mean, rms);
        // For 200 unit normals the mean is within 0.25 and the RMS within 0.85..1.15 but for 1 in 300.
        EXPECT_LT(std::fabs(mean), 0.25);
        EXPECT_GT(rms, 0.85);
        EXPECT_LT(rms, 1.15);
    }
}

TEST(ReportSuspension, AnEvenSuspensionIsNoSignificantAnisotropy) {
    const report::SuspensionFit f = Synthetic({0.0, 0.0, 30.0, 24.0, 0.5});
    ASSERT_TRUE(f.Enough);
    EXPECT_FALSE(f.Significant());
    EXPECT_LT(f.DTT, 3e-7);
    EXPECT_NEAR(f.DriftMmPerHour, 0.5, 0.05);
    const std::string text = report::SuspensionText(f);
    EXPECT_EQ(text.rfind("no significant anisotropy (dT/T = ", 0), 0u) << text;
}

TEST(ReportSuspension, LessThanHalfATurnIsNotDiagnosed) {
    const report::SuspensionFit f = Synthetic({1e-5, 32.0, 30.0, 10.0});
    EXPECT_FALSE(f.Enough);
    EXPECT_EQ(report::SuspensionText(f), "not diagnosed: the swing turned 118 deg, half a turn is needed");
    report::SuspensionFitter empty(0.5);
    EXPECT_EQ(report::SuspensionText(empty.Result(8.0)),
              "not diagnosed: too short a run (0 windows of the minor axis's slope)");
}

// The simulator's pendulums on a sped-up Earth, seen through the diagnosis from their true angle and minor
// axis: driven at the centre only, the suspension it was given is found whatever the drag (taken out at
// its known rate), the axis and the sign of the starting ellipse; an even one is no anisotropy. The ideal
// drive holds the minor axis on its course and so hides the suspension: next to nothing is seen.
struct SimRun {
    double DTT, Axis, Minor;
    sim::DriveKind Drive;
    sim::DragKind Drag;
    double Decay_s;
    double Seen; // the dT/T the diagnosis should see
};

TEST(ReportSuspension, FindsTheSimulatorsSuspensionUnderEachDriveAndDrag) {
    constexpr double Free = std::numeric_limits<double>::infinity();
    using sim::DragKind;
    using sim::DriveKind;
    for (const SimRun& run : {
             SimRun{1e-5, 32.0, 0.0, DriveKind::Centre, DragKind::Linear, Free, 1e-5},
             SimRun{1e-5, 120.0, 5.0, DriveKind::Centre, DragKind::Linear, 3600.0, 1e-5},
             SimRun{1e-5, 32.0, -5.0, DriveKind::Centre, DragKind::Quadratic, 3600.0, 1e-5},
             SimRun{0.0, 0.0, 3.0, DriveKind::Centre, DragKind::Linear, 3600.0, 0.0},
             SimRun{1e-5, 32.0, 0.0, DriveKind::Ideal, DragKind::Linear, 3600.0, 0.0},
         }) {
        SCOPED_TRACE(testing::Message() << "dT/T " << run.DTT << " axis " << run.Axis << " minor "
                                        << run.Minor << " drive " << static_cast<int>(run.Drive) << " drag "
                                        << static_cast<int>(run.Drag) << " decay " << run.Decay_s);
        sim::Config c;
        c.Anisotropy = run.DTT;
        c.AnisotropyAxis_deg = run.Axis;
        c.Drive = run.Drive;
        c.Drag = run.Drag;
        c.DecayTime_s = run.Decay_s;
        c.MinorAxis_mm = run.Minor;
        c.Speedup = 20.0;
        sim::PendulumModel m(c);
        const double relaxHours =
            physics::MinorRelaxTime_s(run.Decay_s, run.Drag == DragKind::Quadratic) / 3600.0;
        // About 15 degrees of turn per window.
        report::SuspensionFitter fitter(15.0 / std::fabs(m.FoucaultRate_degPerHour()), relaxHours);
        double unwrapped = m.TrueAngle_deg();
        for (int i = 0; i < 36000; ++i) {
            m.ApplyCommand({cmd::EnableDrive, PendulumParameters{}});
            m.Step(sim::ReportInterval_s);
            m.BuildReport();
            if (i % 80 == 0) { // once a swing, as the console's records
                unwrapped += std::remainder(m.TrueAngle_deg() - unwrapped, 360.0);
                fitter.Add(m.Time_s() / 3600.0, unwrapped, m.MinorAxis_mm(), m.Amplitude_mm());
            }
        }
        const report::SuspensionFit f = fitter.Result(c.Period_s);
        std::printf("%s\n", report::SuspensionText(f).c_str());
        ASSERT_TRUE(f.Enough);
        EXPECT_NEAR(f.DTT, run.Seen, 0.02 * run.DTT + 3e-8);
        if (run.Seen > 0) {
            EXPECT_LT(std::fabs(AxisDifference(f.AxisDeg, run.Axis)), 1.0);
        }
        if (run.DTT == 0) {
            EXPECT_FALSE(f.Significant());
        }
    }
}

// Worked by hand: a 0.2 deg/h Airy share with the amplitude known to 1 % and g to 0.03 m/s^2, a
// suspension that leaves 0.001 deg/h known to 0.001, a sensors' wobble that adds 0.002 known to 0.0005
// and the console's own terms of a 200 mm swing, at the rate of latitude 52.
TEST(ReportBudget, SystematicErrorsAddInQuadratureAndGiveTheLatitudesShare) {
    report::BudgetInputs in;
    in.Corrected = physics::FoucaultRate_degPerHour(52.0);
    in.CorrectedStat = 0.004;
    in.Airy = 0.2;
    in.AmplitudeErrorPct = 1.0;
    in.GravityError = 0.03;
    in.SuspensionLeft = -0.001;
    in.SuspensionLeftError = 0.001;
    in.SensorsShare = 0.002;
    in.SensorsShareError = 0.0005;
    in.AmplitudeMm = 200.0;
    in.AiryPerMinorMm = 0.05;
    in.PeriodS = 8.0;
    in.MinorRatioSlope = 1e-4;
    in.TurnDeg = 400;
    const report::Budget b = report::MakeBudget(in);
    EXPECT_NEAR(b.Amplitude, 0.004, 1e-12);
    EXPECT_NEAR(b.Gravity, 2 * 0.03 / 9.81 * 0.2, 1e-12);
    EXPECT_NEAR(b.Suspension, 0.001, 1e-12);
    EXPECT_NEAR(b.Sensors, 0.0005, 1e-12);
    // A twentieth of the 200/180 mm step of b at 0.05 deg/h a mm, and the far end a tick late on an
    // ellipse opening by 1e-4 of a an hour: omega 0.1 s 1e-4 per hour in degrees.
    EXPECT_NEAR(b.ConsoleMinor, 0.05 * 0.05 * 200.0 / 180.0, 1e-12);
    EXPECT_NEAR(b.ConsoleFarEnd, 2 * Pi / 8.0 * 0.1 * 1e-4 * 180.0 / Pi, 1e-12);
    EXPECT_NEAR(b.Console, std::hypot(b.ConsoleMinor, b.ConsoleFarEnd), 1e-15);
    EXPECT_NEAR(
        b.Sys,
        std::sqrt(0.004 * 0.004 + 0.0012232 * 0.0012232 + 1e-6 + 0.0005 * 0.0005 + b.Console * b.Console),
        1e-7);
    EXPECT_NEAR(b.Total, std::hypot(0.004, b.Sys), 1e-12);
    const report::FinalRate fin = report::Conclude(b, std::nullopt);
    ASSERT_TRUE(fin.Implied);
    // The suspension's own turn and the sensors' share come out of the rate: the latitude is the one
    // 0.001 deg/h faster and 0.002 slower gives.
    EXPECT_NEAR(b.Rate, in.Corrected + 0.001 - 0.002, 1e-12);
    EXPECT_NEAR(fin.Implied->Degrees, std::asin(-b.Rate / physics::EarthRate_degPerHour) * 180.0 / Pi, 1e-9);
    // d(latitude) = d(rate) / (15.041 cos latitude) in radians.
    const double perRate =
        180.0 / Pi / (physics::EarthRate_degPerHour * std::cos(fin.Implied->Degrees * Pi / 180.0));
    EXPECT_NEAR(fin.Implied->Stat, 0.004 * perRate, 1e-9);
    EXPECT_NEAR(fin.Implied->Sys, b.Sys * perRate, 1e-9);
    EXPECT_EQ(
        report::BudgetText(b),
        "-11.8535 \u00b1 0.0040 (stat) \u00b1 0.0052 (sys) deg/h, total \u00b1 0.0065 (amplitude 0.0040, g "
        "0.0012, suspension 0.0010, sensors 0.0005, console 0.0028); the suspension's own turn -0.0010 taken "
        "out; the Hall sensors' wobble +0.0020 taken out");
    EXPECT_EQ(report::LatitudeText(*fin.Implied), "52.006 \u00b1 0.025 (stat) \u00b1 0.032 (sys) deg");

    // A swing that keeps its direction keeps its phases' rounding: one rounding of the phase difference
    // (1/sqrt 6 degree) at the worst direction stands for the run.
    in.TurnDeg = 20;
    const report::Budget still = report::MakeBudget(in);
    EXPECT_NEAR(still.ConsoleMinor, Pi / 2 / std::sqrt(6.0) * 0.05 * 200.0 / 180.0, 1e-12);
    const std::string text = report::BudgetText(still);
    EXPECT_TRUE(text.ends_with("; the swing turned 20\u00b0, too little to average the minor axis's "
                               "whole-degree phases"))
        << text;
    // Beyond the Earth's rate no latitude; with nothing systematic the total is the statistical error.
    in.Corrected = -15.2;
    in.AmplitudeErrorPct = in.GravityError = in.SuspensionLeft = in.SuspensionLeftError = in.SensorsShare =
        in.SensorsShareError = in.AmplitudeMm = in.AiryPerMinorMm = in.MinorRatioSlope = 0.0;
    const report::Budget none = report::MakeBudget(in);
    EXPECT_FALSE(report::Conclude(none, std::nullopt).Implied);
    EXPECT_EQ(none.Total, 0.004);
}

// Beyond the first-order laws (an ellipse opened past b/a = 0.2, or an own turn over a tenth of the
// rate) the estimate of the own turn is not good to its error: said, with its whole size as the error.
TEST(ReportBudget, BeyondTheFirstOrderLawsTheWholeOwnTurnIsKeptAndSaid) {
    struct Case {
        double MinorRatio, Left;
        bool Beyond;
        const char* Why;
    };
    const Case cases[] = {
        {0.19, -0.04, false, ""},
        {0.46, -0.04, true, "b/a reaches 0.46 (the laws need it under 0.2)"},
        {0.1, -1.5, true, "the suspension's own turn is 13 % of the rate (the laws need under 10 %)"},
        // No suspension found: the diagnosis that found none leans on the laws.
        {0.46, 0.0, true, "b/a reaches 0.46 (the laws need it under 0.2)"},
    };
    for (const Case& c : cases) {
        report::BudgetInputs in;
        in.Corrected = physics::FoucaultRate_degPerHour(52.0) + c.Left;
        in.CorrectedStat = 0.004;
        in.SuspensionLeft = c.Left;
        in.SuspensionLeftError = 0.002;
        in.MaxMinorRatio = c.MinorRatio;
        const report::Budget b = report::MakeBudget(in);
        EXPECT_EQ(b.BeyondFirstOrder, c.Beyond) << c.MinorRatio << " " << c.Left;
        // Within the laws the estimate's own error; beyond them the whole own turn.
        EXPECT_EQ(b.Suspension, c.Beyond ? std::max(0.002, std::fabs(c.Left)) : 0.002);
        if (c.Beyond) {
            const std::string text = report::FirstOrderText(b);
            const std::string then = c.Left != 0.0 ? "; the suspension's whole own turn, "
                                                   : "; the suspension's diagnosis leans on them";
            EXPECT_EQ(text.rfind(std::string("do not hold: ") + c.Why + then, 0), 0u) << text;
        }
    }
}

} // namespace
