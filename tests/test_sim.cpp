// The controller simulator: its pendulum model in the controller's terms, and the program on loopback.
#include "link/controller_address.h"
#include "link/datagrams.h"
#include "pendulum_model.h"
#include "support/child_process.h"
#include "support/loopback_peer.h"
#include "util/physics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using sim::PendulumModel;

constexpr double Pi = std::numbers::pi;
// A half swing runs from one centre pass to the next, so at the centre the controller's counter
// has reached about this value; the expected pass times below are fractions of it.
constexpr double HalfCounts = sim::CountsPerPeriod / 2.0;

// A second computation of the Earth's turn of the swing, independent of util/physics.h, to check it:
// 360 degrees per sidereal day of 86164.0905 s, times sin(latitude), clockwise in the north.
double CrossCheckFoucault_degPerHour(double latitude_deg, double speedup) {
    // 360 / 86164.0905 * 3600 is 15.041 degrees per hour; at latitude 52, times sin 52 = 0.788, it
    // gives -11.853. The minus sign makes a clockwise turn negative, since angles here grow
    // counter-clockwise from east; a southern latitude has a negative sine and so comes out
    // positive.
    return -360.0 / 86164.0905 * 3600.0 * std::sin(latitude_deg * Pi / 180.0) * speedup;
}

// One report together with the model's true state at the same instant. Tests compare what the
// reported bits, counters and Hall values say with these truths, so both must be taken after the
// same step.
struct Sample {
    Report R;
    double T = 0;     // pendulum time of the report
    double NS_mm = 0; // true position
    double EW_mm = 0;
    double TrueAngle = 0; // degrees
};

// The console normally runs with the drive enabled.
Sample Exchange(PendulumModel& m, uint16_t command = cmd::EnableDrive, const PendulumParameters& p = {}) {
    // The command goes in before the step, so the report that comes back already shows its effect;
    // the reset, resync and drive-width tests depend on that. A call without p sends the default
    // parameters again, which replaces any set point or rim radius given by an earlier exchange.
    m.ApplyCommand({command, p});
    m.Step(sim::ReportInterval_s);
    // A braced list is evaluated from left to right, so the report is built first and the truths
    // are read afterwards, with no step between them.
    return {m.BuildReport(), m.Time_s(), m.TruePosNS_mm(), m.TruePosEW_mm(), m.TrueAngle_deg()};
}

// The same command word goes out with every report. A request meant to act once, such as a reset,
// a resync or an inverted half swing, is therefore sent through a single Exchange and followed by
// a run with the plain command.
std::vector<Sample> RunReports(PendulumModel& m, int reports, uint16_t command = cmd::EnableDrive,
                               const PendulumParameters& p = {}) {
    std::vector<Sample> out;
    out.reserve(reports);
    for (int i = 0; i < reports; ++i)
        out.push_back(Exchange(m, command, p));
    return out;
}

// True when at least one bit of the mask is set. EXPECT_FALSE on several bits joined by | thus
// demands that none of them is set, while EXPECT_TRUE on such a mask would pass with just one.
bool Has(const Report& r, uint16_t bit) {
    return (r.Status & bit) != 0;
}
// Dividing the difference by the sum cancels a gain common to both sensors: readings of 600 and
// 400 give 0.2. The sensors' zero offset is still contained in the result, and callers that set
// one must allow for it.
double HallNS(const Report& r) {
    return double(r.AdcHallNorth - r.AdcHallSouth) / double(r.AdcHallNorth + r.AdcHallSouth);
}
double HallEW(const Report& r) {
    return double(r.AdcHallEast - r.AdcHallWest) / double(r.AdcHallEast + r.AdcHallWest);
}
// Brings an angle difference to -180..180 by the nearest whole number of turns: 179 - (-179) = 358
// becomes -2. Half a turn may come out with either sign, depending on the input.
double Wrap180(double deg) {
    return std::remainder(deg, 360.0);
}

// The fixed seed makes noise and missed passes repeat from run to run. What a test does not set
// itself stays at the simulator's defaults, among them the turning Earth, the damping and a
// slightly open ellipse.
sim::Config Cfg(double period = 8.0) {
    sim::Config c;
    c.Period_s = period;
    c.Seed = 11;
    return c;
}

// What the console makes of the analysed half swings: the farthest point's direction (taken at the
// first nearer sample) and the centre-pass sample, per half swing with the flag set.
struct HalfSwingFinding {
    double T = 0;
    double Angle = 0;     // degrees ccw from east
    double TrueAngle = 0; // the simulator's truth at that sample
    // Normalised Hall readings, not millimetres, with any zero offset still in them.
    double CenterNS = 0, CenterEW = 0;
};

// Works as a small state machine over the reports: a centre pass with the flag set opens a half
// swing, growing distance is followed outward, and the first nearer sample closes it and yields
// one finding. A half swing whose distance does not fall before the next such pass yields none.
std::vector<HalfSwingFinding> AnalyseLikeConsole(const std::vector<Sample>& s) {
    std::vector<HalfSwingFinding> out;
    double prevD = 0;
    // With found set and open clear, nothing is taken before the first centre pass. A half swing
    // already under way at the first report would otherwise give a far point without its centre
    // sample.
    bool found = true, open = false;
    HalfSwingFinding f;
    for (const auto& x : s) {
        // Using just the halves with the flag set keeps to one end of the swing, so successive
        // angles differ by the real turn and not by 180 degrees. It also means one finding a
        // period: half an hour at 8 s gives about 225.
        if (!Has(x.R, st::HalfSwing))
            continue;
        const double ns = HallNS(x.R), ew = HallEW(x.R);
        if (Has(x.R, st::SeenCenter)) {
            // Starting again from zero lets the centre sample itself pass the distance test below,
            // whatever the previous half swing reached.
            prevD = 0;
            found = false;
            open = true;
            f = {};
            f.CenterNS = ns;
            f.CenterEW = ew;
        }
        if (!open || found)
            continue;
        const double d = ns * ns + ew * ew;
        // Equal distances count as still going outward. A single lower value ends the search, so
        // the direction stored is that of the sample one report after the farthest; the bob is
        // slow there and the direction has hardly changed.
        if (d >= prevD) {
            prevD = d;
            continue;
        }
        found = true;
        f.T = x.T;
        f.Angle = std::atan2(ns, ew) * 180.0 / Pi;
        // Taken from the very sample that gave Angle, so the comparison of the two is free of any
        // turn between reports.
        f.TrueAngle = x.TrueAngle;
        out.push_back(f);
    }
    return out;
}

// Least-squares slope of the unwrapped angles, degrees per hour.
double AngleRate_degPerHour(const std::vector<HalfSwingFinding>& f) {
    // Each angle is put on the turn nearest to the one before it, so the sequence has no jumps:
    // 179 followed by -179 becomes 179, 181. This holds as long as the swing turns less than 180
    // degrees from one finding to the next.
    std::vector<double> unwrapped;
    for (const auto& x : f)
        unwrapped.push_back(unwrapped.empty() ? x.Angle
                                              : unwrapped.back() + Wrap180(x.Angle - unwrapped.back()));
    // Sums for the usual straight-line fit, with time in hours so that the slope is in degrees per
    // hour. At least two findings at different times are needed, or the last division is 0 / 0;
    // the caller asserts a good number of findings first.
    double st = 0, sa = 0, stt = 0, sta = 0;
    const double n = static_cast<double>(f.size());
    for (size_t i = 0; i < f.size(); ++i) {
        const double t = f[i].T / 3600.0;
        st += t;
        sa += unwrapped[i];
        stt += t * t;
        sta += t * unwrapped[i];
    }
    return (n * sta - st * sa) / (n * stt - st * st);
}

// ---------------------------------------------------------------- the pendulum by itself

