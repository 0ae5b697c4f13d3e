/*
 * Checks the Hall sensor analysis by feeding it hand-made readings and comparing its state, result
 * flags and list of compass marks with values worked out by hand. Most tests go through the
 * fixture's Sample, which fills the input and calls ProcessHallData; two call AddHallData directly
 * to test the period analysis alone. The calculation state carries over from one sample to the
 * next, so the order of samples within a test is part of the test. Table-driven tests call Fresh
 * before a case that must not inherit anything.
 */
#include "analysis/u_calc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <ostream>
#include <tuple>
#include <vector>

// Kind by kind, positions to 1e-12 of their size (NaN matching NaN), so that whole lists compare and
// print (found through the mark's namespace).
static bool operator==(const CompassMark& a, const CompassMark& b) {
    // The tolerance is absolute (1e-12) for values up to 1 and relative above that. NaN needs its
    // own test because it never equals itself, and the non-finite cases below expect NaN
    // positions.
    const auto same = [](double x, double y) {
        return (std::isnan(x) && std::isnan(y)) ||
               std::abs(x - y) <= 1e-12 * std::max({1.0, std::abs(x), std::abs(y)});
    };
    return a.What == b.What && same(a.PosEW, b.PosEW) && same(a.PosNS, b.PosNS) && same(a.Angle, b.Angle);
}

static void PrintTo(const CompassMark& m, std::ostream* os) {
    // Indexed by the value of What, so the names must stay in the order of the enumerators in
    // CompassMark::Kind.
    static constexpr const char* names[] = {
        "InitCompass",     "Redraw",          "EraseBlip",     "Blip",
        "AnalysedBlip",    "RimPass",         "FarthestPoint", "MinorAxisSample",
        "TurnedMinorAxis", "PrecessionAngle", "SensorNorth",   "SensorSouth",
        "SensorEast",      "SensorWest"};
    *os << names[static_cast<int>(m.What)] << "(EW " << m.PosEW << ", NS " << m.PosNS << ", angle " << m.Angle
        << ')';
}

namespace {

using Kind = CompassMark::Kind;
using MarkList = std::vector<CompassMark>;

// Braced readings are given in the order north, south, east, west.
struct Sensors {
    uint8_t N, S, E, W;
};
// Equal readings in a pair cancel out, which puts the position at 0, 0.
constexpr Sensors Centre{100, 100, 100, 100};
constexpr Sensors NorthEast{120, 80, 130, 70}; // 0.2 north, 0.3 east

// East-west comes first here, while Sensors starts with the north-south pair; swapping them would
// turn an expected mark by a quarter.
CompassMark At(Kind what, double ew, double ns) {
    return {what, ew, ns, 0};
}
CompassMark Blip(double ew, double ns) {
    return At(Kind::Blip, ew, ns);
}
CompassMark Analysed(double ew, double ns) {
    return At(Kind::AnalysedBlip, ew, ns);
}
CompassMark Erase(double ew, double ns) {
    return At(Kind::EraseBlip, ew, ns);
}
CompassMark AngleMarker(double degrees) {
    return {Kind::PrecessionAngle, 0, 0, degrees};
}
constexpr CompassMark Redraw{Kind::Redraw};
constexpr CompassMark InitCompass{Kind::InitCompass};

// Copies just the first MarkCount entries, so whatever lies behind them in the result's storage
// doesn't enter a comparison.
MarkList Marks(const HallResult& r) {
    return {r.Marks.begin(), r.Marks.begin() + r.MarkCount};
}

// Holds the state, input and settings that successive Sample calls share. The framework builds a
// new fixture for each test, so nothing leaks between tests, but within one test the period and
// ellipse analysis continue from call to call.
class CalcTest : public ::testing::Test {
protected:
    // Baseline settings; a test changes only the fields it is about. Expected numbers below depend
    // on them, such as the factor 0.1 and the 230 mm set point.
    static constexpr HallSettings Design{.HallZeroAverageFactor = 0.1,
                                         .Persistence = true,
                                         .AutoZeroHallData = true,
                                         .SetPoint_Amplitude_mm = 230};

    // Puts the fixture back to its starting state between the cases of a table; without it the
    // averages and the half-swing memory of one case would shift the next.
    void Fresh() {
        calc = {};
        in = {};
        settings = Design;
    }

    // One report's Hall data through the analysis; rim latches and counter stay as set in `in`.
    HallResult Sample(Sensors s, bool halfSwing = false, bool seenCenter = false) {
        in.AdcHallNorth = s.N;
        in.AdcHallSouth = s.S;
        in.AdcHallEast = s.E;
        in.AdcHallWest = s.W;
        in.HalfSwing = halfSwing;
        in.SeenCenter = seenCenter;
        return ProcessHallData(calc, in, settings);
    }

