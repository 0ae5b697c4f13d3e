// The suspension and the error budget in the report's analysis and summary, from a day of the console's
// records, and their options.
#include "report_options.h"
#include "report_summary.h"
#include "test_report_helpers.h"
#include "util/physics.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double Pi = std::numbers::pi;

double AxisDifference(double a, double b) {
    return std::remainder(a - b, 180.0);
}

// A day of the console's records (whole-degree phases and all) from a pendulum with an uneven suspension:
// the report's analysis names it in the summary, and the budget takes in the calibration, g and what the
// suspension leaves of its turn.
TEST(ReportSuspension, TheSummaryNamesTheSuspensionAndTheBudget) {
    using namespace reporttest;
    TempWorkDir dir;
    constexpr double DTT = 1e-5, Axis = 32.0, Period = 8.0;
    const double rate = physics::FoucaultRate_degPerHour(52.0);
    std::vector<std::string> records;
    Values v = Swing(0, 2300);
    // The plane turns by the Earth, the ellipse's Airy turn and the suspension's own turn.
    const double length = physics::LengthFromPeriod_m(Period, physics::Gravity);
    double b = 0.0, turned = 30.0;
    for (int64_t i = 0; i < 24 * 450; ++i) {
        v.Turned = turned;
        v.Angle = LoggedAngle(turned);
        v.Minor = b;
        records.push_back(RecordLine(Start + i * 8000, v));
        turned += (rate + physics::AiryRate_degPerHour(230.0, b, length, Period) +
                   physics::AnisotropyRate_degPerHour(DTT, 230.0, b, Period, turned, Axis)) *
                  Period / 3600.0;
        b += physics::AnisotropyMinorGrowth_mmPerHour(DTT, 230.0, Period, turned, Axis) * Period / 3600.0;
    }
    WriteLines("run.log", Join(Opening(Start), records));
    ParsedLogs logs = ReadLogs({"run.log"});
    AnalysisOptions options = Opts();
    options.AmplitudeErrorPct = 2.0;
    const RunReport r = AnalyseRun(logs, options);
    ASSERT_TRUE(r.Suspension.Significant());
    EXPECT_NEAR(r.Suspension.DTT, DTT, 0.1 * DTT);
    EXPECT_LT(std::fabs(AxisDifference(r.Suspension.AxisDeg, Axis)), 3.0);
    EXPECT_NEAR(r.Errors.Amplitude, 0.04 * std::fabs(r.Airy.Rate), 1e-12);
    EXPECT_NEAR(r.Errors.Gravity, 2 * report::GravitySpread / physics::Gravity * std::fabs(r.Airy.Rate),
                1e-12);
    // The estimate's own error is a fraction of the turn it takes out, and the budget's term.
    EXPECT_GT(r.Suspension.LeftInRateError, 0.0);
    EXPECT_LT(r.Suspension.LeftInRateError, 0.5 * std::fabs(r.Suspension.LeftInRate));
    EXPECT_EQ(r.Errors.Suspension, r.Suspension.LeftInRateError);
    // The Airy turn and the suspension's own turn wobble with 2 theta too: no fault of the sensors.
    EXPECT_FALSE(r.Wobble.Crosstalk() || r.Wobble.Nonlinearity()) << SensorsText(r.Wobble);
    EXPECT_EQ(r.Errors.Rate,
              r.Corrected.Rate - r.Suspension.LeftInRate - r.Errors.SensorsOut - r.Errors.FarEndOut);
    // What is left is the Earth's turn.
    EXPECT_NEAR(r.Errors.Rate, rate, 3 * r.Errors.Total);
    const std::string summary = FormatSummary(r);
    for (const std::string& row :
         {std::string("\nSuspension       an uneven suspension: dT/T = "),
          "\nBudget           " + BudgetText(r.Errors), "\nFinal            " + FinalText(r.Final),
          "\nLatitude         " + LatitudeText(*r.Final.Implied)})
        EXPECT_NE(summary.find(row), std::string::npos) << row << summary;
    std::printf("%s", summary.c_str());
}