// The physics alone: two centre passes and two far ends a period, and a push only when it is told one.
TEST(SimPendulum, PassesTheCentreTwiceAPeriodAndTakesOnlyThePushesItIsTold) {
    struct Case {
        bool Drive;
        double Push_mps;
    };
    // The middle case gives a push but leaves the drive off: the amplitude must then stay as it
    // was, which shows that the push size alone does nothing.
    for (const Case c : {Case{false, 0.0}, Case{false, 1e-4}, Case{true, 1e-4}}) {
        SCOPED_TRACE(::testing::Message() << "drive " << c.Drive << " push " << c.Push_mps);
        sim::Config cfg = Cfg();
        // Without the Earth and without damping the pushes are the one thing left that can change
        // the amplitude.
        cfg.Earth = false;
        cfg.DecayTime_s = std::numeric_limits<double>::infinity();
        sim::Pendulum p(cfg);
        // The pendulum's clock starts one period before zero. Advancing to 20 periods therefore
        // covers 21 of them, which is where the 42 centre passes and 42 far ends come from; the
        // tolerance of 1 is for an event right at either end.
        EXPECT_DOUBLE_EQ(p.Time_s(), -cfg.Period_s);
        p.SetDrive(c.Drive, c.Push_mps);
        p.AdvanceTo(20 * cfg.Period_s);
        int centres = 0;
        for (const auto& e : p.Events())
            centres += e.What == sim::Pendulum::Kind::Center;
        EXPECT_NEAR(centres, 42, 1);
        EXPECT_NEAR(static_cast<double>(p.FarEnds().size()), 42, 1);
        // Each push along the motion at the centre adds push / omega to the amplitude.
        const double gained_mm = c.Drive ? centres * c.Push_mps / p.Omega() * 1000.0 : 0.0;
        // With a period of 8 s omega is 0.785 per second, so a push of 1e-4 m/s adds 0.127 mm and
        // 42 of them about 5.3 mm. The tolerance follows the gain, leaving 0.01 mm for the cases
        // without one.
        EXPECT_NEAR(p.EllipseOf(p.Now()).A * 1000.0, 230.0 + gained_mm, 0.05 * gained_mm + 0.01);
        // Takes one centre pass out of the pending events; the count afterwards must be lower by
        // exactly that one.
        p.TakeThroughCenter();
        EXPECT_EQ(static_cast<int>(
                      std::count_if(p.Events().begin(), p.Events().end(),
                                    [](const auto& e) { return e.What == sim::Pendulum::Kind::Center; })),
                  centres - 1);
    }
}

// ---------------------------------------------------------------- model: swing in counts

TEST(SimModel, CountsHalfSwingsAndPhaseAsTheConsoleExpects) {
    // Half of 8 s is exactly 40 reports. The other periods have halves of 39.65 and 62.5 reports,
    // so their passes fall at changing places between two reports.
    for (double period : {8.0, 7.93, 12.5}) {
        SCOPED_TRACE(period);
        PendulumModel m(Cfg(period));
        const auto s = RunReports(m, static_cast<int>(20 * period / sim::ReportInterval_s));
        const double rate = sim::CountsPerPeriod / period;

        std::vector<double> passTimes;
        uint16_t lastPositionCounter = 0;
        double clearHalfStart = -1;
        for (size_t i = 1; i < s.size(); ++i) {
            const Report& r = s[i].R;
            // The flag and the centre bit must agree in both directions: no change of half without
            // a pass, and no pass without a change of half.
            const bool toggled = Has(r, st::HalfSwing) != Has(s[i - 1].R, st::HalfSwing);
            EXPECT_EQ(toggled, Has(r, st::SeenCenter)) << "report " << i;
            if (Has(r, st::SeenCenter)) {
                passTimes.push_back(s[i].T);
                // The marked report lies within half an interval of the pass, so the restarted
                // counter cannot have got further than that; the 1 allows for rounding to whole
                // counts.
                EXPECT_LE(r.PositionCounter, rate * sim::ReportInterval_s / 2 + 1);
                EXPECT_NEAR(r.TPassCenter, HalfCounts, 15);
                EXPECT_LE(s[i - 1].R.PositionCounter, HalfCounts + rate * sim::ReportInterval_s / 2 + 1);
                // If the marked report is up to half an interval after the pass, the report before
                // it can be no more than one and a half intervals ahead of the pass.
                EXPECT_GE(s[i - 1].R.PositionCounter, HalfCounts - rate * sim::ReportInterval_s * 1.5);
                if (!Has(r, st::HalfSwing))
                    clearHalfStart = s[i].T;
            } else {
                EXPECT_GT(r.PositionCounter, s[i - 1].R.PositionCounter) << "report " << i;
            }
            // The console's phase: the clear half's counter, continued through the set half.
            uint16_t counts = r.PositionCounter;
            // The set half's counter starts again from zero, so the clear half's last reading is
            // added to carry the phase through the whole period. That reading may miss the end of
            // its half by up to one and a half intervals, which is most of the 2.5 allowed below.
            if (Has(r, st::HalfSwing))
                counts = static_cast<uint16_t>(lastPositionCounter + r.PositionCounter);
            else
                lastPositionCounter = r.PositionCounter;
            // Negative until the first clear half has begun. Before that there is no origin for
            // the true phase and no clear-half reading to continue from.
            if (clearHalfStart >= 0) {
                // The origin moves to every new clear half, so the true value starts again each
                // period and an error in the rate cannot build up over the run.
                const double truth = (s[i].T - clearHalfStart) * rate;
                EXPECT_NEAR(counts, truth, 2.5 * rate * sim::ReportInterval_s) << "report " << i;
            }
        }
        // Twenty periods hold 40 passes, of which one may be lost at the ends of the run.
        ASSERT_GE(passTimes.size(), 39u);
        for (size_t i = 1; i < passTimes.size(); ++i)
            EXPECT_NEAR(passTimes[i] - passTimes[i - 1], period / 2, sim::ReportInterval_s + 1e-9);
        // The errors of the single intervals cancel in the sum, leaving those of the first and
        // last pass, together at most one report interval. Over 39 intervals the mean half period
        // is thus held to 0.1 / 39, about 0.0026 s.
        EXPECT_NEAR((passTimes.back() - passTimes.front()) / double(passTimes.size() - 1), period / 2,
                    sim::ReportInterval_s / double(passTimes.size() - 1) + 1e-9);
    }
}

// Checks by the true position, not by the Hall values, that the marked report is the one closest
// to the centre.
TEST(SimModel, CentrePassBitSitsOnTheNearestReportWithTheNewHalfsFlag) {
    for (double period : {8.0, 7.93, 9.37}) {
        SCOPED_TRACE(period);
        PendulumModel m(Cfg(period));
        const auto s = RunReports(m, static_cast<int>(30 * period / sim::ReportInterval_s));
        int passes = 0;
        auto r_mm = [&](size_t i) { return std::hypot(s[i].NS_mm, s[i].EW_mm); };
        // The first and last reports are left out because both neighbours are read for the
        // comparison.
        for (size_t i = 1; i + 1 < s.size(); ++i) {
            if (!Has(s[i].R, st::SeenCenter))
                continue;
            ++passes;
            EXPECT_LE(r_mm(i), r_mm(i - 1)) << "report " << i;
            EXPECT_LE(r_mm(i), r_mm(i + 1)) << "report " << i;
            // The flag changes in the marked report itself, not in the one after it; a reader that
            // starts a new half on the centre bit can thus use the flag of that same report.
            EXPECT_EQ(Has(s[i].R, st::HalfSwing), Has(s[i + 1].R, st::HalfSwing));
            EXPECT_FALSE(Has(s[i + 1].R, st::SeenCenter));
        }
        EXPECT_NEAR(passes, 60, 1);
    }
}