    // Carries the analysis from sample to sample; tests also write to it directly to start from a
    // state that would take many samples to reach.
    CalcState calc;
    // The rim latches set here stay set, since Sample writes only the readings and the two swing
    // flags.
    HallSample in;
    HallSettings settings = Design;
};

// The position is the difference of a pair over its sum: 200 and 100 give 100/300 = 1/3, and 5 and
// 255 give -250/260. North and east are positive. Dividing by the sum keeps the result between -1
// and 1.
TEST_F(CalcTest, PositionFromTheFourSensors) {
    struct Case {
        Sensors s;
        double posNS, posEW;
    };
    const Case cases[] = {
        {{200, 100, 120, 120}, 1.0 / 3, 0},    {{255, 0, 100, 100}, 1, 0},
        {{100, 200, 90, 110}, -1.0 / 3, -0.1}, {{5, 255, 85, 0}, -250.0 / 260, 1},
        {{101, 99, 100, 100}, 0.01, 0},
    };
    for (const auto& c : cases) {
        Fresh();
        const HallResult r = Sample(c.s);
        SCOPED_TRACE(testing::Message() << c.posNS << ' ' << c.posEW);
        EXPECT_TRUE(r.PositionChanged);
        EXPECT_DOUBLE_EQ(calc.PosNS, c.posNS);
        EXPECT_DOUBLE_EQ(calc.PosEW, c.posEW);
        EXPECT_EQ(Marks(r), MarkList{Blip(c.posEW, c.posNS)});
        // The previous position is already updated when the call returns, ready for the next
        // sample.
        EXPECT_EQ(calc.PrevPosNS, calc.PosNS);
        EXPECT_EQ(calc.PrevPosEW, calc.PosEW);
        EXPECT_EQ(calc.Points, 1);
        // One sample in the clear half ends no period and touches no ellipse step, so none of
        // these flags may be set.
        EXPECT_FALSE(r.ZeroCorrected || r.FoundFarest || r.MinorAxisSampled || r.RecordDue);
    }
}

// The kind of blip follows the half-swing flag: set gives AnalysedBlip, clear gives a plain Blip
// at the same place.
TEST_F(CalcTest, AnalysedHalfIsAqua) {
    // This half's ellipse steps are already done, so the blip is the only mark.
    calc.FoundFarest = calc.HaveFirst = true;
    EXPECT_EQ(Marks(Sample({200, 100, 120, 120}, true)), MarkList{Analysed(0, 1.0 / 3)});
    EXPECT_EQ(Marks(Sample({200, 100, 120, 120}, false)), MarkList{Blip(0, 1.0 / 3)});
}

// With both sensors of a pair at 0 there is no sum to divide by, so the old position stands in for
// a new one. The first sample has raw value 1 and becomes 1 - 0.25 = 0.75.
TEST_F(CalcTest, PairSummingToZeroKeepsItsCorrectedValue) {
    calc.AvZeroCorrectionNS = 0.25;
    Sample({255, 0, 0, 0});
    EXPECT_DOUBLE_EQ(calc.PosNS, 0.75);
    EXPECT_DOUBLE_EQ(calc.PosEW, 0.0);
    const HallResult r = Sample({0, 0, 0, 0});
    // The kept 0.75 is taken as the raw value and corrected once more.
    EXPECT_TRUE(r.PositionChanged);
    // The sum collects values before correction: 1 from the first sample and 0.75 from the second.
    EXPECT_DOUBLE_EQ(calc.SumPosNS, 1.75);
    // 0.75 - 0.25: a pair that stays at zero would drift by the correction with each further
    // sample.
    EXPECT_DOUBLE_EQ(calc.PosNS, 0.5);
    EXPECT_EQ(Marks(r), MarkList{Blip(0, 0.5)});
}

// East and north plot reading minus 85, west and south 85 minus reading, so that a higher count
// moves each box outward. In the last case west 255 gives 85 - 255 = -170 and south 0 gives 85 - 0
// = 85, across the centre.
TEST_F(CalcTest, CalZeroBoxes) {
    // Counts above the reference reading 85, each along its sensor's own direction.
    struct Case {
        Sensors s;
        int32_t east, west, north, south;
    };
    const Case cases[] = {
        {{85, 85, 85, 85}, 0, 0, 0, 0},   {{85, 85, 90, 85}, 5, 0, 0, 0},
        {{85, 85, 80, 85}, -5, 0, 0, 0},  {{85, 85, 85, 90}, 0, -5, 0, 0},
        {{90, 85, 85, 85}, 0, 0, 5, 0},   {{85, 90, 85, 85}, 0, 0, 0, -5},
        {{85, 95, 85, 85}, 0, 0, 0, -10}, {{255, 0, 0, 255}, -85, -170, 170, 85},
    };
    for (const auto& c : cases) {
        Fresh();
        settings.CalibrateHallSensors = true;
        // Rim latches, rim plotting and both swing flags are switched on so that the checks below
        // prove that calibration bypasses them, not merely that there was nothing to do.
        in.SeenRim_1 = in.SeenRim_2 = true;
        settings.PlotRim_1 = settings.PlotRim_2 = true;
        const HallResult r = Sample(c.s, true, true);
        SCOPED_TRACE(testing::Message()
                     << int{c.s.N} << ' ' << int{c.s.S} << ' ' << int{c.s.E} << ' ' << int{c.s.W});
        EXPECT_EQ(Marks(r), (MarkList{At(Kind::SensorEast, c.east, 0), At(Kind::SensorWest, c.west, 0),
                                      At(Kind::SensorNorth, 0, c.north), At(Kind::SensorSouth, 0, c.south)}));
        // Nothing else of the analysis runs, and the rim latches stay for later.
        EXPECT_EQ(calc.Points, 0);
        EXPECT_EQ(calc.PosNS, 0.0);
        EXPECT_FALSE(calc.PrevHalfSwing || calc.HaveFirst);
        EXPECT_FALSE(r.PositionChanged || r.ZeroCorrected || r.FoundFarest || r.MinorAxisSampled ||
                     r.RecordDue || r.ClearSeenRims);
    }
}

// Calibration always plots the four boxes; without persistence an InitCompass mark must come
// before them, since clearing afterwards would wipe the boxes just drawn.
TEST_F(CalcTest, CalZeroReinitialisesOnlyWithoutPersistence) {
    for (const bool persistence : {false, true}) {
        Fresh();
        settings.Persistence = persistence;
        settings.CalibrateHallSensors = true;
        MarkList expected{At(Kind::SensorEast, 0, 0), At(Kind::SensorWest, 0, 0), At(Kind::SensorNorth, 0, 0),
                          At(Kind::SensorSouth, 0, 0)};
        if (!persistence)
            expected.insert(expected.begin(), InitCompass);
        EXPECT_EQ(Marks(Sample({85, 85, 85, 85})), expected) << "persistence " << persistence;
    }
}

// The order matters: the old blip is erased, the compass redrawn over the gap, and only then the
// new blip drawn. The erase uses the position of the sample before, which is 0, 0 for the very
// first.
TEST_F(CalcTest, WithoutPersistenceThePreviousBlipIsErased) {
    settings.Persistence = false;
    EXPECT_EQ(Marks(Sample(NorthEast)), (MarkList{Erase(0, 0), Redraw, Blip(0.3, 0.2)}));
    EXPECT_EQ(Marks(Sample({200, 100, 120, 120})), (MarkList{Erase(0.3, 0.2), Redraw, Blip(0, 1.0 / 3)}));
    EXPECT_EQ(Marks(Sample(Centre)), (MarkList{Erase(0, 1.0 / 3), Redraw, Blip(0, 0)}));
}

// A circle needs a latch and the plot setting of the same number: rim 1 seen with only rim 2
// plotted gives none, and both pairs together give two at the same place.
TEST_F(CalcTest, RimIndicators) {
    struct Case {
        bool plot1, seen1, plot2, seen2, hallOnly;
        int circles;
    };
    const Case cases[] = {
        {true, true, false, false, false, 1}, {false, true, true, false, false, 0},
        {false, false, true, true, false, 1}, {true, false, false, true, false, 0},
        {true, true, true, true, false, 2},   {true, true, true, true, true, 0},
    };
    for (const auto& c : cases) {
        Fresh();
        settings.PlotRim_1 = c.plot1;
        settings.PlotRim_2 = c.plot2;
        settings.HallOnly = c.hallOnly;
        in.SeenRim_1 = c.seen1;
        in.SeenRim_2 = c.seen2;
        const HallResult r = Sample(NorthEast);
        SCOPED_TRACE(testing::Message() << c.plot1 << c.seen1 << c.plot2 << c.seen2 << c.hallOnly);
        MarkList expected{Blip(0.3, 0.2)};
        // Inserts that many copies of the mark behind the blip; a count of 0 adds nothing.
        expected.insert(expected.end(), static_cast<size_t>(c.circles), At(Kind::RimPass, 0.3, 0.2));
        EXPECT_EQ(Marks(r), expected);
        // The latches are used here, except in the Hall-only mode.
        EXPECT_EQ(r.ClearSeenRims, !c.hallOnly);
    }
}

// The swing flags passed here would normally start an ellipse search and call for a record, so the
// untouched state shows that HallOnly suppresses both. The blip is of the plain kind although the
// half is set.
TEST_F(CalcTest, HallOnlyPlotsWhiteAndSkipsTheEllipse) {
    settings.HallOnly = true;
    const HallResult r = Sample(NorthEast, true, true);
    EXPECT_EQ(Marks(r), MarkList{Blip(0.3, 0.2)});
    EXPECT_FALSE(calc.HaveFirst || calc.FoundFarest);
    EXPECT_EQ(calc.PrevDistanceSquared, 0.0);
    EXPECT_FALSE(r.FoundFarest || r.MinorAxisSampled || r.RecordDue || r.ClearSeenRims);
    // The period analysis still runs.
    EXPECT_TRUE(r.PositionChanged);
    EXPECT_EQ(calc.Points, 1);
    // Remembered so that a following clear sample is recognised as the end of the period.
    EXPECT_TRUE(calc.PrevHalfSwing);
}

// A period ends when the half-swing flag goes from set to clear, and the sample that clears it
// still counts. The correction becomes (1 - factor) * old + factor * mean. With mean 1.1/3, factor
// 0.5 and old value 0.1 that is 0.05 + 0.1833 = 0.2333.
TEST_F(CalcTest, ZeroCorrectionAtPeriodEnd) {
    // Raw north positions 0.2, 0.4, 0.5 over one period (clear, set, clear).
    constexpr double mean = (0.2 + 0.4 + 0.5) / 3;
    struct Case {
        bool autoZero;
        double factor, start, correction;
    };
    // Factor 1 takes the new mean outright and factor 0 keeps the old correction. The first case
    // has AutoZeroHallData off: the correction is still averaged, just not applied.
    const Case cases[] = {
        {false, 0.1, 0.0, 0.1 * mean},
        {true, 1, 0.0, mean},
        {true, 0, 0.05, 0.05},
        {true, 0.5, 0.1, 0.5 * 0.1 + 0.5 * mean},
    };
    for (const auto& c : cases) {
        Fresh();
        SCOPED_TRACE(c.factor);
        settings.AutoZeroHallData = c.autoZero;
        calc.AvZeroCorrectionNS = c.start;
        // Only the factor given with the sample that ends the period counts.
        settings.HallZeroAverageFactor = 0.9;
        EXPECT_FALSE(Sample({120, 80, 100, 100}).ZeroCorrected);
        EXPECT_FALSE(Sample({140, 60, 100, 100}, true).ZeroCorrected);
        EXPECT_EQ(calc.Points, 2);
        // The state takes over the factor only at the end of a period, so the 0.9 in the settings
        // has left no trace yet.
        EXPECT_EQ(calc.HallZeroAverageFactor, 0.0);
        settings.HallZeroAverageFactor = c.factor;
        EXPECT_TRUE(Sample({150, 50, 100, 100}).ZeroCorrected);
        EXPECT_EQ(calc.Points, 0);
        EXPECT_EQ(calc.SumPosNS, 0.0);
        EXPECT_DOUBLE_EQ(calc.HallZeroAverageFactor, c.factor);
        EXPECT_NEAR(calc.AvZeroCorrectionNS, c.correction, 1e-15);
        EXPECT_EQ(calc.AvZeroCorrectionEW, 0.0);
        // Set back to 0.9 to show that the next sample uses the correction already stored and
        // doesn't compute it anew.
        settings.HallZeroAverageFactor = 0.9;
        const HallResult next = Sample({120, 80, 100, 100});
        EXPECT_FALSE(next.ZeroCorrected);
        // With automatic zeroing the new correction applies from the sample after the period's
        // end: 0.2 - 0.2333 = -0.0333 in the last case.
        EXPECT_NEAR(calc.PosNS, c.autoZero ? 0.2 - c.correction : 0.2, 1e-15);
    }
}

// In the set half the counter starts over, so the last count of the clear half is added to it:
// 30000 and then 41 make 30041. The base stays at the clear half's count; the 5 and 7 of the set
// samples in between are not added up.
TEST_F(CalcTest, PhasePositionCountsContinueIntoTheSetHalf) {
    // Only the probed sample moves, so the period's phase is that sample's angle.
    struct Step {
        double x;
        int32_t counter;
        bool half;
    };
    struct Case {
        std::vector<Step> steps;
        uint16_t counts;
    };
    // The sum wraps like a 16-bit counter: 60000 + 10000 = 70000, less 65536, is 4464.
    const Case cases[] = {
        {{{0, 20000, false}, {1, 0, true}, {0, 0, false}}, 20000},
        {{{0, 60000, false}, {1, 10000, true}, {0, 0, false}}, 4464}, // modulo 65536
        {{{0, 0, true}, {1, 12345, false}}, 12345},                   // clear: taken unchanged
        {{{0, 30000, false}, {0, 5, true}, {0, 7, true}, {1, 41, true}, {0, 0, false}}, 30041},
    };
    for (const auto& c : cases) {
        Fresh();
        SCOPED_TRACE(c.counts);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // Only the last step of a sequence takes the flag from set to clear, so only that one
            // may report the end of a period.
            EXPECT_EQ(AddHallData(calc, s.x, 0, s.counter, s.half, 0.1), i + 1 == c.steps.size());
        }
        const auto angle = static_cast<double>(c.counts / 41293.0 * 2.0 * std::numbers::pi_v<long double>);
        // 41293 counts make a full turn. The remainder brings the expected angle into -pi to pi:
        // 30041 counts are 4.571 rad, which is compared as -1.712.
        EXPECT_NEAR(calc.AngleX, std::remainder(angle, 2 * std::numbers::pi), 1e-12);
        // The one sample with x = 1 is averaged over the whole period, so three steps give 1/3 and
        // five give 1/5.
        EXPECT_DOUBLE_EQ(calc.AmplitudeX, 1.0 / static_cast<double>(c.steps.size()));
        EXPECT_EQ(calc.AmplitudeY, 0.0);
        EXPECT_EQ(calc.Points, 0);
        EXPECT_EQ(calc.SumCosX, 0.0);
    }
}