// Quadratic drag closes the minor axis in twice the decay time, linear drag in the decay time: the law
// given with the options must reach the diagnosis, or the closing taken out is wrong and with it dT/T.
// A day of records at 52 degrees, the minor axis closed at the quadratic law's pace.
// A day of a flat-ish swing read through faulty Hall sensors: crosstalk turns the logged direction by
// K cos 2 theta, a non-linear response by terms in 4 theta. The report names the fault that is there,
// and the rate with its share taken out is the Earth's, where without it the rate misses by many of
// the share's errors. A flat swing, so that the minor axis's whole-degree phases play no part.
TEST(ReportSensors, TheWobbleIsNamedAndTakenOutOfTheRate) {
    using namespace reporttest;
    struct Case {
        double Crosstalk, Fourfold_deg; // K, and the 4 theta wobble's amplitude
        bool Named2, Named4;
    };
    for (const Case c : {Case{0.02, 0, true, false}, Case{0, 0.45, false, true}, Case{0, 0, false, false}}) {
        SCOPED_TRACE(c.Crosstalk);
        TempWorkDir dir;
        constexpr double Period = 8.0, Minor = 0.0;
        const double rate = physics::FoucaultRate_degPerHour(52.0);
        const double length = physics::LengthFromPeriod_m(Period, physics::Gravity);
        const double turn = rate + physics::AiryRate_degPerHour(230.0, Minor, length, Period);
        std::vector<std::string> records;
        Values v = Swing(0, 2300);
        v.Minor = Minor;
        for (int64_t i = 0; i < 24 * 450; ++i) {
            const double turned = 30.0 + turn * static_cast<double>(i) * Period / 3600.0;
            const double theta = turned * Pi / 180.0;
            v.Turned = turned;
            v.Angle = LoggedAngle(turned + c.Crosstalk * std::cos(2 * theta) * 180.0 / Pi +
                                  c.Fourfold_deg * std::sin(4 * theta));
            records.push_back(RecordLine(Start + i * 8000, v));
        }
        WriteLines("run.log", Join(Opening(Start), records));
        const RunReport r = AnalyseRun(ReadLogs({"run.log"}), Opts());
        const report::WobbleFit& f = r.Wobble;
        EXPECT_EQ(f.Crosstalk(), c.Named2) << SensorsText(f);
        EXPECT_EQ(f.Nonlinearity(), c.Named4) << SensorsText(f);
        if (c.Named2) {
            EXPECT_NEAR(f.A2, c.Crosstalk * 180.0 / Pi, 0.05 * c.Crosstalk * 180.0 / Pi);
        }
        if (c.Named4) {
            EXPECT_NEAR(f.A4, c.Fourfold_deg, 0.05 * c.Fourfold_deg);
        }
        EXPECT_NEAR(r.Errors.Rate, rate, 3 * r.Errors.Total);
        const std::string text = SensorsText(f);
        EXPECT_EQ(text.find("crosstalk") != std::string::npos, c.Named2) << text;
        EXPECT_EQ(text.find("non-linear") != std::string::npos, c.Named4) << text;
        if (f.Significant()) {
            EXPECT_NE(FormatSummary(r).find("the Hall sensors' wobble"), std::string::npos);
        }
        // Over 284 deg of turn the 2 theta wobble leaves a share in the slope, the 4 theta one hardly any.
        if (c.Named2) {
            EXPECT_GT(std::fabs(r.Corrected.Rate - rate), 10 * std::hypot(r.Errors.Stat, r.Errors.Sensors))
                << "the wobble left in";
            EXPECT_NEAR(r.Errors.Rate, rate, 3 * std::hypot(r.Errors.Stat, r.Errors.Sensors))
                << "the wobble taken out";
        }
    }
}

// A day whose ellipse closes from 8 mm, logged by a console whose far-end search stops a second late
// (Hall noise can make it stop well off the far end): the angle leads by (b/a) omega dt, a drift of
// 1.6 deg as the ellipse closes. The fit finds the lead, and the rate with its share taken out is the
// Earth's; left in, the rate misses by many errors. Noisy sensors scatter each record's minor axis by
// millimetres: the lead is fitted against the minor axis the Airy correction took, which the records'
// scatter would otherwise draw towards none.
TEST(ReportConsole, TheFarEndsLeadIsFittedAndTakenOut) {
    using namespace reporttest;
    for (const double scatter : {0.0, 3.0}) {
        SCOPED_TRACE(scatter);
        TempWorkDir dir;
        constexpr double Period = 8.0, Late = 1.0;
        const double rate = physics::FoucaultRate_degPerHour(52.0);
        const double length = physics::LengthFromPeriod_m(Period, physics::Gravity);
        const double lead = 2 * Pi / Period * Late * 180.0 / Pi; // deg per unit b/a
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0.0, scatter > 0 ? scatter : 1.0);
        std::vector<std::string> records;
        Values v = Swing(0, 2300);
        double turned = 30.0;
        for (int64_t i = 0; i < 24 * 450; ++i) {
            const double hours = static_cast<double>(i) * Period / 3600.0;
            const double b = 8.0 * std::exp(-hours / 4.0);
            v.Minor = b + (scatter > 0 ? noise(random) : 0.0);
            v.Turned = turned;
            v.Angle = LoggedAngle(turned + lead * b / 230.0);
            records.push_back(RecordLine(Start + i * 8000, v));
            turned += (rate + physics::AiryRate_degPerHour(230.0, b, length, Period)) * Period / 3600.0;
        }
        WriteLines("run.log", Join(Opening(Start), records));
        const RunReport r = AnalyseRun(ReadLogs({"run.log"}), Opts());
        ASSERT_TRUE(r.Wobble.Enough);
        // The minor axis from whole-degree phases scatters about the true one, which draws the fitted
        // lead towards none (a regressor with errors): 31 deg per unit b/a here. Fitted against each
        // record's scattered b, the noisy day's lead came out at 4 and its rate 0.04 deg/h off.
        EXPECT_NEAR(r.Wobble.LeadPerRatio, lead, 0.35 * lead);
        EXPECT_GT(r.Wobble.LeadPerRatio, 5 * r.Wobble.LeadPerRatioError);
        EXPECT_NEAR(r.Errors.Rate, rate, 3 * r.Errors.Total) << BudgetText(r.Errors);
        EXPECT_GT(std::fabs(r.Errors.Rate + r.Errors.FarEndOut - rate), 3 * r.Errors.Total)
            << "the lead left in";
        EXPECT_NE(BudgetText(r.Errors).find("the far end's lead"), std::string::npos);
    }
}