TEST(SimModel, RimPassesGiveTimesAndAmplitudeFromTheRadiusParameter) {
    PendulumModel m(Cfg());
    PendulumParameters p;
    // 400 reports of 0.1 s are 40 s, or five periods of 8 s: ten half swings, hence exactly ten
    // passes of each rim kind below.
    const auto s = RunReports(m, 400, cmd::EnableDrive, p);
    int rim1 = 0, rim2 = 0;
    for (const auto& x : s) {
        EXPECT_FALSE(Has(x.R, st::MissedRim_1 | st::MissedRim_2 | st::MissedCenter));
        if (Has(x.R, st::SeenRim_1)) {
            ++rim1;
            // asin(150/230) of half a period, in counts
            EXPECT_NEAR(x.R.TPassRim_1, std::asin(150.0 / m.Amplitude_mm()) / Pi * HalfCounts, 30);
            EXPECT_NEAR(x.R.AmplitudeFromRim_mm, m.Amplitude_mm(), 3);
            // At 150 mm the bob moves at about 0.785 * sqrt(230^2 - 150^2) = 137 mm/s, so the
            // report that tells of the pass can be nearly 14 mm away from the rim.
            EXPECT_NEAR(std::hypot(x.NS_mm, x.EW_mm), 150.0, 15);
        }
        // The bob comes back over the rim as long before the next centre pass as it went out after
        // the last one. With asin(150 / 230) / Pi = 0.226 the two passes lie at 0.226 and 0.774 of
        // the half swing.
        if (Has(x.R, st::SeenRim_2)) {
            ++rim2;
            EXPECT_NEAR(x.R.TPassRim_2, HalfCounts - std::asin(150.0 / m.Amplitude_mm()) / Pi * HalfCounts,
                        30);
        }
    }
    EXPECT_EQ(rim1, 10);
    EXPECT_EQ(rim2, 10);

    // A rim coil said to be larger makes the controller report a larger swing.
    p.RimCoilRadius_mm = 165;
    // The true swing stays at about 230 mm. The controller works the amplitude out from the radius
    // it was told and the pass times, so 165 in place of 150 makes it report 230 * 1.1 = 253 mm.
    const auto t = RunReports(m, 100, cmd::EnableDrive, p);
    int seen = 0;
    for (const auto& x : t)
        if (Has(x.R, st::SeenRim_1)) {
            ++seen;
            EXPECT_NEAR(x.R.AmplitudeFromRim_mm, m.Amplitude_mm() * 165.0 / 150.0, 4);
        }
    // Guards against a loop that checked nothing because no rim pass occurred.
    EXPECT_GT(seen, 0);
}

// ---------------------------------------------------------------- model: Hall sensors

TEST(SimModel, HallBytesFollowThePosition) {
    struct Case {
        double Angle, ZeroNS, ZeroEW, Amplitude;
    };
    for (const Case c : {Case{30, 0, 0, 230}, Case{90, 0, 0, 230}, Case{-135, 0.05, -0.03, 230},
                         Case{0, -0.02, 0.04, 280}, Case{170, 0, 0, 160}}) {
        SCOPED_TRACE(::testing::Message() << "angle " << c.Angle << " zero " << c.ZeroNS << "," << c.ZeroEW);
        sim::Config cfg = Cfg();
        cfg.StartAngle_deg = c.Angle;
        cfg.HallZeroNS = c.ZeroNS;
        cfg.HallZeroEW = c.ZeroEW;
        cfg.Amplitude_mm = c.Amplitude;
        // Without noise the remaining difference comes from the sensor model and the whole-number
        // readings, so the tolerance can be tight.
        cfg.HallNoise = 0;
        PendulumModel m(cfg);
        double farthest = 0;
        // Command 0 leaves the drive off, so the cases with 280 and 160 mm are not pulled towards
        // the set point. The damping takes about half a percent in these 20 s.
        for (const auto& x : RunReports(m, 200, 0)) {
            EXPECT_NEAR(HallNS(x.R), x.NS_mm / sim::HallScale_mm + c.ZeroNS, 0.012);
            EXPECT_NEAR(HallEW(x.R), x.EW_mm / sim::HallScale_mm + c.ZeroEW, 0.012);
            // Measured from the zero offset and not from the origin; otherwise the offset would
            // add to the amplitude on one side and take from it on the other.
            farthest = std::max(farthest, std::hypot(HallNS(x.R) - c.ZeroNS, HallEW(x.R) - c.ZeroEW));
        }
        EXPECT_NEAR(farthest, c.Amplitude / sim::HallScale_mm, 0.02);
        if (c.Amplitude == 230) {
            EXPECT_GT(farthest, 0.3);
            EXPECT_LT(farthest, 0.6);
        }
    }
}

TEST(SimModel, HallNoiseSpreadsTheReadingsAroundTheTruth) {
    sim::Config cfg = Cfg();
    cfg.HallNoise = 2.0;
    PendulumModel m(cfg);
    double sum = 0, sumSq = 0;
    const auto s = RunReports(m, 4000);
    for (const auto& x : s) {
        // What is left of N - S after the expected signal is removed: proportional to the
        // north-south position and lowered a little by the square of the east-west one. Leaving
        // that cross term out would add a part that follows the swing to the measured spread.
        const double e =
            (x.R.AdcHallNorth - x.R.AdcHallSouth) - 2 * sim::HallRest * x.NS_mm / sim::HallScale_mm *
                                                        (1 - 0.1 * std::pow(x.EW_mm / sim::HallScale_mm, 2));
        sum += e;
        sumSq += e * e;
    }
    const double n = static_cast<double>(s.size());
    // The spread is near 2.86 counts, so the mean of 4000 reports has an error of about 0.045; the
    // limit of 0.2 is more than four times that.
    EXPECT_NEAR(sum / n, 0.0, 0.2);
    // N - S carries the noise of both sensors: sqrt(2) * 2 counts, plus rounding.
    EXPECT_NEAR(std::sqrt(sumSq / n), std::sqrt(2.0 * 4.0 + 2.0 / 12.0), 0.25);
}

// ---------------------------------------------------------------- model: precession and ellipse

// The console's own analysis of the reports finds the turn of the simulated motion: the Earth's share
// (sped up) plus the share of the open ellipse (4 mm by default), neither of them set anywhere.
TEST(SimModel, ConsoleSeesTheEarthsTurnPlusTheEllipsesOwn) {
    struct Case {
        double Latitude, Speedup, Hours;
    };
    for (const Case c :
         {Case{52, 1, 2}, Case{52, 60, 0.5}, Case{-33.9, 10, 1}, Case{90, 3, 1}, Case{0, 1, 2}}) {
        SCOPED_TRACE(::testing::Message() << "latitude " << c.Latitude << " speedup " << c.Speedup);
        sim::Config cfg = Cfg();
        cfg.Latitude_deg = c.Latitude;
        cfg.Speedup = c.Speedup;
        PendulumModel m(cfg);
        // Case hours become reports. The shortest run, half an hour, still has some 225 periods,
        // well over the 100 findings demanded below.
        const auto s = RunReports(m, static_cast<int>(c.Hours * 3600 / sim::ReportInterval_s));
        const auto f = AnalyseLikeConsole(s);
        ASSERT_GT(f.size(), 100u);
        const double earth = m.FoucaultRate_degPerHour();
        EXPECT_NEAR(earth, CrossCheckFoucault_degPerHour(c.Latitude, c.Speedup), 1e-12);
        // The speed-up is contained in the Earth's share alone. At 8 s, 230 mm and a minor axis of
        // 4 mm the ellipse adds 0.221 degrees per hour, whatever the speed-up.
        const double expected = earth + sim::AiryRate_degPerHour(cfg, m.Amplitude_mm(), m.MinorAxis_mm());
        // The fixed 0.05 carries the equator case, where the Earth's share is zero and one percent
        // of the rest would be far too little.
        EXPECT_NEAR(AngleRate_degPerHour(f), expected, 0.01 * std::fabs(expected) + 0.05);
        for (const auto& x : f)
            EXPECT_NEAR(Wrap180(x.Angle - x.TrueAngle), 0.0, 3.0) << "at " << x.T << " s";
    }
    // Cross-check against the known figure: 15.04 degrees per hour at the pole; clockwise (decreasing)
    // in the north.
    EXPECT_NEAR(sim::FoucaultRate_degPerHour(sim::Config{.Latitude_deg = 90}), -15.041, 0.001);
    // South of the equator the sine is negative, so the same formula gives a counter-clockwise,
    // positive turn.
    EXPECT_NEAR(sim::FoucaultRate_degPerHour(sim::Config{.Latitude_deg = -52}), 11.853, 0.001);
    EXPECT_EQ(sim::FoucaultRate_degPerHour(sim::Config{.Latitude_deg = 52, .Earth = false}), 0.0);
}

// Signed area swept by the true position over one period: positive when the bob runs counter-clockwise
// seen from above (east towards north).
double SweptArea_mm2(PendulumModel& m, double period) {
    // Adds the signed triangles between the origin and successive positions, with x to the east
    // and y to the north. The call moves the model on by one full period, which the caller has to
    // count in.
    double area = 0, x = m.TruePosEW_mm(), y = m.TruePosNS_mm();
    for (int i = 0; i < 400; ++i) {
        m.Step(period / 400);
        const double nx = m.TruePosEW_mm(), ny = m.TruePosNS_mm();
        area += 0.5 * (x * ny - y * nx);
        x = nx;
        y = ny;
    }
    return area;
}