// Feeds a cosine of 0.1 on X and a sine of 0.2 on Y. Averaging over a whole period yields half of
// each amplitude, 0.05 and 0.1, with angles 0 and pi/2.
TEST_F(CalcTest, FirstHarmonicOfOnePeriod) {
    // 400 samples spread over one period: 200 clear, 199 set (counting on), one clear that ends it.
    const auto counterAt = [](int i) { return static_cast<int32_t>(std::lround(i * 41293.0 / 400)); };
    const auto angleAt = [&](int i) { return counterAt(i) / 41293.0 * 2 * std::numbers::pi; };
    for (int i = 1; i <= 400; ++i) {
        const bool half = i > 200 && i < 400;
        // Imitates a counter that restarts at the half swing: sample 201 counts from sample 200,
        // and sample 400 wraps to 0. The analysis must join the halves again or the phases would
        // be wrong.
        const int32_t counter = half ? counterAt(i) - counterAt(200) : counterAt(i) % 41293;
        const bool ended =
            AddHallData(calc, 0.1 * std::cos(angleAt(i)), 0.2 * std::sin(angleAt(i)), counter, half, 0.1);
        EXPECT_EQ(ended, i == 400);
        if (i < 400) {
            EXPECT_EQ(calc.Points, i);
        }
    }
    // The tolerances allow for counts rounded to whole numbers.
    EXPECT_NEAR(calc.AmplitudeX, 0.05, 1e-4);
    EXPECT_NEAR(calc.AngleX, 0.0, 1e-3);
    EXPECT_NEAR(calc.AmplitudeY, 0.1, 1e-4);
    EXPECT_NEAR(calc.AngleY, std::numbers::pi / 2, 1e-3);
    EXPECT_EQ(calc.Points, 0);
}

