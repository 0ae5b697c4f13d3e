// The report's stated errors against the simulator's truth on a few fixed runs of the pull study
// (bench/pull_study.cpp draws many): the real console against the simulator's model in lockstep, the
// report's analysis of its logs. Each run is chosen so that one term of the error budget matters in it;
// every pull the report states there must be within 3 (about 15 pulls: a normal one beyond 3 in 4 % of
// such sets, and a run once chosen stays fixed). Pulls that miss today are checked by the disabled twin
// of their case, to be turned on as the budget is mended.
#include "report_budget.h"
#include "report_summary.h"
#include "support/pull_study.h"
#include "util/averaging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using pull::Quantity;

struct Case {
    std::string Name;
    pull::RunParameters P;
    std::vector<Quantity> Present;     // pulls the report must state
    std::vector<Quantity> KnownMisses; // left to the disabled twin
    std::string Why;                   // why they miss today
    bool Crosstalk = false;            // the report must name the Hall sensors' crosstalk
    bool BeyondFirstOrder = false;     // and say that the first-order laws do not hold
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.Name;
}

// A driven ellipse of 4 mm at 52 degrees on a 25 m string, g told: the statistical error alone (the
// finite swing's share is small on a long string). Sixteen hours, so that the plane turns past the
// half turn that averages the minor axis's whole-degree phases.
pull::RunParameters Quiet() {
    pull::RunParameters p;
    p.Seed = 21;
    p.Hours = 16;
    p.Latitude_deg = 52;
    p.Gravity = pull::GravityAt(p.Latitude_deg);
    p.GravityGiven = true;
    p.Length_m = 25;
    p.Minor_mm = 4;
    return p;
}

// A flat swing on 10 m at 70 degrees, driven at the centre only, over a suspension with its long axis at
// 30 degrees: half a turn in 13 hours, fifteen hours run.
pull::RunParameters CentreDrivenSuspension(uint64_t seed, double dtt) {
    pull::RunParameters p = Quiet();
    p.Seed = seed;
    p.Hours = 15;
    p.Latitude_deg = 70;
    p.Gravity = pull::GravityAt(p.Latitude_deg);
    p.Length_m = 10;
    p.Minor_mm = 0;
    p.Drive = sim::DriveKind::Centre;
    p.DTT = dtt;
    p.Axis_deg = 30;
    return p;
}