// Without the Earth an open ellipse turns by itself at (3/8) w a b / L^2, in the sense the bob runs
// round it: the model's own rate, measured from the far ends of the swing, against that formula.
TEST(SimModel, AnEllipseTurnsByItselfInTheSenseTheBobRunsRound) {
    struct Case {
        double Minor;
        bool Driven; // the console's drive and the damping on, rather than a free undamped swing
    };
    for (const Case c : {Case{2, false}, Case{-5, false}, Case{10, false}, Case{-20, false}, Case{6, true},
                         Case{-6, true}}) {
        SCOPED_TRACE(::testing::Message() << "minor " << c.Minor << (c.Driven ? " driven" : " free"));
        sim::Config cfg = Cfg();
        cfg.Earth = false;
        cfg.MinorAxis_mm = c.Minor;
        // The free cases lose no energy. The driven ones keep the default damping, so there the
        // drive has to replace what is lost.
        if (!c.Driven)
            cfg.DecayTime_s = std::numeric_limits<double>::infinity();
        PendulumModel m(cfg);
        m.ApplyCommand({c.Driven ? cmd::EnableDrive : uint16_t{0}, {}});
        // The positive convention is the counter-clockwise bob.
        const double area = SweptArea_mm2(m, cfg.Period_s);
        // An ellipse covers pi a b: for 230 by 2 mm that is 1445 square millimetres, and a
        // negative minor axis gives a negative area.
        EXPECT_NEAR(area, Pi * 230.0 * c.Minor, 0.01 * Pi * 230.0 * std::fabs(c.Minor));
        m.Step(2 * 3600.0);
        const double formula = sim::AiryRate_degPerHour(cfg, m.Amplitude_mm(), m.MinorAxis_mm());
        // The rate is taken from the motion of the last hour and a half of the two hours stepped,
        // so the beginning of the run has no part in it.
        const double measured = m.TurnRate_degPerHour(1.5 * 3600.0);
        std::printf("minor %+5.1f mm %s: turn %+.4f deg/h, formula %+.4f deg/h (a %.2f mm, b %+.3f mm)\n",
                    c.Minor, c.Driven ? "driven" : "free  ", measured, formula, m.Amplitude_mm(),
                    m.MinorAxis_mm());
        EXPECT_NEAR(m.MinorAxis_mm(), c.Minor, 0.02 * std::fabs(c.Minor));
        EXPECT_NEAR(m.Amplitude_mm(), 230.0, 0.5);
        EXPECT_NEAR(measured, formula, 0.05 * std::fabs(formula));
        // A product of two signs: positive just when the ellipse turns the same way as the bob
        // runs round it. The comparison with the formula could not show this alone if both shared
        // a wrong convention.
        EXPECT_GT(measured * area, 0.0) << "turns against the bob's motion";
    }
}

// A local g sets the string's length for the period: the swing keeps its period, and its own turn goes
// with 1 / L^2 of that length.
TEST(SimModel, ALocalGravitySetsTheLengthAndWithItTheEllipsesTurn) {
    const double gravity[2] = {9.78, 9.83};
    double turn[2] = {};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(::testing::Message() << "g " << gravity[i]);
        sim::Config cfg = Cfg();
        cfg.Gravity = gravity[i];
        cfg.Earth = false;
        cfg.MinorAxis_mm = 10;
        cfg.DecayTime_s = std::numeric_limits<double>::infinity();
        PendulumModel m(cfg);
        // From T = 2 pi sqrt(L / g). For 8 s this gives 15.855 m at 9.78 and 15.936 m at 9.83.
        EXPECT_NEAR(m.Length_m(), gravity[i] * std::pow(cfg.Period_s / (2 * Pi), 2), 1e-12);
        m.Step(2 * 3600.0);
        // One half period between centre passes, to the counts' jitter; 9.81 would be 31 counts off.
        EXPECT_NEAR(m.BuildReport().TPassCenter, HalfCounts, 12);
        turn[i] = m.TurnRate_degPerHour(1.5 * 3600.0);
        const double formula = sim::AiryRate_degPerHour(cfg, m.Amplitude_mm(), m.MinorAxis_mm());
        EXPECT_NEAR(turn[i], formula, 0.05 * std::fabs(formula));
    }
    // Period, amplitude and minor axis are the same in both runs, so the turns go as 1 / L^2 and L
    // goes as g. The expected ratio is (9.83 / 9.78)^2 = 1.0103, and the tolerance is a tenth of
    // the difference from 1.
    EXPECT_NEAR(turn[0] / turn[1], std::pow(gravity[1] / gravity[0], 2), 1e-3);
}

// With the Earth on, a nearly flat swing turns by the Foucault rate (times the speed-up);
// an open one adds its own turn, which the speed-up leaves alone.
TEST(SimModel, TheEarthTurnsTheSwingClockwiseInTheNorth) {
    struct Case {
        double Latitude, Minor, Speedup;
    };
    for (const Case c : {Case{52, 0.3, 1}, Case{-33.9, -0.4, 1}, Case{90, 0.2, 1}, Case{0, 0.3, 1},
                         Case{52, 0.3, 20}, Case{52, 8, 10}}) {
        SCOPED_TRACE(::testing::Message()
                     << "latitude " << c.Latitude << " minor " << c.Minor << " speedup " << c.Speedup);
        sim::Config cfg = Cfg();
        cfg.Latitude_deg = c.Latitude;
        cfg.MinorAxis_mm = c.Minor;
        cfg.Speedup = c.Speedup;
        PendulumModel m(cfg);
        m.ApplyCommand({cmd::EnableDrive, {}});
        m.Step(2 * 3600.0);
        const double measured = m.TurnRate_degPerHour(1.5 * 3600.0);
        // Taken from the console's own physics helper and not from the simulator, so the motion is
        // checked against a formula the model did not supply through its own rate function.
        const double earth = physics::FoucaultRate_degPerHour(c.Latitude) * c.Speedup;
        const double airy = sim::AiryRate_degPerHour(cfg, m.Amplitude_mm(), m.MinorAxis_mm());
        std::printf("latitude %+5.1f minor %+4.1f mm speedup %2.0f: turn %+9.4f deg/h, Earth %+9.4f, "
                    "Airy formula %+.4f\n",
                    c.Latitude, c.Minor, c.Speedup, measured, earth, airy);
        EXPECT_NEAR(measured, earth + airy, 0.005 * std::fabs(earth) + 0.01);
        // Minor axes of 0.2 to 0.4 mm add at most about 0.022 degrees per hour of their own, which
        // fits in the fixed 0.03. The 8 mm case would add twenty times as much and is left to the
        // check above.
        if (std::fabs(c.Minor) < 0.5) {
            EXPECT_NEAR(measured, earth, 0.02 * std::fabs(earth) + 0.03);
        }
    }
}

// The integrator keeps the energy of a free undamped swing in a narrow band, with no drift over a day;
// without the Earth the angular momentum, and with it the minor axis, stays put too.
TEST(SimModel, AFreeUndampedSwingKeepsItsEnergyForADay) {
    for (const bool earth : {true, false}) {
        SCOPED_TRACE(earth ? "Earth" : "no Earth");
        sim::Config cfg = Cfg();
        cfg.Earth = earth;
        cfg.DecayTime_s = std::numeric_limits<double>::infinity();
        PendulumModel m(cfg);
        const double e0 = m.Energy_JPerKg();
        double worst = 0, firstHour = 0, worstMinor = 0;
        for (int minute = 1; minute <= 24 * 60; ++minute) {
            m.Step(60.0);
            worst = std::max(worst, std::fabs(m.Energy_JPerKg() / e0 - 1));
            // A second reference after one hour. Comparing the end of the day with it shows a
            // steady drift apart from the small band that the energy moves in from the start.
            if (minute == 60)
                firstHour = m.Energy_JPerKg();
            // Goes to the printed line alone; the assertion on the minor axis looks at the value
            // at the end of the day.
            worstMinor = std::max(worstMinor, std::fabs(m.MinorAxis_mm() - cfg.MinorAxis_mm));
        }
        std::printf("%s: energy within %.2e of the start over a day, %.2e between hour 1 and hour 24; "
                    "amplitude %.4f mm, minor axis within %.2e mm\n",
                    earth ? "Earth   " : "no Earth", worst, std::fabs(m.Energy_JPerKg() - firstHour) / e0,
                    m.Amplitude_mm(), worstMinor);
        EXPECT_LT(worst, 1e-5);
        EXPECT_LT(std::fabs(m.Energy_JPerKg() - firstHour) / e0, 2e-6);
        EXPECT_NEAR(m.Amplitude_mm(), 230.0, 0.01);
        // Within a swing the ellipse taken at an instant wobbles by about 1e-5 mm (the string's
        // nonlinearity); the Earth's horizontal rotation adds a little more.
        EXPECT_NEAR(m.MinorAxis_mm(), cfg.MinorAxis_mm, earth ? 1e-3 : 1e-4);
    }
}