// The farthest point is known only once a later sample lies nearer to the centre, so each case
// needs three samples. The angle is measured from east, counter-clockwise: north is 90, west 180
// and south -90.
TEST_F(CalcTest, PrecessionAngleFromTheFarthestPoint) {
    // Centre pass, the far point (0.5), then a nearer one (0.4) in the same direction.
    struct Case {
        Sensors far, nearer;
        double degrees;
        int32_t dirX, dirY;
    };
    const Case cases[] = {
        {{150, 50, 100, 100}, {140, 60, 100, 100}, 90, 0, 1},
        {{100, 100, 50, 150}, {100, 100, 60, 140}, 180, -1, 0},
        {{50, 150, 100, 100}, {60, 140, 100, 100}, -90, 0, -1},
        {{100, 100, 150, 50}, {100, 100, 140, 60}, 0, 1, 0},
    };
    for (const auto& c : cases) {
        Fresh();
        SCOPED_TRACE(c.degrees);
        settings.SetPoint_Amplitude_mm = 200;
        const HallResult pass = Sample(Centre, true, true);
        EXPECT_TRUE(calc.HaveFirst);
        // The record is due at the centre pass that opens the search, not when the farthest point
        // is found.
        EXPECT_TRUE(pass.RecordDue);
        const HallResult far = Sample(c.far, true);
        EXPECT_FALSE(calc.FoundFarest || far.FoundFarest || far.RecordDue);
        // The search keeps the squared distance, 0.5 * 0.5 = 0.25; the root is taken when the
        // major axis is set.
        EXPECT_DOUBLE_EQ(calc.PrevDistanceSquared, 0.25);

        const HallResult nearer = Sample(c.nearer, true);
        EXPECT_TRUE(calc.FoundFarest);
        EXPECT_TRUE(nearer.FoundFarest);
        EXPECT_FALSE(nearer.RecordDue);
        EXPECT_NEAR(calc.PrecessionAngle_Degrees, c.degrees, 1e-12);
        EXPECT_NEAR(calc.PrecessionAngle_Radians, c.degrees * std::numbers::pi / 180, 1e-15);
        // The average takes in the nearer sample (0.4), not the maximum.
        EXPECT_NEAR(calc.AvFarestPosNS, 0.04 * c.dirY, 1e-15);
        EXPECT_NEAR(calc.AvFarestPosEW, 0.04 * c.dirX, 1e-15);
        EXPECT_DOUBLE_EQ(calc.EllipseMajorAxis, 0.5);
        // Millimetres per unit of position: the set point 200 over the major axis 0.5.
        EXPECT_DOUBLE_EQ(calc.EllipseCalibrationFactor, 400.0);
        // The averaged farthest point, then the swing's direction.
        EXPECT_EQ(Marks(nearer),
                  (MarkList{Analysed(0.4 * c.dirX, 0.4 * c.dirY),
                            At(Kind::FarthestPoint, 0.04 * c.dirX, 0.04 * c.dirY), AngleMarker(c.degrees)}));

        // Later samples leave the finished half alone.
        const HallResult later = Sample(c.far, true);
        EXPECT_FALSE(later.FoundFarest || later.MinorAxisSampled || later.RecordDue);
        EXPECT_EQ(Marks(later), MarkList{Analysed(0.5 * c.dirX, 0.5 * c.dirY)});
        EXPECT_NEAR(std::hypot(calc.AvFarestPosNS, calc.AvFarestPosEW), 0.04, 1e-15);
    }
}

