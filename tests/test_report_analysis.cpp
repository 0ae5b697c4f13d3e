// The report's run analysis: the rate across the boundary, windows, theory, Airy and the length.
#include "report_summary.h"
#include "test_report_helpers.h"

#include "util/physics.h"

namespace {

using namespace reporttest;

TEST(ReportRate, RecoversAKnownRateAcrossTheBoundary) {
    struct Case {
        double Rate;
        double StartDeg;
        double Latitude;
        std::string_view Sense;
    };
    // Northern hemisphere turns clockwise (the angle falls through -180 to 180), southern the other way.
    const Case cases[] = {{-11.85, -150.0, 51.98, "clockwise seen from above"},
                          {9.4, 160.0, -38.7, "counter-clockwise seen from above"}};
    for (const Case& c : cases) {
        TempWorkDir dir;
        WriteLines("run.log", Join(Opening(Start), TurningRecords(Start, 9000, 4487, c.StartDeg, c.Rate)));
        const Analysed a = AnalyseKeep({"run.log"}, 6.0, c.Latitude);
        const RunReport& r = a.R;
        const SeriesView& s = a.Series;
        ASSERT_EQ(s.size(), 9000u);
        // The logged angles do cross the boundary, and the unwrapped ones never jump.
        bool crossed = false;
        for (size_t i = 1; i < s.size(); ++i) {
            EXPECT_LT(std::abs(s[i].Degrees() - s[i - 1].Degrees()), 2.0) << i;
            crossed = crossed || std::abs(s[i].Angle - s[i - 1].Angle) > 300;
        }
        EXPECT_TRUE(crossed);
        // A swing flat in the hall is open in the frame that turns with its plane: seen from that frame
        // the bob runs against the turn, b = -turn a / (2 omega), and Airy turns it the bob's way,
        // (3/8) omega a b / L^2, worked here apart from the report's formulas. A clockwise turn
        // (north) gives a counter-clockwise ellipse and a positive Airy share: +0.00134 deg/h.
        constexpr double Pi = std::numbers::pi;
        const double omega = 2 * Pi / 4.487, turn = c.Rate * Pi / 180 / 3600;
        const double length = physics::Gravity / (omega * omega); // 5.0029 m
        const double frameAiry =
            3.0 / 8.0 * omega * 0.123 * (-turn * 0.123 / (2 * omega)) / (length * length) * 180 / Pi * 3600;
        EXPECT_EQ(frameAiry > 0, c.Rate < 0);
        EXPECT_NEAR(r.Airy.Rate, frameAiry, 0.01 * std::fabs(frameAiry));
        EXPECT_NEAR(r.Corrected.Rate, r.Fit.Rate - frameAiry, 1e-4);
        EXPECT_GT(r.Fit.StdError, 0.0);
        EXPECT_LT(r.Fit.StdError, 0.01);
        EXPECT_NEAR(r.Fit.Rate, c.Rate, 3 * r.Fit.StdError);
        EXPECT_EQ(SenseText(r.Fit.Rate), c.Sense);
        ASSERT_TRUE(r.Final.Theory && r.Final.Ratio);
        EXPECT_NEAR(*r.Final.Theory, CrossCheckFoucaultRate(c.Latitude), 1e-9);
        EXPECT_NEAR(*r.Final.Ratio, 1.0, 0.01);
        // 11.2 h of records leave 6 h windows, each near the true rate.
        ASSERT_FALSE(r.Windows.empty());
        for (const WindowRate& w : r.Windows)
            EXPECT_NEAR(w.Rate, c.Rate, 0.05);
        const std::string summary = FormatSummary(r);
        for (const std::string& part :
             {fmt::format("Rate             {:.3f} deg/h (measured)", r.Fit.Rate),
              std::string("Ratio            "), std::string("Sense            ") + std::string(c.Sense),
              std::string("Window min       "), std::string("Window max       "),
              std::string("Missing periods  0 records in 0 gaps")})
            EXPECT_NE(summary.find(part), std::string::npos) << part << "\n" << summary;
    }
}

TEST(ReportRate, WindowsNeedAFullWindowAndTheoryNeedsALatitude) {
    TempWorkDir dir;
    WriteLines("short.log", TurningRecords(Start, 200, 4487, 10, -11.85));
    const RunReport r = Analyse({"short.log"});
    EXPECT_TRUE(r.Windows.empty());
    EXPECT_FALSE(r.Final.Theory);
    const std::string summary = FormatSummary(r);
    EXPECT_NE(summary.find("n/a (no 6 h window in this run)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Theory           n/a (no --latitude given)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Latitude         "), std::string::npos) << summary;
    // A shorter window fits in the same run.
    EXPECT_FALSE(Analyse({"short.log"}, 0.1).Windows.empty());
}

TEST(ReportAiry, RateFromTheAxesLengthAndPeriod) {
    struct Case {
        double A, B, Length, Period;
        double Expected; // deg/h, worked out by hand
    };
    const double tenMetres = physics::PeriodFromLength_s(10);
    const Case cases[] = {
        {100, 2, 10, tenMetres, 0.1532219},   // counter-clockwise bob: the ellipse turns counter-clockwise
        {100, -2, 10, tenMetres, -0.1532219}, // clockwise bob, clockwise turn
        {230, 3, 20.141, 9.003, 0.0918197},   {123, 4, 5.002895, 4.487, 2.1291315}, {230, 0, 20, 9, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(physics::AiryRate_degPerHour(c.A, c.B, c.Length, c.Period), c.Expected, 1e-6)
            << c.A << " " << c.B;
    EXPECT_NEAR(physics::LengthFromPeriod_m(tenMetres), 10.0, 1e-9);
}

TEST(ReportAiry, MinorAxisFromTheHarmonicsAtAnyOrientation) {
    struct Case {
        double A, B, AngleDeg; // mm, mm (positive: counter-clockwise), major axis ccw from east
    };
    const Case cases[] = {{230, 10, 30},   {230, -10, 30}, {230, 10, 0}, {230, 10, 90},   {230, -4, 135},
                          {230, 0.3, -60}, {123, 4, 179},  {230, 0, 45}, {1000, 25, -100}};
    for (const Case& c : cases) {
        const double u = c.AngleDeg * std::numbers::pi / 180;
        const double xc = c.A * std::cos(u), xs = -c.B * std::sin(u), yc = c.A * std::sin(u),
                     ys = c.B * std::cos(u);
        // Any unit of the harmonics: only their ratios count.
        const auto exact = physics::MinorFromHarmonics_mm(std::hypot(xc, xs) * 7, std::hypot(yc, ys) * 7,
                                                          std::atan2(xs, xc) * 180 / std::numbers::pi,
                                                          std::atan2(ys, yc) * 180 / std::numbers::pi, c.A);
        ASSERT_TRUE(exact);
        EXPECT_NEAR(*exact, c.B, 1e-9) << c.A << " " << c.B << " " << c.AngleDeg;
        // As logged: whole degrees of phase are worth up to a/115 of b.
        const auto h = Harmonics(c.A, c.B, c.AngleDeg);
        const auto logged =
            physics::MinorFromHarmonics_mm(static_cast<double>(h[0]), static_cast<double>(h[1]),
                                           static_cast<double>(h[2]), static_cast<double>(h[3]), c.A);
        ASSERT_TRUE(logged);
        EXPECT_NEAR(*logged, c.B, c.A / 115) << c.A << " " << c.B << " " << c.AngleDeg;
    }
    // A record the console wrote against the simulator with a +10 mm (counter-clockwise) ellipse.
    EXPECT_NEAR(physics::MinorFromHarmonics_mm(1992, 1150, -94, -88, 230).value(), 10.4, 0.05);
    EXPECT_NEAR(physics::MinorFromHarmonics_mm(1992, 1150, -88, -94, 230).value(), -10.4, 0.05);
    EXPECT_EQ(physics::MinorFromHarmonics_mm(1992, 1150, 3, -177, 230).value(), 0.0); // flat: exactly no turn
    EXPECT_FALSE(physics::MinorFromHarmonics_mm(0, 0, 0, 0, 230));
    EXPECT_FALSE(physics::MinorFromHarmonics_mm(1992, 1150, -94, -88, 0));
}

TEST(ReportAiry, CorrectedRateMatchesTheEarthAndImpliesTheLatitude) {
    struct Case {
        double Latitude;
        int64_t Short;                // mm, positive: the bob runs counter-clockwise
        std::optional<double> Length; // else from the 4.487 s record interval: 5.0029 m
        double Airy;                  // deg/h, worked out by hand
        bool ShortFarOff = false;     // for two hours the logged Short is 50 to 250 mm on most records
        bool NoHarmonics = false;     // no record has its phases: the logged Short stands in
    };
    const Case cases[] = {
        {52.0, 4, {}, 2.1291315},
        {52.0, -4, {}, -2.1291315},
        {-38.7, 6, 5.0, 3.1973969},
        {52.0, 4, {}, 2.1291315, true},
        {52.0, -4, {}, -2.1291315, false, true},
    };
    for (const Case& c : cases) {
        TempWorkDir dir;
        const double theory = physics::FoucaultRate_degPerHour(c.Latitude);
        // The logged minor axis is the hall's: the turning plane's is wider by the frame's share.
        const double airy = c.Airy * (1 + physics::TurningFrameMinor_mm(123, theory + c.Airy, 4.487) /
                                              static_cast<double>(c.Short));
        std::vector<std::string> records =
            TurningRecords(Start, 9000, 4487, 20, theory + airy, {}, Swing(c.Short));
        if (c.ShortFarOff)
            for (size_t i = 3000; i < 4600; ++i)
                if (i % 5 != 0)
                    records[i] = WithColumn(Column::Short, std::to_string(50 + i % 201), records[i]);
        if (c.NoHarmonics)
            for (std::string& r : records)
                r = WithColumn(Column::AnglX, "nan", r);
        WriteLines("run.log", Join(Opening(Start), records));
        const RunReport free = Analyse({"run.log"}, 6.0, {}, c.Length);
        // Whole-degree phases leave the minor axis, and so the Airy rate, good to a few parts in a thousand.
        EXPECT_NEAR(free.Airy.Rate, airy, 0.005 * std::fabs(airy)) << c.Short;
        EXPECT_NEAR(free.Fit.Rate, theory + airy, 3 * free.Fit.StdError + 1e-3);
        EXPECT_NEAR(free.Corrected.Rate, theory, 3 * free.Corrected.StdError + 1e-3);
        ASSERT_TRUE(free.Final.Implied);
        EXPECT_GT(free.Final.Implied->Error(), 0.0);
        EXPECT_LT(free.Final.Implied->Stat, 0.5);
        EXPECT_NEAR(free.Final.Implied->Degrees, c.Latitude, 3 * free.Final.Implied->Error() + 0.01);
        for (const WindowRate& w : free.Windows) {
            EXPECT_NEAR(w.Airy, airy, 0.01 * std::fabs(airy));
            EXPECT_NEAR(w.Corrected, w.Rate - w.Airy, 0.02 * std::fabs(airy));
        }
        const std::string summary = FormatSummary(free);
        EXPECT_NE(summary.find(fmt::format("Airy             {:+.3f} \u00b1", free.Airy.Rate)),
                  std::string::npos)
            << summary;
        EXPECT_NE(summary.find("Latitude         " + LatitudeText(*free.Final.Implied)), std::string::npos)
            << summary;

        const RunReport given = Analyse({"run.log"}, 6.0, c.Latitude, c.Length);
        ASSERT_TRUE(given.Final.Ratio);
        EXPECT_NEAR(*given.Final.Ratio, 1.0, 0.01);
        EXPECT_TRUE(given.Final.Implied); // the page shows both
    }
    // A corrected rate beyond the Earth's implies no latitude; at the rate of a pole, 90 degrees.
    EXPECT_FALSE(ImpliedLatitude(-16.0, 0.1));
    EXPECT_NEAR(ImpliedLatitude(-physics::EarthRate_degPerHour, 0.0)->Degrees, 90.0, 1e-9);
    EXPECT_NEAR(ImpliedLatitude(0.0, physics::EarthRate_degPerHour / 100)->Error(), 0.573,
                1e-3); // asin(0.01) in degrees
}

TEST(ReportAiry, LengthFollowsTheMeanIntervalOfStampsOnTicks) {
    // Records come on the console's 100 ms ticks: a period of 8.03 s gives intervals of 8.0 and
    // 8.1 s, whose median would be 8.0 s; a gap and its missing records do not count.
    TempWorkDir dir;
    std::vector<std::string> lines = Opening(Start);
    for (int64_t i = 0; i < 2000; ++i)
        if (i < 900 || i > 960)
            lines.push_back(RecordLine(Start + (i * 8030 + 50) / 100 * 100, Swing(0)));
    WriteLines("ticks.log", lines);
    const RunReport r = Analyse({"ticks.log"});
    EXPECT_EQ(r.Gaps.MedianIntervalMs, 8000);
    EXPECT_NEAR(r.PeriodS, 8.03, 0.001);
    EXPECT_NEAR(r.LengthM, physics::LengthFromPeriod_m(8.03), 0.01);
    EXPECT_EQ(Analyse({"ticks.log"}, 6.0, {}, 21.5).LengthM, 21.5);
}

} // namespace