// The drive moves the minor axis along its course, and the ellipse's own turn follows it through zero.
TEST(SimModel, MinorDriftMovesTheMinorAxisAndItsTurnWhileDriving) {
    sim::Config cfg = Cfg();
    cfg.Earth = false;
    cfg.MinorAxis_mm = -10;
    cfg.MinorDrift_mmPerHour = 10;
    PendulumModel m(cfg);
    m.ApplyCommand({cmd::EnableDrive, {}});
    for (const double b : {-7.5, -5.0, -2.5, 0.0, 2.5, 5.0, 7.5, 10.0}) {
        SCOPED_TRACE(b);
        // A quarter of an hour at 10 mm per hour moves the minor axis by 2.5 mm, the spacing of
        // the values in the loop. Changing the step means changing that list and the window below
        // as well.
        m.Step(900.0);
        EXPECT_NEAR(m.MinorAxis_mm(), b, 0.05);
        // During the window the axis ran from b - 2.5 to b and the turn is proportional to it, so
        // the mean rate belongs to the middle, b - 1.25.
        const double formula = sim::AiryRate_degPerHour(cfg, 230.0, b - 1.25); // mean of the window
        EXPECT_NEAR(m.TurnRate_degPerHour(900.0), formula, 0.03);
    }
    // Without the drive the swing decays as a whole: the minor axis with the amplitude.
    m.ApplyCommand({0, {}});
    m.Step(3600.0);
    // One hour is the default decay time, so both axes shrink by e: 10 mm to 3.68 and 230 mm to
    // 84.6. The drift stops with the drive, or the minor axis would have gone on growing.
    EXPECT_NEAR(m.MinorAxis_mm(), 10.0 / std::exp(1.0), 0.1);
    EXPECT_NEAR(m.Amplitude_mm(), 230.0 / std::exp(1.0), 1.0);
}

TEST(SimModel, MinorAxisSignAndTrueAngleHoldForEitherHalf) {
    struct Case {
        double Minor;
        bool OtherHalf;
    };
    for (const Case c : {Case{8, false}, Case{-8, false}, Case{8, true}, Case{-12, true}}) {
        SCOPED_TRACE(::testing::Message() << "minor " << c.Minor << " other half " << c.OtherHalf);
        sim::Config cfg = Cfg();
        cfg.MinorAxis_mm = c.Minor;
        cfg.StartAngle_deg = 70;
        PendulumModel m(cfg);
        const double before = m.TrueAngle_deg();
        std::vector<Sample> s;
        // The inversion is sent once, as the first sample, and later commands go without it; the
        // chosen half must stay in force for the whole run.
        if (c.OtherHalf)
            s.push_back(Exchange(m, cmd::EnableDrive | cmd::InvertHalfSwing));
        // The true angle is that of the far end in the half with the flag set, so choosing the
        // other half moves it by half a turn. The absolute value is taken because 180 may appear
        // with either sign.
        EXPECT_NEAR(std::fabs(Wrap180(m.TrueAngle_deg() - before)), c.OtherHalf ? 180.0 : 0.0, 0.01);
        for (const auto& x : RunReports(m, 6000))
            s.push_back(x);
        const auto f = AnalyseLikeConsole(s);
        ASSERT_GT(f.size(), 50u);
        // The console turns the centre-pass sample by minus the last angle; above the axis is negative.
        double sumRotY = 0;
        // Starts at the second finding, since each centre sample is turned by the angle found in
        // the half swing before it; the mean below divides by the same reduced number.
        for (size_t i = 1; i < f.size(); ++i) {
            const double a = -f[i - 1].Angle * Pi / 180.0;
            // The component across the swing. For a swing to the north, at 90 degrees, it is minus
            // the east reading: a counter-clockwise bob passes east of the centre on its way
            // north, so a positive minor axis gives a negative value.
            sumRotY += f[i].CenterEW * std::sin(a) + f[i].CenterNS * std::cos(a);
            EXPECT_NEAR(Wrap180(f[i].Angle - f[i].TrueAngle), 0.0, 3.0);
        }
        const double rotY = sumRotY / double(f.size() - 1);
        EXPECT_NEAR(rotY, -c.Minor / sim::HallScale_mm, 0.004);
        EXPECT_NEAR(m.MinorAxis_mm(), c.Minor, 0.05); // the drive holds it
    }
}

// ---------------------------------------------------------------- model: commands

TEST(SimModel, ResetSetsTheSelfResetBitUntilClrSelf) {
    PendulumModel m(Cfg());
    RunReports(m, 20);
    const auto afterReset = Exchange(m, cmd::ResetArduino);
    EXPECT_TRUE(Has(afterReset.R, st::DidResetMyself));
    EXPECT_FALSE(Has(afterReset.R, st::HaveSync));
    bool syncBack = false;
    // For 30 s the reset bit has to stay although the sync returns in the meantime: regaining sync
    // does not acknowledge the reset, only the clear command does.
    for (const auto& x : RunReports(m, 300)) {
        EXPECT_TRUE(Has(x.R, st::DidResetMyself));
        syncBack = syncBack || Has(x.R, st::HaveSync);
    }
    EXPECT_TRUE(syncBack);
    EXPECT_FALSE(Has(Exchange(m, cmd::ClearDidResetMyself).R, st::DidResetMyself));
    // The clear command was sent a single time, so the bit must also stay away without being
    // cleared again.
    for (const auto& x : RunReports(m, 100))
        EXPECT_FALSE(Has(x.R, st::DidResetMyself));
}

TEST(SimModel, ForcedDriveWidthsShowInTheStatus) {
    struct Case {
        uint16_t Command;
        bool Min, Max;
    };
    // The last two cases show that the status follows the command bits even with the drive off,
    // and that the two forced widths do not exclude each other.
    for (const Case c : {Case{cmd::EnableDrive, false, false},
                         Case{cmd::EnableDrive | cmd::ForceMinimalDriveWidth, true, false},
                         Case{cmd::EnableDrive | cmd::ForceMaximalDriveWidth, false, true},
                         Case{cmd::ForceMinimalDriveWidth, true, false},
                         Case{cmd::ForceMinimalDriveWidth | cmd::ForceMaximalDriveWidth, true, true}}) {
        SCOPED_TRACE(c.Command);
        PendulumModel m(Cfg());
        for (const auto& x : RunReports(m, 50, c.Command)) {
            EXPECT_EQ(Has(x.R, st::UseMinimalDriveWidth), c.Min);
            EXPECT_EQ(Has(x.R, st::UseMaximalDriveWidth), c.Max);
        }
        // One command without the force bits is enough; neither width is latched.
        const auto released = Exchange(m, cmd::EnableDrive);
        EXPECT_FALSE(Has(released.R, st::UseMinimalDriveWidth | st::UseMaximalDriveWidth));
    }
}