// The averaged centre-pass position is turned by minus the precession angle, so the major axis
// lies along east and the offset across it is left. With the axis at 90 degrees, an average of
// -0.01 east-west turns into 0.01 north-south, and the minor axis is its negative, -0.01.
TEST_F(CalcTest, MinorAxisSignRatioAndMillimetres) {
    // First half swing: major axis 0.4 due north; the second half's centre pass lies 0.1 west or east.
    struct Case {
        Sensors centrePass;
        double minor, passEW, turnedNS;
    };
    const Case cases[] = {
        {{100, 100, 90, 110}, -0.01, -0.1, 0.01}, // turned average north of the axis: negative
        {{100, 100, 110, 90}, 0.01, 0.1, -0.01},
    };
    for (const auto& c : cases) {
        Fresh();
        SCOPED_TRACE(c.minor);
        settings.AutoZeroHallData = false; // the period ends in between; keep the geometry exact
        settings.SetPoint_Amplitude_mm = 100;
        Sample(Centre, true, true);
        Sample({140, 60, 100, 100}, true);
        Sample({130, 70, 100, 100}, true);
        EXPECT_DOUBLE_EQ(calc.EllipseMajorAxis, 0.4);
        EXPECT_DOUBLE_EQ(calc.EllipseCalibrationFactor, 250.0);
        EXPECT_NEAR(calc.PrecessionAngle_Degrees, 90, 1e-12);
        // Clears the half swing, so that the next set sample belongs to a new swing.
        Sample(Centre);

        const HallResult r = Sample(c.centrePass, true, true);
        EXPECT_TRUE(r.MinorAxisSampled);
        EXPECT_TRUE(r.RecordDue);
        EXPECT_FALSE(r.FoundFarest);
        EXPECT_NEAR(calc.EllipseMinorAxis, c.minor, 1e-15);
        // The ratio keeps the sign: 100 * -0.01 / 0.4 = -2.5 percent, and likewise -0.01 * 250 =
        // -2.5 mm.
        EXPECT_NEAR(calc.EllipseRatio_Percent, 100 * c.minor / 0.4, 1e-12);
        EXPECT_NEAR(calc.EllipseShortAxis_mm, c.minor * 250, 1e-12);
        // The sample at the centre pass; the average turned into the major axis' frame.
        EXPECT_EQ(Marks(r), (MarkList{Analysed(c.passEW, 0), At(Kind::MinorAxisSample, c.passEW, 0),
                                      At(Kind::TurnedMinorAxis, 0, c.turnedNS)}));
    }
}