std::vector<Case> Cases() {
    std::vector<Case> all;
    all.push_back({"Statistical", Quiet(), {Quantity::Rate, Quantity::Latitude}, {}, ""});

    // A 4 °/h Airy turn read through an amplitude 2.5 % high, where the report is told 1.5 % as its
    // 1 sigma. The ellipse runs clockwise, with the Earth: past half a turn in 13 hours.
    pull::RunParameters p = Quiet();
    p.Seed = 22;
    p.Hours = 13;
    p.Latitude_deg = 45;
    p.Gravity = pull::GravityAt(p.Latitude_deg);
    p.Length_m = 6;
    p.Minor_mm = -6;
    p.CalibrationPct = 1.5;
    p.CalibrationOff = 0.025;
    all.push_back({"AmplitudeCalibration", p, {Quantity::Rate, Quantity::Latitude}, {}, ""});

    // At 8 degrees g is 9.782: the logs' 9.81 makes the string 0.3 % long and a 3 °/h Airy turn 0.6 %
    // weak. The ellipse runs clockwise, so that the plane turns by 60 degrees. (A larger ellipse, whose
    // Airy turn would make g's term outweigh the minor axis's rounding, reads its amplitude high through
    // the rim coil: 4 % at 40 mm.)
    p = Quiet();
    p.Seed = 23;
    p.Hours = 12;
    p.Latitude_deg = 8;
    p.Gravity = pull::GravityAt(p.Latitude_deg);
    p.GravityGiven = false;
    p.Length_m = 6;
    p.Minor_mm = -5;
    all.push_back({"LocalGravity", p, {Quantity::Rate, Quantity::Latitude}, {}, ""});

    // A 3e-5 suspension driven at the centre only, at 70 degrees: half a turn in 13 hours, the minor
    // axis opened by the suspension, its own turn taken out of the budget's rate and kept as an error,
    // its axis fitted against an angle that lags the swing by the console's running average.
    p = CentreDrivenSuspension(24, 3e-5);
    all.push_back(
        {"UnevenSuspension", p, {Quantity::Rate, Quantity::Latitude, Quantity::DTT, Quantity::Axis}, {}, ""});

    // The same under quadratic drag, its decay time told 10 % long and known to 10 % / sqrt 3.
    p.Seed = 25;
    p.Drag = sim::DragKind::Quadratic;
    p.DecayGiven_s = 1.1 * p.Decay_s;
    all.push_back(
        {"QuadraticDrag", p, {Quantity::Rate, Quantity::Latitude, Quantity::DTT, Quantity::Axis}, {}, ""});

    // A flat swing on a 6 m string, where a finite swing's (a/L)^2 share of the rate would be 0.02 °/h:
    // the budget holds no such term, and the truth needs none.
    p = Quiet();
    p.Seed = 26;
    p.Hours = 8;
    p.Length_m = 6;
    p.Minor_mm = 0;
    all.push_back({"ShortString", p, {Quantity::Rate, Quantity::Latitude}, {}, ""});

    // Three days of a nearly flat swing on the 8 s pendulum: a statistical error small enough to show
    // the console's own errors (its minor axis's whole-degree phases through the Airy correction).
    p = Quiet();
    p.Seed = 28;
    p.Hours = 72;
    p.Length_m = 15.9;
    p.Minor_mm = 0.3;
    all.push_back({"ThreeQuietDays", p, {Quantity::Rate, Quantity::Latitude}, {}, ""});

    // A day of Hall sensors that see 2 % of each other's field: the angle wobbles by 1.15 deg with
    // twice the swing's direction, which the report names and takes out of the rate.
    p = Quiet();
    p.Seed = 29;
    p.Hours = 20;
    p.Length_m = 15.9;
    p.Minor_mm = 0;
    p.HallCrosstalk = 0.02;
    Case crosstalk{"Crosstalk", p, {Quantity::Rate, Quantity::Latitude}, {}, ""};
    crosstalk.Crosstalk = true;
    all.push_back(crosstalk);

    // A suspension of 1e-4 with drag that closes the ellipse only in three hours opens the swing to b/a
    // near a half: the report says that its first-order laws fail, and keeps the whole own turn as the
    // error.
    p = CentreDrivenSuspension(30, 1e-4);
    p.Decay_s = p.DecayGiven_s = 3 * 3600;
    Case beyond{"BeyondFirstOrder",
                p,
                {Quantity::Rate, Quantity::Latitude},
                {Quantity::Rate, Quantity::Latitude},
                "beyond the first-order laws the suspension goes undiagnosed and no stated error holds; "
                "the report says so instead"};
    beyond.BeyondFirstOrder = true;
    all.push_back(beyond);
    return all;
}

// The latitude's pull were one term of the budget left out: which terms the case needs.
std::string PullsWithout(const pull::RunResult& r) {
    const report::Budget& b = r.R.Errors;
    const double terms[] = {b.Stat, b.Amplitude, b.Gravity, b.Suspension, b.Sensors, b.Console};
    const char* names[] = {"stat", "amplitude", "g", "suspension", "sensors", "console"};
    std::string text = "latitude's pull without the budget's";
    for (size_t k = 0; k < std::size(terms); ++k) {
        double sys2 = 0;
        for (size_t j = 1; j < std::size(terms); ++j)
            sys2 += j == k ? 0.0 : terms[j] * terms[j];
        const auto l = report::ImpliedLatitude(b.Rate, k == 0 ? 0.0 : b.Stat, std::sqrt(sys2));
        char piece[64];
        std::snprintf(piece, sizeof piece, " %s %+.2f", names[k],
                      l ? (l->Degrees - r.P.Latitude_deg) / l->Error() : NAN);
        text += piece;
    }
    return text;
}