TEST(SimModel, ResyncDropsSyncUntilALaterCentrePass) {
    PendulumModel m(Cfg(7.93));
    RunReports(m, 33);
    const auto s = Exchange(m, cmd::ForceResync);
    EXPECT_FALSE(Has(s.R, st::HaveSync));
    const auto after = RunReports(m, 100);
    // Starts one past the last index, meaning that sync did not come back; the assertion after the
    // loop stops the test before that index is used.
    size_t back = after.size();
    for (size_t i = 0; i < after.size(); ++i)
        if (Has(after[i].R, st::HaveSync)) {
            back = i;
            break;
        }
    ASSERT_LT(back, after.size());
    // Sync returns on a report that carries a centre pass, not merely after some time. The next
    // pass is at most half a period away, 3.965 s, and 0.7 s are allowed on top.
    EXPECT_TRUE(Has(after[back].R, st::SeenCenter));
    EXPECT_LE(after[back].T - s.T, 7.93 / 2 + 0.7);
    for (size_t i = back; i < after.size(); ++i)
        EXPECT_TRUE(Has(after[i].R, st::HaveSync));
}

TEST(SimModel, OtherHalfInvertsTheFlagAndNothingElse) {
    PendulumModel a(Cfg()), b(Cfg());
    // Two models with the same seed give the same reports, which must hold before a later
    // difference can be put down to the inversion.
    for (int i = 0; i < 37; ++i)
        EXPECT_EQ(Exchange(a).R, Exchange(b).R);
    // Model a takes an ordinary exchange while b gets the inversion, so both have made the same
    // number of steps and their noise stays alike.
    Exchange(a);
    Exchange(b, cmd::EnableDrive | cmd::InvertHalfSwing);
    for (int i = 0; i < 500; ++i) {
        Report ra = Exchange(a).R, rb = Exchange(b).R;
        EXPECT_NE(Has(ra, st::HalfSwing), Has(rb, st::HalfSwing));
        // Turning the one bit back lets the whole reports be compared, counters, Hall values and
        // the other status bits included.
        rb.Status ^= st::HalfSwing;
        EXPECT_EQ(ra, rb);
    }
    EXPECT_NEAR(Wrap180(a.TrueAngle_deg() - b.TrueAngle_deg()), 180.0, 1e-9);
}

TEST(SimModel, DriveHoldsTheSetPointAndTheFreePendulumDecays) {
    PendulumModel driven(Cfg()), free(Cfg());
    RunReports(driven, 18000, cmd::EnableDrive); // 30 min
    RunReports(free, 36000, 0);                  // 1 h
    EXPECT_NEAR(driven.Amplitude_mm(), 230.0, 0.5);
    EXPECT_NEAR(free.Amplitude_mm(), 230.0 / std::exp(1.0), 1.0);

    PendulumParameters p;
    p.SetPoint_Amplitude_mm = 260;
    // The new set point travels in the parameters of every report; a run without p would send the
    // default again and bring the swing back to 230 mm.
    const auto s = RunReports(driven, 18000, cmd::EnableDrive, p);
    EXPECT_NEAR(driven.Amplitude_mm(), 260.0, 0.5);
    EXPECT_NEAR(s.back().R.AmplitudeFromRim_mm, 260.0, 3);

    // Below the rim radius the rim passes are missed, each half swing.
    sim::Config small = Cfg();
    // Less than the rim radius of 150 mm. The run below sends command 0, since the drive would
    // raise the swing towards the set point; 40 s hold ten half swings, each missing both rim
    // passes once.
    small.Amplitude_mm = 120;
    PendulumModel m(small);
    int missed1 = 0, missed2 = 0;
    for (const auto& x : RunReports(m, 400, 0)) {
        EXPECT_FALSE(Has(x.R, st::SeenRim_1 | st::SeenRim_2));
        missed1 += Has(x.R, st::MissedRim_1);
        missed2 += Has(x.R, st::MissedRim_2);
    }
    EXPECT_EQ(missed1, 10);
    EXPECT_EQ(missed2, 10);
}

TEST(SimModel, ParametersAndStoreRequestAreTakenAndReported) {
    PendulumModel m(Cfg());
    PendulumParameters p;
    // The request to store is answered by a note even though the parameters sent are the defaults,
    // and that note lists their values.
    auto notes = m.ApplyCommand({cmd::StoreInEEPROM, p});
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].rfind("store request", 0), 0u) << notes[0];
    EXPECT_NE(notes[0].find("SetPoint_Amplitude_mm=230"), std::string::npos);
    // The same parameters again, without the store request, bring no note: notes come for changes
    // and requests, not for each command.
    EXPECT_TRUE(m.ApplyCommand({0, p}).empty());

    p.TMissedCenter = 21000;
    notes = m.ApplyCommand({0, p});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("TMissedCenter=21000"), std::string::npos);
    EXPECT_EQ(m.Parameters(), p);
    m.Step(0.1);
    EXPECT_FALSE(Has(m.BuildReport(), st::GeneralError));

    // A window that starts after its end cannot see a rim pass. The model takes the parameters and
    // raises the error bit in its report.
    p.TStartLookForRim_2 = 18000; // opens after it closes
    m.ApplyCommand({0, p});
    m.Step(0.1);
    EXPECT_TRUE(Has(m.BuildReport(), st::GeneralError));
}

TEST(SimModel, MissedPassesComeAtTheConfiguredRate) {
    struct Case {
        double Rate;
        double Tolerance;
    };
    // Rates of 0 and 1 leave nothing to chance and must be met exactly. For 0.25 over 1000 centre
    // passes the expected scatter is about 0.014, so 0.05 is a wide margin.
    for (const Case c : {Case{1.0, 0.0}, Case{0.25, 0.05}, Case{0.0, 0.0}}) {
        SCOPED_TRACE(c.Rate);
        sim::Config cfg = Cfg();
        cfg.MissRate = c.Rate;
        PendulumModel m(cfg);
        const auto s = RunReports(m, 40000);
        int centres = 0, missedCentres = 0, missedRims = 0, toggles = 0;
        for (size_t i = 1; i < s.size(); ++i) {
            const Report& r = s[i].R;
            // A pass counts whether it was seen or missed. 40000 reports are 4000 s, or 500
            // periods of 8 s, so 1000 passes are expected at every rate.
            centres += Has(r, st::SeenCenter) || Has(r, st::MissedCenter);
            missedCentres += Has(r, st::MissedCenter);
            missedRims += Has(r, st::MissedRim_1) + Has(r, st::MissedRim_2);
            toggles += Has(r, st::HalfSwing) != Has(s[i - 1].R, st::HalfSwing);
            if (Has(r, st::MissedCenter)) {
                EXPECT_TRUE(Has(r, st::DidResyncMyself));
            }
        }
        EXPECT_NEAR(centres, 1000, 1);
        // The half-swing flag keeps changing at missed centres as well; otherwise the console
        // would take two halves for one.
        EXPECT_EQ(toggles, centres);
        EXPECT_NEAR(missedCentres / double(centres), c.Rate, c.Tolerance);
        EXPECT_NEAR(missedRims / double(2 * centres), c.Rate, c.Tolerance);
    }
}

// ---------------------------------------------------------------- model: reproducibility and checks

TEST(SimModel, LockstepRunsAreReproducibleFromTheSeed) {
    sim::Config cfg = Cfg();
    cfg.MissRate = 0.05;
    PendulumModel a(cfg), b(cfg);
    // Model c differs from a and b in the seed alone, so a difference in its reports shows that
    // the seed really matters.
    cfg.Seed = 12;
    PendulumModel c(cfg);
    bool differs = false;
    for (int i = 0; i < 3000; ++i) {
        // A resync in the middle of the run must be reproduced too, not just undisturbed swinging.
        const uint16_t command = i == 1000 ? cmd::ForceResync : cmd::EnableDrive;
        const Report ra = Exchange(a, command).R;
        EXPECT_EQ(ra, Exchange(b, command).R) << "report " << i;
        // Once a difference is found the short circuit skips the exchange, so c stops moving on;
        // nothing after this may rely on its state.
        differs = differs || !(ra == Exchange(c, command).R);
    }
    EXPECT_TRUE(differs);
}