// Only a strictly smaller distance ends the search. The 0.4 east ties with the 0.4 north and
// leaves it open; 0.3 east then closes it. The angle comes out as 0 because that closing sample,
// not the maximum, enters the average.
TEST_F(CalcTest, EqualDistanceKeepsTheSearchGoing) {
    Sample(Centre, true, true);
    Sample({140, 60, 100, 100}, true);                         // 0.4 north
    const HallResult same = Sample({100, 100, 140, 60}, true); // 0.4 east, same distance
    EXPECT_FALSE(calc.FoundFarest || same.FoundFarest);
    EXPECT_DOUBLE_EQ(calc.PrevDistanceSquared, 0.16);
    EXPECT_TRUE(Sample({100, 100, 130, 70}, true).FoundFarest);
    EXPECT_DOUBLE_EQ(calc.EllipseMajorAxis, 0.4);
    EXPECT_NEAR(calc.PrecessionAngle_Degrees, 0, 1e-12);
}

// A centre pass in the set half resets the stored maximum. Otherwise the 0.2 of the second,
// smaller swing would never exceed the 0.4 of the first and the major axis would stay too long.
TEST_F(CalcTest, EachAnalysedCentrePassStartsANewSearch) {
    settings.AutoZeroHallData = false; // the period ends in between; keep the geometry exact
    int records = 0;
    const auto sample = [&](Sensors s, bool half, bool centre = false) {
        const HallResult r = Sample(s, half, centre);
        records += r.RecordDue;
        return r;
    };
    sample(Centre, true, true);
    sample({140, 60, 100, 100}, true);
    EXPECT_TRUE(sample({130, 70, 100, 100}, true).FoundFarest);
    EXPECT_DOUBLE_EQ(calc.EllipseMajorAxis, 0.4);
    // A centre pass in the other half changes nothing of the ellipse.
    sample(Centre, false, true);
    EXPECT_TRUE(calc.FoundFarest);
    // A smaller half swing: its own maximum becomes the major axis.
    sample(Centre, true, true);
    EXPECT_FALSE(calc.FoundFarest);
    EXPECT_TRUE(calc.HaveFirst);
    EXPECT_EQ(calc.PrevDistanceSquared, 0.0);
    EXPECT_FALSE(sample({120, 80, 100, 100}, true).FoundFarest);
    EXPECT_TRUE(sample({110, 90, 100, 100}, true).FoundFarest);
    EXPECT_DOUBLE_EQ(calc.EllipseMajorAxis, 0.2);
    // The centre pass in the clear half is not counted, which leaves the two in the set half.
    EXPECT_EQ(records, 2);
}