// Each case is run once, whichever of its tests asks first.
const pull::RunResult& Result(const Case& c) {
    static std::map<std::string, pull::RunResult> done;
    auto at = done.find(c.Name);
    if (at == done.end()) {
        pull::RunParameters p = c.P;
        p.Name = c.Name.substr(0, 5);
        at = done.emplace(c.Name, pull::MakeRun(p)).first;
        std::printf("%s%s\n%s\n", pull::TableHeader().c_str(), pull::TableLine(at->second).c_str(),
                    PullsWithout(at->second).c_str());
    }
    return at->second;
}

bool Contains(const std::vector<Quantity>& list, Quantity q) {
    return std::find(list.begin(), list.end(), q) != list.end();
}

void ExpectWithinThree(const pull::RunResult& r, Quantity q) {
    const pull::Pull& u = r.Pulls[static_cast<size_t>(q)];
    if (!u.Present)
        return;
    EXPECT_LE(std::fabs(u.Value()), 3.0) << pull::QuantityNames[static_cast<size_t>(q)] << ": measured "
                                         << u.Measured << ", truth " << u.Truth << ", error " << u.Error;
}

class PullStudyShort : public testing::TestWithParam<Case> {};

TEST_P(PullStudyShort, EveryStatedErrorHoldsItsTruthWithinThree) {
    const Case& c = GetParam();
    const pull::RunResult& r = Result(c);
    EXPECT_TRUE(r.ConsoleErrors.empty());
    // The truth adds up: the swing turned by the Earth, its ellipse's Airy turn and the suspension's law,
    // and by nothing of a size that the study could mistake for the report's error.
    // (Beyond the first-order laws the suspension's law is not the whole of it.)
    if (!c.BeyondFirstOrder) {
        EXPECT_NEAR(r.T.Turn - r.T.Earth - r.T.Airy, r.T.Suspension, 0.003);
    }
    for (const Quantity q : c.Present)
        EXPECT_TRUE(r.Pulls[static_cast<size_t>(q)].Present) << pull::QuantityNames[static_cast<size_t>(q)];
    for (size_t q = 0; q < pull::QuantityNames.size(); ++q)
        if (!Contains(c.KnownMisses, static_cast<Quantity>(q)))
            ExpectWithinThree(r, static_cast<Quantity>(q));
    // The faults that are there are named, and only those (in the same test: each run costs minutes).
    EXPECT_EQ(r.R.Wobble.Crosstalk(), c.Crosstalk) << report::SensorsText(r.R.Wobble);
    EXPECT_EQ(r.R.Errors.BeyondFirstOrder, c.BeyondFirstOrder);
    if (c.BeyondFirstOrder) {
        EXPECT_NE(report::FormatSummary(r.R).find("\nFirst order      do not hold"), std::string::npos);
    }
    // The logged angle runs behind the swing by the console's running average.
    if (c.Name == "ShortString") {
        EXPECT_NEAR(pull::LagPeriods(r), AngleLagPeriods, 0.3);
    }
}

// Fails today; each case says why.
TEST_P(PullStudyShort, DISABLED_TheErrorsThatMissTodayHoldTheirTruthWithinThree) {
    const Case& c = GetParam();
    if (c.KnownMisses.empty())
        GTEST_SKIP() << "no pull of this case misses today";
    const pull::RunResult& r = Result(c);
    SCOPED_TRACE(c.Why);
    for (const Quantity q : c.KnownMisses)
        ExpectWithinThree(r, q);
}

INSTANTIATE_TEST_SUITE_P(Runs, PullStudyShort, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.Name; });

} // namespace