TEST(SimModel, RejectsBadSettingsAndSteps) {
    struct Case {
        const char* Name;
        void (*Spoil)(sim::Config&);
    };
    // Each entry spoils one field of an otherwise default configuration, so the exception belongs
    // to that field. With "short string" a period of 1 s means a length of about 0.25 m, for which
    // a swing of 230 mm is too wide.
    for (const Case c : {Case{"period", [](sim::Config& x) { x.Period_s = 0.5; }},
                         Case{"latitude", [](sim::Config& x) { x.Latitude_deg = 91; }},
                         Case{"speedup", [](sim::Config& x) { x.Speedup = 0; }},
                         Case{"nan", [](sim::Config& x) { x.Amplitude_mm = std::nan(""); }},
                         Case{"minor", [](sim::Config& x) { x.MinorAxis_mm = 300; }},
                         Case{"miss", [](sim::Config& x) { x.MissRate = 1.5; }},
                         Case{"noise", [](sim::Config& x) { x.HallNoise = -1; }},
                         Case{"fast Earth", [](sim::Config& x) { x.Speedup = 2000; }},
                         Case{"short string", [](sim::Config& x) { x.Period_s = 1; }},
                         Case{"drift", [](sim::Config& x) { x.MinorDrift_mmPerHour = 500; }},
                         Case{"decay", [](sim::Config& x) { x.DecayTime_s = 10; }},
                         Case{"gravity", [](sim::Config& x) { x.Gravity = 9.6; }}}) {
        SCOPED_TRACE(c.Name);
        sim::Config cfg;
        c.Spoil(cfg);
        EXPECT_THROW(sim::Validate(cfg), std::invalid_argument);
        // The constructor has to refuse the same settings, so that no model can be built by
        // skipping the separate check.
        EXPECT_THROW(PendulumModel{cfg}, std::invalid_argument);
    }
    PendulumModel m(Cfg());
    EXPECT_THROW(m.Step(-0.1), std::invalid_argument);
    EXPECT_THROW(m.Step(std::numeric_limits<double>::infinity()), std::invalid_argument);
    // A long silence is caught up in one step (the swing is down to micrometres after 12 hours).
    m.Step(12 * 3600.0);
    const Report r = m.BuildReport();
    EXPECT_LE(r.PositionCounter, HalfCounts + 300);
    EXPECT_NEAR(m.Amplitude_mm(), 0.0, 0.1);
}

// ---------------------------------------------------------------- the program on loopback

TEST(SimProgram, AnswersCommandsWithReportsAndStopsOnSigterm) {
    ASSERT_STRNE(PENDULUM_SIM_PATH, "");
    const uint16_t port = FreeLoopbackPort();
    ChildProcess sim(PENDULUM_SIM_PATH, {"--lockstep", "--seed", "5", "--port", std::to_string(port)});
    // A datagram sent before the program has bound its port would be lost, and the test would then
    // wait for an answer in vain.
    ASSERT_TRUE(sim.WaitForLine("listening on 127.0.0.1:" + std::to_string(port)));

    LoopbackPeer client;
    // A datagram that is no command gets no answer; the commands after it each get one report.
    const uint8_t junk[5] = {1, 2, 3, 4, 5};
    // If the program did answer this, the extra reply would be the first one received below and
    // fail the size or the report comparison.
    client.SendTo(port, std::vector<uint8_t>(junk, junk + sizeof junk));
    // Built with the same seed as the --seed option and with defaults otherwise. It has to get
    // exactly the same commands in the same order, or the two pendulums part.
    sim::PendulumModel reference([] {
        sim::Config c;
        c.Seed = 5;
        return c;
    }());
    const uint16_t commands[] = {cmd::StoreInEEPROM | cmd::EnableDrive, cmd::EnableDrive,
                                 cmd::EnableDrive | cmd::ForceMaximalDriveWidth, cmd::ResetArduino, 0};
    for (const uint16_t command : commands) {
        const CommandDatagram out = EncodeCommand(command, PendulumParameters{});
        client.SendTo(port, std::vector<uint8_t>(out.begin(), out.end()));
        // On a timeout the vector is empty, and the size assertion ends the test before the bytes
        // are read.
        const auto in = client.Receive(5000).value_or(std::vector<uint8_t>{});
        ASSERT_EQ(in.size(), 41u);
        EXPECT_EQ(in[0], 40);
        // Lockstep: the program's pendulum is the model stepped 100 ms per command.
        EXPECT_EQ(DecodeReport(in.data()), Exchange(reference, command).R);
    }

    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.WaitExit(), 0);
    const std::string out = sim.Output();
    EXPECT_NE(out.find("store request"), std::string::npos) << out;
    EXPECT_NE(out.find("Reset FW"), std::string::npos) << out;
    EXPECT_NE(out.find("stopped (terminate) after 5 commands, 5 reports"), std::string::npos) << out;
}

TEST(SimProgram, SecondInstanceOnTheSamePortFailsClearly) {
    const uint16_t port = FreeLoopbackPort();
    ChildProcess first(PENDULUM_SIM_PATH, {"--lockstep", "--port", std::to_string(port)});
    // Waiting here settles which of the two owns the port; started together, either could be the
    // one that fails.
    ASSERT_TRUE(first.WaitForLine("listening"));
    ChildProcess second(PENDULUM_SIM_PATH, {"--lockstep", "--port", std::to_string(port)});
    EXPECT_EQ(second.WaitExit(), 2);
    const std::string err = second.Errors();
    EXPECT_NE(err.find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos) << err;
    EXPECT_NE(err.find("in use"), std::string::npos) << err;
    // The first program must still be running and stop normally, unharmed by the second one's
    // attempt.
    first.Signal(SIGINT);
    EXPECT_EQ(first.WaitExit(), 0);
}