// The factor is set point over major axis, which would explode near zero. An axis of 1e-8 (squared
// 1e-16) leaves the old 123 in place; 2e-8 already gives 230 / 2e-8.
TEST_F(CalcTest, TinyMajorAxisKeepsTheCalibrationFactor) {
    struct Case {
        double maximum, factor;
    };
    const Case cases[] = {{1e-16, 123.0}, {4e-16, 230 / 2e-8}, {0.25, 460.0}};
    for (const auto& c : cases) {
        Fresh();
        SCOPED_TRACE(c.maximum);
        calc.EllipseCalibrationFactor = 123;
        // Seeded directly, since byte readings can't produce so small a distance: the smallest
        // non-zero position is 1/509, from 255 against 254.
        calc.PrevDistanceSquared = c.maximum;
        calc.HaveFirst = true;
        // Nearer than the maximum: the farthest point is found.
        EXPECT_TRUE(Sample(Centre, true).FoundFarest);
        EXPECT_DOUBLE_EQ(calc.EllipseMajorAxis, std::sqrt(c.maximum));
        EXPECT_DOUBLE_EQ(calc.EllipseCalibrationFactor, c.factor);
    }
}

// If the first sample of the analysed half arrives without a centre pass, it still opens the
// search and is taken as the minor axis sample. A record stays tied to a real centre pass.
TEST_F(CalcTest, FirstAnalysedSampleStartsWithoutCentrePass) {
    const HallResult r = Sample({120, 80, 100, 100}, true);
    EXPECT_TRUE(calc.HaveFirst);
    EXPECT_TRUE(r.MinorAxisSampled);
    EXPECT_FALSE(calc.FoundFarest || r.FoundFarest || r.RecordDue);
    // A tenth of 0.2; with the precession angle still 0 the turn changes nothing, so the last mark
    // below shows the same 0.02.
    EXPECT_DOUBLE_EQ(calc.AvMinorAxisNS, 0.02);
    // Before any major axis the ratio is 0/0 and the millimetres stay 0.
    EXPECT_TRUE(std::isinf(calc.EllipseRatio_Percent));
    EXPECT_EQ(calc.EllipseShortAxis_mm, -0.0);
    EXPECT_EQ(Marks(r), (MarkList{Analysed(0, 0.2), At(Kind::MinorAxisSample, 0, 0.2),
                                  At(Kind::TurnedMinorAxis, 0, 0.02)}));
}