TEST(ReportSuspension, TheDragLawGivenIsTheOneTakenOut) {
    using namespace reporttest;
    TempWorkDir dir;
    constexpr double DTT = 1e-5, Axis = 32.0, Period = 8.0, Decay = 3600.0;
    const double Rate = physics::FoucaultRate_degPerHour(52.0);
    const double relaxHours = physics::MinorRelaxTime_s(Decay, true) / 3600.0;
    std::vector<std::string> records;
    Values v = Swing(0, 2300);
    double b = 0.0;
    for (int64_t i = 0; i < 24 * 450; ++i) {
        v.Turned = 30.0 + Rate * static_cast<double>(i) * Period / 3600.0;
        v.Angle = LoggedAngle(*v.Turned);
        v.Minor = b;
        records.push_back(RecordLine(Start + i * 8000, v));
        b +=
            (physics::AnisotropyMinorGrowth_mmPerHour(DTT, 230.0, Period, *v.Turned, Axis) - b / relaxHours) *
            Period / 3600.0;
    }
    WriteLines("run.log", Join(Opening(Start), records));
    const ParsedLogs logs = ReadLogs({"run.log"});
    AnalysisOptions options = Opts();
    options.DecayS = Decay;
    options.QuadraticDrag = true;
    const RunReport quadratic = AnalyseRun(logs, options);
    EXPECT_NEAR(quadratic.Suspension.RelaxHours, relaxHours, 1e-12);
    // Within its errors (the minor axis's noise here is the harmonics' whole-degree phases)...
    const report::SuspensionFit& q = quadratic.Suspension;
    ASSERT_TRUE(q.Significant());
    EXPECT_LT(std::fabs(q.DTT - DTT), 3 * q.DTTError) << q.DTT << " ± " << q.DTTError;
    EXPECT_LT(std::fabs(AxisDifference(q.AxisDeg, Axis)), 3 * q.AxisError)
        << q.AxisDeg << " ± " << q.AxisError;
    // ... where the same records taken as under linear drag give a suspension far outside its own.
    options.QuadraticDrag = false;
    const report::SuspensionFit l = AnalyseRun(logs, options).Suspension;
    EXPECT_GT(std::fabs(l.DTT - DTT), 5 * l.DTTError) << l.DTT << " ± " << l.DTTError;
    // A decay time known to 10 % widens the errors by what the fits at its ends differ by.
    options.QuadraticDrag = true;
    options.DecayErrorS = 360;
    const RunReport known = AnalyseRun(logs, options);
    const report::SuspensionFit& k = known.Suspension;
    EXPECT_GT(k.DTTDecayError, 0.0);
    EXPECT_NEAR(k.DTTError, std::hypot(q.DTTError, k.DTTDecayError), 1e-15);
    EXPECT_GT(k.LeftInRateError, q.LeftInRateError);
    EXPECT_NEAR(k.RelaxErrorHours, 0.2, 1e-9);
    EXPECT_NE(FormatSummary(known).find("drag closing the minor axis in 2.00 h \u00b1 0.20 h"),
              std::string::npos)
        << FormatSummary(known);
}

TEST(ReportSuspension, GravityAndAmplitudeErrorOptions) {
    const report::Options o =
        report::ParseArguments({"--gravity", "9.8128", "--amplitude-error=1.5", "a.log"});
    EXPECT_EQ(o.Analysis.Gravity, 9.8128);
    EXPECT_EQ(o.Analysis.AmplitudeErrorPct, 1.5);
    EXPECT_FALSE(report::ParseArguments({"a.log"}).Analysis.Gravity);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--gravity", "12", "a.log"}, {"--amplitude-error", "-1", "a.log"}, {"--gravity", "g", "a.log"}})
        EXPECT_THROW(report::ParseArguments(args), report::ReportError) << args[0] << " " << args[1];
    EXPECT_NE(report::UsageText().find("--amplitude-error PCT"), std::string::npos);
}

} // namespace