TEST(SimProgram, BadOptionsExitWithCodeTwoAndHelpExitsZero) {
    struct Case {
        std::vector<std::string> Args;
        const char* Message;
    };
    // Every case wants exit code 2 and its text on the error stream. They range from the form of
    // the arguments, through the value of one option, to combinations that can be judged only once
    // the whole pendulum is known.
    for (const auto& c :
         {Case{{"--bogus"}, "unknown option '--bogus'"}, Case{{"--port", "70000"}, "--port"},
          Case{{"--port"}, "--port needs a value"},
          Case{{"--latitude", "north"}, "--latitude: 'north' is not a number"},
          Case{{"--speedup", "-2"}, "speedup"}, Case{{"--address", "0.0.0.0"}, "0.0.0.0"},
          Case{{"--address", "localhost:1"}, "no IPv4 address"},
          Case{{"--lockstep=yes"}, "--lockstep takes no value"},
          Case{{"--length", "16", "--period", "8"}, "give one of them"},
          Case{{"--period", "8", "--length=16"}, "give one of them"},
          Case{{"--length", "2000"}, "--length: must be 0.25..894.56, not '2000'"},
          Case{{"--minor-drift", "fast"}, "--minor-drift: 'fast' is not a number"},
          Case{{"--minor-drift", "1000"}, "--minor-drift: must be -100..100"},
          Case{{"--no-earth=1"}, "--no-earth takes no value"}, Case{{"--speedup", "5000"}, "speedup"},
          Case{{"--status-every", "0"}, "--status-every"},
          // Only whole option names: no abbreviations, clusters, stray words or end marker.
          Case{{"--lat", "5"}, "unknown option '--lat'"}, Case{{"-hx"}, "unknown option '-hx'"},
          Case{{"--lockstep", "stray"}, "unknown option 'stray'"}, Case{{"--"}, "unknown option '--'"},
          Case{{"--hall-zero", "0.1"}, "--hall-zero: '0.1' is not NS,EW"},
          // A real pendulum's settings.
          Case{{"--drive", "strong"}, "--drive: 'strong' is not ideal or centre"},
          Case{{"--drag", "cubic"}, "--drag: 'cubic' is not linear or quadratic"},
          Case{{"--decay", "10"}, "--decay: must be at least 60, not '10'"},
          Case{{"--decay", "infinite"}, "--decay: 'infinite' is not a number"},
          Case{{"--anisotropy", "0.5"}, "--anisotropy: must be -0.01..0.01, not '0.5'"},
          Case{{"--anisotropy-axis", "east"}, "--anisotropy-axis: 'east' is not a number"},
          Case{{"--hall-nonlinearity", "3"}, "--hall-nonlinearity: must be -2..2"},
          Case{{"--hall-crosstalk", "0.9"}, "--hall-crosstalk: must be -0.5..0.5"},
          Case{{"--hall-zero", "0.1,0.6"}, "--hall-zero: must be -0.5..0.5, not '0.6'"},
          // What depends on more than one option is checked on the whole pendulum.
          Case{{"--period", "1"}, "amplitude must be 1..600 mm and at most a tenth of the length"},
          Case{{"--release-at-rest", "--minor", "2"}, "give one of them"}}) {
        SCOPED_TRACE(c.Message);
        ChildProcess p(PENDULUM_SIM_PATH, c.Args);
        EXPECT_EQ(p.WaitExit(), 2);
        EXPECT_NE(p.Errors().find(c.Message), std::string::npos);
    }
    ChildProcess help(PENDULUM_SIM_PATH, {"--help"});
    EXPECT_EQ(help.WaitExit(), 0);
    const std::string text = help.Output();
    for (const char* option : {"--lockstep",
                               "--seed",
                               "--speedup",
                               "--latitude",
                               "--duration",
                               "--quiet",
                               "--address",
                               "--port",
                               "--length",
                               "--period",
                               "--no-earth",
                               "--minor-drift",
                               "--status-every",
                               "--version",
                               "--anisotropy",
                               "--anisotropy-axis",
                               "--drive",
                               "--drag",
                               "--decay",
                               "--release-at-rest",
                               "--hall-nonlinearity",
                               "--hall-crosstalk"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
    // Descriptions start in one column; an option too long for it has a line of its own.
    EXPECT_NE(text.find("\n  --port N            UDP port, 1..65535 (default " +
                        std::to_string(BuiltInControllerPort) +
                        ", the console's built-in port); for\n"
                        "                      another port start the console with --controller ADDRESS:N\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n  --minor-drift MM_PER_H\n                      while the drive runs"),
              std::string::npos)
        << text;

    ChildProcess version(PENDULUM_SIM_PATH, {"--version"});
    EXPECT_EQ(version.WaitExit(), 0);
    // Compares the whole output, so not even a start line may be printed beside it.
    EXPECT_EQ(version.Output(), std::string("pendulum-sim ") + PENDULUM_VERSION + "\n");
}

// The start line tells what the options made of the pendulum and what turn to expect.
TEST(SimProgram, StartLineShowsTheSwingAndTheExpectedTurn) {
    struct Case {
        std::vector<std::string> Args;
        const char* Text;
    };
    // The numbers follow from the options: a length of 20 m gives 2 pi sqrt(20 / 9.81) = 8.971 s,
    // and a latitude of -33.9 at 30 times gives 15.041 * 0.558 * 30 = +251.67 degrees per hour.
    for (const auto& c :
         {Case{{},
               "length 15.903 m, period 8.000 s, latitude 52.00 deg, Earth turning 1x; expected turn: "
               "Earth -11.853 deg/h, Airy formula +0.221 deg/h at 230 by +4.0 mm"},
          Case{{"--length", "20"}, "length 20.000 m, period 8.971 s"},
          Case{{"--period", "10", "--no-earth", "--minor", "-8"},
               "length 24.849 m, period 10.000 s, latitude 52.00 deg, no Earth; expected turn: Earth +0.000 "
               "deg/h, Airy formula -0.145 deg/h at 230 by -8.0 mm"},
          Case{{"--speedup", "30", "--latitude", "-33.9"},
               "Earth turning 30x; expected turn: Earth +251.672"},
          Case{{"--release-at-rest", "--speedup", "100"}, "Airy formula +0.093 deg/h at 230 by +1.7 mm"}}) {
        SCOPED_TRACE(c.Text);
        std::vector<std::string> args = c.Args;
        // The short duration makes the program end by itself, so the exit code can be checked
        // without a signal, and a free port is asked for in each case.
        args.insert(args.end(), {"--duration", "0.1", "--port", std::to_string(FreeLoopbackPort())});
        ChildProcess p(PENDULUM_SIM_PATH, args);
        const auto line = p.WaitForLine("expected turn");
        ASSERT_TRUE(line);
        EXPECT_NE(line->find(c.Text), std::string::npos) << *line;
        EXPECT_EQ(p.WaitExit(), 0);
    }
    // A pendulum that is not ideal says how, on a line of its own.
    ChildProcess real(PENDULUM_SIM_PATH, {"--anisotropy", "1e-5", "--anisotropy-axis", "32", "--drive",
                                          "centre", "--drag", "quadratic", "--hall-crosstalk", "0.02",
                                          "--duration", "0.1", "--port", std::to_string(FreeLoopbackPort())});
    const auto line = real.WaitForLine("not ideal");
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("not ideal: uneven suspension dT/T 1.00e-05 (long axis 32 deg), centre drive only, "
                         "quadratic drag (3600 s at 230 mm), Hall crosstalk 0.02"),
              std::string::npos)
        << *line;
    EXPECT_EQ(real.WaitExit(), 0);
}

// Until the console talks the status line says so; then it shows the turn measured from the motion
// beside the Airy formula's value.
TEST(SimProgram, StatusLineWaitsForTheConsoleThenShowsTheTurn) {
    const uint16_t port = FreeLoopbackPort();
    ChildProcess sim(PENDULUM_SIM_PATH,
                     {"--lockstep", "--seed", "2", "--status-every", "0.1", "--port", std::to_string(port)});
    ASSERT_TRUE(sim.WaitForLine("listening"));
    // This has to be seen before the first command is sent, since the waiting text disappears once
    // a console has talked.
    ASSERT_TRUE(sim.WaitForLine("waiting for the console (tick Talk)"));
    LoopbackPeer client;
    const CommandDatagram out = EncodeCommand(cmd::EnableDrive, PendulumParameters{});
    client.SendTo(port, std::vector<uint8_t>(out.begin(), out.end()));
    ASSERT_EQ(client.Receive(5000).value_or(std::vector<uint8_t>{}).size(), 41u);
    // The blank after the 1 keeps the search from matching counts such as 10 or 12. After a single
    // step of 0.1 s there is not enough motion to measure, so the turn is still shown as being
    // measured.
    const auto line = sim.WaitForLine("commands 1 ");
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("turn (measuring) deg/h (Airy formula +0.221)"), std::string::npos) << *line;
    EXPECT_NE(line->find("minor axis +4.00 mm"), std::string::npos) << *line;
    EXPECT_EQ(line->find("waiting"), std::string::npos) << *line;
    sim.Signal(SIGINT);
    EXPECT_EQ(sim.WaitExit(), 0);
}

// A flood of wrong-size datagrams gives at most a line a second, and the stop line counts them all.
TEST(SimProgram, AFloodOfWrongDatagramsIsCountedNotPrintedOneByOne) {
    const uint16_t port = FreeLoopbackPort();
    // A status line once a minute stays out of the way of the short run, so the lines counted
    // below are about the ignored datagrams.
    ChildProcess sim(PENDULUM_SIM_PATH,
                     {"--lockstep", "--status-every", "60", "--port", std::to_string(port)});
    ASSERT_TRUE(sim.WaitForLine("listening"));
    LoopbackPeer client;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 3000; ++i)
        client.SendTo(port, std::vector<uint8_t>{1, 2, 3});
    // The flood's own length sets how many lines are allowed: at one line a second, a flood of 0.2
    // s may give at most four by the limit below, against 3000 datagrams sent.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(sim.Stop(SIGTERM), 0);
    const std::string out = sim.Output();
    size_t lines = 0;
    for (size_t at = out.find("ignored"); at != std::string::npos; at = out.find("ignored", at + 1))
        ++lines;
    EXPECT_GE(lines, 2u) << out; // the first one at once, the stop line
    EXPECT_LE(static_cast<double>(lines), seconds + 4) << out;
    EXPECT_NE(out.find("ignored a 3-byte datagram (a command has"), std::string::npos) << out;
    // The number in front is not compared with 3000, because a full receive buffer may drop
    // datagrams of such a flood before the program reads them.
    EXPECT_NE(out.find(" other datagrams ignored"), std::string::npos) << out;
}

TEST(SimProgram, StopsByItselfAfterTheDuration) {
    // The quiet option has to silence the start and stop lines as well, since the output is
    // compared with nothing at all.
    ChildProcess p(PENDULUM_SIM_PATH,
                   {"--port", std::to_string(FreeLoopbackPort()), "--duration", "0.2", "--quiet"});
    EXPECT_EQ(p.WaitExit(), 0);
    EXPECT_EQ(p.Output(), "");
}

} // namespace