// A record needs the set half and a centre pass together, with neither HallOnly nor calibration
// on. The steps share one state, so the last one also shows that the two modes don't block later
// records.
TEST_F(CalcTest, OneRecordPerAnalysedCentrePass) {
    struct Step {
        bool half, centre, hallOnly, calZero, recordDue;
    };
    const Step steps[] = {
        {false, true, false, false, false}, {true, true, false, false, true},
        {true, false, false, false, false}, {true, true, true, false, false},
        {true, true, false, true, false},   {true, true, false, false, true},
    };
    for (const auto& s : steps) {
        settings.HallOnly = s.hallOnly;
        settings.CalibrateHallSensors = s.calZero;
        EXPECT_EQ(Sample({120, 80, 100, 100}, s.half, s.centre).RecordDue, s.recordDue)
            << s.half << s.centre << s.hallOnly << s.calZero;
    }
}

// The factor is passed on unchecked, so the test fixes what unusual values lead to. An infinite
// one gives NaN, because (1 - inf) times the old correction 0 is undefined; 1e308 stays finite
// because its mean is multiplied by 0.08.
TEST_F(CalcTest, NonFiniteAndHugeFactorsStayDefined) {
    struct Case {
        double factor;
        bool nanPosition;
    };
    constexpr double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.1, false}, {std::nan(""), true}, {inf, true}, {-inf, true}, {1e308, false},
    };
    for (const auto& c : cases) {
        Fresh();
        SCOPED_TRACE(c.factor);
        settings.Persistence = false;
        settings.HallZeroAverageFactor = c.factor;
        // Two periods, each with a centre pass and a farthest point.
        int records = 0;
        HallResult last;
        double prevEW = 0, prevNS = 0;
        for (int period = 0; period < 2; ++period) {
            // One period north-south: 0.1, 0, 0.2, 0.1, 0, with the mean 0.4/5 = 0.08. The last
            // entry clears the half swing and so ends it.
            for (const auto& [s, half, centre] : {std::tuple{Sensors{110, 90, 100, 100}, false, false},
                                                  {Centre, true, true},
                                                  {Sensors{120, 80, 100, 100}, true, false},
                                                  {Sensors{110, 90, 100, 100}, true, false},
                                                  {Centre, false, false}}) {
                // Saved before each sample, because the erase mark must name the place where the
                // previous blip was drawn.
                prevEW = calc.PosEW;
                prevNS = calc.PosNS;
                last = Sample(s, half, centre);
                records += last.RecordDue;
            }
        }
        EXPECT_EQ(std::isnan(calc.PosNS), c.nanPosition);
        EXPECT_TRUE(last.ZeroCorrected);
        // Records follow the centre passes alone, one per period, even when the position is NaN.
        EXPECT_EQ(records, 2);
        // Whatever the position, it is handed on as it is; the display decides where it lands.
        EXPECT_EQ(Marks(last), (MarkList{Erase(prevEW, prevNS), Redraw, Blip(calc.PosEW, calc.PosNS)}));
        // The corrected last position is -0.08 times the factor: far off the compass for a huge one.
        if (!c.nanPosition) {
            // The final reading is 0, corrected by what the first period left behind: 0 - 0.08 *
            // factor, so -0.008 for 0.1. The second period's correction would apply only from the
            // next sample.
            EXPECT_NEAR(calc.PosNS, -0.08 * c.factor, 1e-12 * c.factor);
        }
    }
}

} // namespace
