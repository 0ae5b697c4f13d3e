#include "analysis/u_calc.h"

#include "app/console.h"
#include "app/flags.h"
#include "app/parameters.h"
#include "display/u_compass.h"
#include "link/u_messages.h"
#include "logging/u_logging.h"
#include "support/test_support.h"
#include "util/u_numstrings.h"
#include "util/view.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fmt/printf.h>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct Sensors {
    uint8_t N, S, E, W;
};
constexpr Sensors Centre{100, 100, 100, 100};

class CalcTest : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }
    void TearDown() override { SetView(nullptr); }

    // A clean program state, a cleared compass and a new, empty set of log files.
    void Fresh() {
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            std::filesystem::remove_all(entry.path());
        view = TextView();
        Calc = {};
        Readings = {};
        Flags = {};
        Params = {};
        Compass = {};
        Logging = {};
        SetView(&view);
        Flags.Persistence = true;
        Compass.Init(&view.WindowCanvas(), CompassLeft, CompassTop, CompassSize);
        NewLogFileNames();
    }

    // One report's worth of Hall data through the analysis.
    static void Sample(Sensors s, bool halfSwing = false, bool seenCenter = false) {
        Readings.AdcHallNorth = s.N;
        Readings.AdcHallSouth = s.S;
        Readings.AdcHallEast = s.E;
        Readings.AdcHallWest = s.W;
        Readings.HalfSwing = halfSwing;
        Readings.SeenCenter = seenCenter;
        ProcessHallData();
    }

    // Pixel at a compass offset, x east, y north.
    TColor At(int x, int y) { return view.WindowCanvas().Pixel(677 + x, 168 - y); }

    // A size-1 blip at (x, y) covers the window pixels x-1..x and the rows y..y+1 above.
    void ExpectBlip(int x, int y, TColor colour) {
        for (const auto& [dx, dy] : {std::pair{0, 0}, {-1, 0}, {0, 1}, {-1, 1}})
            EXPECT_EQ(At(x + dx, y + dy), colour) << "blip pixel " << x + dx << "," << y + dy;
    }

    std::vector<std::string> DataRecords() const {
        std::vector<std::string> records;
        for (const auto& line : ReadLines(dir.Path() / Logging.LogFileName))
            if (line.find("**") == std::string::npos)
                records.push_back(line);
        return records;
    }

    std::string Text(const char* box) const { return view.Text(box); }

    TempWorkDir dir;
    FixedClock clock;
    TextView view;
};

TEST_F(CalcTest, PositionTextsAndBlip) {
    struct Case {
        Sensors s;
        const char* scale;
        bool enlarge;
        double posNS;
        const char *textNS, *textEW;
        int32_t compassScale, x, y;
    };
    const Case cases[] = {
        {{200, 100, 120, 120}, "250", false, 1.0 / 3, "0.333", "0.000", 250, 0, 83},
        {{255, 0, 100, 100}, "100", false, 1.0, "1.000", "0.000", 100, 0, 100},
        {{100, 200, 90, 110}, "250", false, -1.0 / 3, "-0.333", "-0.100", 250, -25, -83},
        // 2.5 and 3.5 pixels: halves go to the even neighbour.
        {{101, 99, 100, 100}, "250", false, 0.01, "0.010", "0.000", 250, 0, 2},
        {{101, 99, 100, 100}, "350", false, 0.01, "0.010", "0.000", 350, 0, 4},
        {{101, 99, 100, 100}, "250", true, 0.01, "0.010", "0.000", 1000, 0, 10},
    };
    for (const auto& c : cases) {
        Fresh();
        view.SetText("TbxCompassScale", c.scale);
        Flags.Enlarge = c.enlarge;
        Sample(c.s);
        SCOPED_TRACE(testing::Message() << c.textNS << " at " << c.scale << (c.enlarge ? " enlarged" : ""));
        EXPECT_DOUBLE_EQ(Calc.PosNS, c.posNS);
        EXPECT_EQ(Text("TbxPosNS"), c.textNS);
        EXPECT_EQ(Text("TbxPosEW"), c.textEW);
        EXPECT_EQ(Calc.CompassScale, c.compassScale);
        ExpectBlip(c.x, c.y, clr::White);
        EXPECT_NE(At(c.x, c.y - 1), clr::White);
        EXPECT_NE(At(c.x, c.y + 2), clr::White);
        EXPECT_EQ(Calc.PrevPosNS, Calc.PosNS);
        EXPECT_EQ(Calc.Points, 1);
    }
}

TEST_F(CalcTest, SensorReadingsShownThreeWide) {
    Sample({5, 255, 85, 0});
    EXPECT_EQ(Text("TbxNorth"), "  5");
    EXPECT_EQ(Text("TbxSouth"), "255");
    EXPECT_EQ(Text("TbxEast"), " 85");
    EXPECT_EQ(Text("TbxWest"), "  0");
}

TEST_F(CalcTest, AnalysedHalfIsAqua) {
    // The ellipse of this half is already done, so nothing paints over the blip.
    Calc.FoundFarest = Calc.HaveFirst = true;
    Sample({200, 100, 120, 120}, true);
    ExpectBlip(0, 83, clr::Aqua);
    EXPECT_EQ(view.WindowCanvas().Pixel(677, 168 - 83), clr::Aqua);
}

TEST_F(CalcTest, PairSummingToZeroKeepsItsCorrectedValue) {
    Flags.AutoZeroHallData = true;
    Calc.AvZeroCorrectionNS = 0.25;
    Sample({255, 0, 0, 0});
    EXPECT_DOUBLE_EQ(Calc.PosNS, 0.75);
    EXPECT_DOUBLE_EQ(Calc.PosEW, 0.0);
    Sample({0, 0, 0, 0});
    // The kept 0.75 is taken as the raw value and corrected once more.
    EXPECT_DOUBLE_EQ(Calc.SumPosNS, 1.75);
    EXPECT_DOUBLE_EQ(Calc.PosNS, 0.5);
    EXPECT_EQ(Text("TbxPosNS"), "0.500");
}

TEST_F(CalcTest, CalZeroBoxes) {
    struct Case {
        Sensors s;
        bool enlarge;
        int x, y;
        TColor colour;
    };
    const Case cases[] = {
        {{85, 85, 85, 85}, false, 0, 0, clr::Aqua}, // south is drawn last
        {{85, 85, 90, 85}, false, 10, 0, clr::Yellow},  {{85, 85, 90, 85}, true, 50, 0, clr::Yellow},
        {{85, 85, 80, 85}, false, -10, 0, clr::Yellow}, {{85, 85, 85, 90}, false, -10, 0, clr::Red},
        {{90, 85, 85, 85}, false, 0, 10, clr::Fuchsia}, {{90, 85, 85, 85}, true, 0, 50, clr::Fuchsia},
        {{85, 90, 85, 85}, false, 0, -10, clr::Aqua},   {{85, 95, 85, 85}, true, 0, -100, clr::Aqua},
    };
    for (const auto& c : cases) {
        Fresh();
        Flags.CalibrateHallSensors = true;
        Flags.Enlarge = c.enlarge;
        Readings.SeenRim_1 = Readings.SeenRim_2 = true;
        Sample(c.s, true, true);
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(Calc.CalibrationScale, c.enlarge ? 10 : 2);
        // Filled square of half-width 3.
        for (const auto& [dx, dy] : {std::pair{0, 0}, {-3, 3}, {2, -2}, {-3, -2}, {2, 3}})
            EXPECT_EQ(At(c.x + dx, c.y + dy), c.colour);
        // Nothing else of the analysis runs.
        EXPECT_EQ(Calc.Points, 0);
        EXPECT_EQ(Calc.PosNS, 0.0);
        EXPECT_EQ(Text("TbxPosNS"), "");
        EXPECT_TRUE(Readings.SeenRim_1 && Readings.SeenRim_2);
        EXPECT_TRUE(DataRecords().empty());
        EXPECT_EQ(Text("TbxNorth"), fmt::sprintf("%3d", c.s.N));
    }
}

TEST_F(CalcTest, CalZeroReinitialisesOnlyWithoutPersistence) {
    for (const bool persistence : {false, true}) {
        Fresh();
        Flags.Persistence = persistence;
        Flags.CalibrateHallSensors = true;
        Compass.PlotPoint(75, 50, 1, clr::White);
        Sample({85, 85, 85, 85});
        EXPECT_EQ(At(75, 50), persistence ? clr::White : clr::Black);
    }
}

TEST_F(CalcTest, WithoutPersistenceOnlyTheLatestBlipStays) {
    for (const bool persistence : {false, true}) {
        Fresh();
        Flags.Persistence = persistence;
        Sample({120, 80, 130, 70});   // 0.2 north, 0.3 east: (75, 50), clear of the grid
        Sample({200, 100, 120, 120}); // (0, 83), on the north bearing line
        ExpectBlip(0, 83, clr::White);
        EXPECT_EQ(At(75, 50), persistence ? clr::White : clr::Black);
        Sample(Centre);
        ExpectBlip(0, 0, clr::White);
        // The grid is painted again over the erased spot.
        EXPECT_EQ(At(0, 83), persistence ? clr::White : clr::Grid);
    }
}

TEST_F(CalcTest, RimIndicators) {
    struct Case {
        bool plot1, seen1, plot2, seen2, hallOnly, circle;
    };
    const Case cases[] = {
        {true, true, false, false, false, true}, {false, true, true, false, false, false},
        {false, false, true, true, false, true}, {true, false, false, true, false, false},
        {true, true, true, true, true, false},
    };
    for (const auto& c : cases) {
        Fresh();
        Flags.PlotRim_1 = c.plot1;
        Flags.PlotRim_2 = c.plot2;
        Flags.HallOnly = c.hallOnly;
        Readings.SeenRim_1 = c.seen1;
        Readings.SeenRim_2 = c.seen2;
        Sample({120, 80, 130, 70});
        SCOPED_TRACE(testing::Message() << c.plot1 << c.seen1 << c.plot2 << c.seen2 << c.hallOnly);
        // Radius 2 round (75, 50).
        EXPECT_EQ(At(77, 50) == clr::Red, c.circle);
        EXPECT_EQ(At(73, 50) == clr::Red, c.circle);
        // Consumed here, except in the Hall-only mode.
        EXPECT_EQ(Readings.SeenRim_1, c.hallOnly && c.seen1);
        EXPECT_EQ(Readings.SeenRim_2, c.hallOnly && c.seen2);
    }
}

TEST_F(CalcTest, HallOnlyPlotsWhiteAndSkipsTheEllipse) {
    Flags.HallOnly = true;
    Sample({120, 80, 130, 70}, true, true);
    ExpectBlip(75, 50, clr::White);
    EXPECT_FALSE(Calc.HaveFirst);
    EXPECT_FALSE(Calc.FoundFarest);
    EXPECT_EQ(Calc.PrevDistanceSquared, 0.0);
    EXPECT_EQ(Text("TbxEllipseShortAxis"), "");
    EXPECT_TRUE(DataRecords().empty());
    // The period analysis still runs.
    EXPECT_EQ(Calc.Points, 1);
    EXPECT_TRUE(Calc.PrevHalfSwing);
}

TEST_F(CalcTest, ZeroCorrectionAtPeriodEnd) {
    // Raw north positions 0.2, 0.4, 0.5 over one period (clear, set, clear): mean 11/30.
    struct Case {
        bool autoZero;
        const char* factor;
        double start, correction;
        const char *correctionText, *nextPos;
    };
    constexpr double mean = (0.2 + 0.4 + 0.5) / 3;
    const Case cases[] = {
        {false, "0.1", 0.0, 0.1 * mean, " 0.03667", "0.200"},
        {true, "1", 0.0, mean, " 0.36667", "-0.167"},
        {true, "0", 0.05, 0.05, " 0.05000", "0.150"},
        {true, "0.5", 0.1, 0.5 * 0.1 + 0.5 * mean, " 0.23333", "-0.033"},
    };
    for (const auto& c : cases) {
        Fresh();
        SCOPED_TRACE(c.factor);
        Flags.AutoZeroHallData = c.autoZero;
        Calc.AvZeroCorrectionNS = c.start;
        view.SetText("TbxHallZeroAverageFactor", c.factor);
        Sample({120, 80, 100, 100});
        Sample({140, 60, 100, 100}, true);
        EXPECT_EQ(Calc.Points, 2);
        Sample({150, 50, 100, 100});
        EXPECT_EQ(Calc.Points, 0);
        EXPECT_EQ(Calc.SumPosNS, 0.0);
        EXPECT_DOUBLE_EQ(Calc.HallZeroAverageFactor, FRVal(c.factor));
        EXPECT_NEAR(Calc.AvZeroCorrectionNS, c.correction, 1e-15);
        EXPECT_EQ(Text("TbxAutoZeroNS"), c.correctionText);
        EXPECT_EQ(Text("TbxAutoZeroEW"), " 0.00000");
        Sample({120, 80, 100, 100});
        EXPECT_EQ(Text("TbxPosNS"), c.nextPos);
    }
}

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
    const Case cases[] = {
        {{{0, 20000, false}, {1, 0, true}, {0, 0, false}}, 20000},
        {{{0, 60000, false}, {1, 10000, true}, {0, 0, false}}, 4464}, // modulo 65536
        {{{0, 0, true}, {1, 12345, false}}, 12345},                   // clear: taken unchanged
        {{{0, 30000, false}, {0, 5, true}, {0, 7, true}, {1, 41, true}, {0, 0, false}}, 30041},
    };
    for (const auto& c : cases) {
        Fresh();
        for (const auto& s : c.steps)
            AddHallData(s.x, 0, s.counter, s.half);
        const auto angle = static_cast<double>(c.counts / 41293.0 * 2.0 * std::numbers::pi_v<long double>);
        SCOPED_TRACE(c.counts);
        EXPECT_NEAR(Calc.AngleX, std::remainder(angle, 2 * std::numbers::pi), 1e-12);
        EXPECT_DOUBLE_EQ(Calc.AmplitudeX, 1.0 / static_cast<double>(c.steps.size()));
        EXPECT_EQ(Calc.AmplitudeY, 0.0);
        EXPECT_EQ(Calc.Points, 0);
        EXPECT_EQ(Calc.SumCosX, 0.0);
    }
}

TEST_F(CalcTest, FirstHarmonicOfOnePeriod) {
    // 400 samples spread over one period: 200 clear, 199 set (counting on), one clear that ends it.
    const auto counterAt = [](int i) { return static_cast<int32_t>(std::lround(i * 41293.0 / 400)); };
    const auto angleAt = [&](int i) { return counterAt(i) / 41293.0 * 2 * std::numbers::pi; };
    for (int i = 1; i <= 400; ++i) {
        const bool half = i > 200 && i < 400;
        const int32_t counter = half ? counterAt(i) - counterAt(200) : counterAt(i) % 41293;
        AddHallData(0.1 * std::cos(angleAt(i)), 0.2 * std::sin(angleAt(i)), counter, half);
        if (i < 400) {
            EXPECT_EQ(Calc.Points, i);
        }
    }
    EXPECT_NEAR(Calc.AmplitudeX, 0.05, 1e-4);
    EXPECT_NEAR(Calc.AngleX, 0.0, 1e-3);
    EXPECT_NEAR(Calc.AmplitudeY, 0.1, 1e-4);
    EXPECT_NEAR(Calc.AngleY, std::numbers::pi / 2, 1e-3);
    EXPECT_EQ(Calc.Points, 0);
}

TEST_F(CalcTest, PrecessionAngleFromTheFarthestPoint) {
    // Centre pass, the far point, then a nearer one in the same direction.
    struct Case {
        Sensors far, nearer;
        const char* angleText;
        double degrees;
        int markerX, markerY;
    };
    const Case cases[] = {
        {{150, 50, 100, 100}, {140, 60, 100, 100}, " 90.0", 90, 0, 160},
        {{100, 100, 50, 150}, {100, 100, 60, 140}, "180.0", 180, -160, 0},
        {{50, 150, 100, 100}, {60, 140, 100, 100}, "-90.0", -90, 0, -160},
        {{100, 100, 150, 50}, {100, 100, 140, 60}, "  0.0", 0, 160, 0},
    };
    for (const auto& c : cases) {
        Fresh();
        SCOPED_TRACE(c.angleText);
        Params.SetPoint_Amplitude_mm = 200;
        Sample(Centre, true, true);
        EXPECT_TRUE(Calc.HaveFirst);
        EXPECT_EQ(DataRecords().size(), 1u);
        Sample(c.far, true);
        EXPECT_FALSE(Calc.FoundFarest);
        EXPECT_DOUBLE_EQ(Calc.PrevDistanceSquared, 0.25);
        Sample(c.nearer, true);
        EXPECT_TRUE(Calc.FoundFarest);
        EXPECT_EQ(Text("TbxPrecessionAngle"), c.angleText);
        EXPECT_NEAR(Calc.PrecessionAngle_Degrees, c.degrees, 1e-12);
        EXPECT_NEAR(Calc.PrecessionAngle_Radians, c.degrees * std::numbers::pi / 180, 1e-15);
        // The average takes in the nearer sample (0.4), not the maximum.
        EXPECT_DOUBLE_EQ(std::hypot(Calc.AvFarestPosNS, Calc.AvFarestPosEW), 0.04);
        EXPECT_EQ(Text("TbxEllipseLongAxis"), "0.500");
        EXPECT_DOUBLE_EQ(Calc.EllipseMajorAxis, 0.5);
        EXPECT_DOUBLE_EQ(Calc.EllipseCalibrationFactor, 400.0);
        // Angle marker: radius 4 round the outer ring's point; farthest box at 250 * 0.04 = 10 px.
        EXPECT_EQ(At(c.markerX + 4, c.markerY), clr::Red);
        EXPECT_EQ(At(c.markerX / 16, c.markerY / 16), clr::Aqua);
        // Later samples leave the finished half alone.
        Sample(c.far, true);
        EXPECT_DOUBLE_EQ(std::hypot(Calc.AvFarestPosNS, Calc.AvFarestPosEW), 0.04);
        EXPECT_EQ(DataRecords().size(), 1u);
    }
    EXPECT_EQ(Text("TbxFarestNS"), "0.000");
    EXPECT_EQ(Text("TbxFarestEW"), "0.040");
}

TEST_F(CalcTest, MinorAxisSignRatioAndMillimetres) {
    // First half swing: major axis 0.4 due north; the second half's centre pass lies 0.1 west or east.
    struct Case {
        Sensors centrePass;
        double minor;
        const char *ratioText, *mmText;
    };
    const Case cases[] = {
        {{100, 100, 90, 110}, -0.01, "-2.50", " -2.50"}, // RotY > 0: negative
        {{100, 100, 110, 90}, 0.01, " 2.50", "  2.50"},
    };
    for (const auto& c : cases) {
        Fresh();
        Params.SetPoint_Amplitude_mm = 100;
        Sample(Centre, true, true);
        Sample({140, 60, 100, 100}, true);
        Sample({130, 70, 100, 100}, true);
        EXPECT_DOUBLE_EQ(Calc.EllipseMajorAxis, 0.4);
        EXPECT_DOUBLE_EQ(Calc.EllipseCalibrationFactor, 250.0);
        EXPECT_EQ(Text("TbxPrecessionAngle"), " 90.0");
        Sample(Centre);
        Sample(c.centrePass, true, true);
        SCOPED_TRACE(c.mmText);
        EXPECT_NEAR(Calc.EllipseMinorAxis, c.minor, 1e-15);
        EXPECT_NEAR(Calc.EllipseRatio_Percent, 100 * c.minor / 0.4, 1e-12);
        EXPECT_NEAR(Calc.EllipseShortAxis_mm, c.minor * 250, 1e-12);
        EXPECT_EQ(Text("TbxEllipseRatio_Percent"), c.ratioText);
        EXPECT_EQ(Text("TbxEllipseShortAxis"), c.mmText);
        // Lime box at the centre-pass position (-25 or 25, 0); red blip of the turned average.
        EXPECT_EQ(At(c.centrePass.E > c.centrePass.W ? 25 : -25, 0), clr::Lime);
        EXPECT_EQ(At(0, c.minor < 0 ? 2 : -2), clr::Red);
        EXPECT_EQ(DataRecords().size(), 2u);
    }
}

TEST_F(CalcTest, EqualDistanceKeepsTheSearchGoing) {
    Sample(Centre, true, true);
    Sample({140, 60, 100, 100}, true); // 0.4 north
    Sample({100, 100, 140, 60}, true); // 0.4 east, same distance
    EXPECT_FALSE(Calc.FoundFarest);
    EXPECT_DOUBLE_EQ(Calc.PrevDistanceSquared, 0.16);
    Sample({100, 100, 130, 70}, true);
    EXPECT_TRUE(Calc.FoundFarest);
    EXPECT_DOUBLE_EQ(Calc.EllipseMajorAxis, 0.4);
    EXPECT_EQ(Text("TbxPrecessionAngle"), "  0.0");
}

TEST_F(CalcTest, EachAnalysedCentrePassStartsANewSearch) {
    Sample(Centre, true, true);
    Sample({140, 60, 100, 100}, true);
    Sample({130, 70, 100, 100}, true);
    EXPECT_DOUBLE_EQ(Calc.EllipseMajorAxis, 0.4);
    // A centre pass in the other half changes nothing of the ellipse.
    Sample(Centre, false, true);
    EXPECT_TRUE(Calc.FoundFarest);
    // A smaller half swing: its own maximum becomes the major axis.
    Sample(Centre, true, true);
    EXPECT_FALSE(Calc.FoundFarest);
    EXPECT_TRUE(Calc.HaveFirst);
    EXPECT_EQ(Calc.PrevDistanceSquared, 0.0);
    Sample({120, 80, 100, 100}, true);
    EXPECT_FALSE(Calc.FoundFarest);
    Sample({110, 90, 100, 100}, true);
    EXPECT_TRUE(Calc.FoundFarest);
    EXPECT_DOUBLE_EQ(Calc.EllipseMajorAxis, 0.2);
    EXPECT_EQ(DataRecords().size(), 2u);
}

TEST_F(CalcTest, TinyMajorAxisKeepsTheCalibrationFactor) {
    struct Case {
        double maximum, factor;
    };
    const Case cases[] = {{1e-16, 123.0}, {4e-16, 230 / 2e-8}, {0.25, 460.0}};
    for (const auto& c : cases) {
        Fresh();
        SCOPED_TRACE(c.maximum);
        Calc.EllipseCalibrationFactor = 123;
        Calc.PrevDistanceSquared = c.maximum;
        Calc.HaveFirst = true;
        Sample(Centre, true); // nearer than the maximum: the farthest point is found
        EXPECT_TRUE(Calc.FoundFarest);
        EXPECT_DOUBLE_EQ(Calc.EllipseMajorAxis, std::sqrt(c.maximum));
        EXPECT_DOUBLE_EQ(Calc.EllipseCalibrationFactor, c.factor);
    }
}

TEST_F(CalcTest, FirstAnalysedSampleStartsWithoutCentrePass) {
    Sample({120, 80, 100, 100}, true);
    EXPECT_TRUE(Calc.HaveFirst);
    EXPECT_FALSE(Calc.FoundFarest);
    EXPECT_DOUBLE_EQ(Calc.AvMinorAxisNS, 0.02);
    // Before any major axis the ratio is 0/0 and the millimetres stay 0.
    EXPECT_TRUE(std::isinf(Calc.EllipseRatio_Percent));
    EXPECT_EQ(Calc.EllipseShortAxis_mm, -0.0);
    EXPECT_TRUE(DataRecords().empty());
}

TEST_F(CalcTest, OneRecordPerAnalysedCentrePass) {
    struct Step {
        bool half, centre, hallOnly, calZero;
        size_t records;
    };
    const Step steps[] = {
        {false, true, false, false, 0}, {true, true, false, false, 1}, {true, false, false, false, 1},
        {true, true, true, false, 1},   {true, true, false, true, 1},  {true, true, false, false, 2},
    };
    for (const auto& s : steps) {
        Flags.HallOnly = s.hallOnly;
        Flags.CalibrateHallSensors = s.calZero;
        Sample({120, 80, 100, 100}, s.half, s.centre);
        EXPECT_EQ(DataRecords().size(), s.records);
    }
    // The record carries the values of the analysis that wrote it.
    const auto records = DataRecords();
    EXPECT_EQ(records.back().substr(21), DataRecordText());
}

TEST_F(CalcTest, NonFiniteAndHugeInputsStayDefined) {
    enum class Nan { No, Yes };
    struct Case {
        const char *scale, *factor;
        bool enlarge;
        int32_t compassScale;
        Nan position;
    };
    constexpr int32_t maxI = std::numeric_limits<int32_t>::max();
    constexpr int32_t minI = std::numeric_limits<int32_t>::min();
    const Case cases[] = {
        {"2147483647", "0.1", true, maxI, Nan::No},
        {"-2147483648", "0.1", true, minI, Nan::No},
        {"99999999999", "0.1", false, 0, Nan::No},
        {"250", "nan", false, 250, Nan::Yes},
        {"250", "inf", false, 250, Nan::Yes},
        {"2147483647", "-inf", false, maxI, Nan::Yes},
        // Finite but far beyond the compass: the pixels stop at the 32-bit range.
        {"250", "1e308", true, 1000, Nan::No},
    };
    for (const auto& c : cases) {
        Fresh();
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.factor);
        Flags.AutoZeroHallData = true;
        Flags.Persistence = false;
        Flags.Enlarge = c.enlarge;
        view.SetText("TbxCompassScale", c.scale);
        view.SetText("TbxHallZeroAverageFactor", c.factor);
        // Two periods, each with a centre pass and a farthest point.
        for (int period = 0; period < 2; ++period) {
            Sample({110, 90, 100, 100});
            Sample(Centre, true, true);
            Sample({120, 80, 100, 100}, true);
            Sample({110, 90, 100, 100}, true);
            Sample({100, 100, 100, 100});
        }
        EXPECT_EQ(Calc.CompassScale, c.compassScale);
        EXPECT_EQ(std::isnan(Calc.PosNS), c.position == Nan::Yes);
        if (c.position == Nan::Yes) {
            EXPECT_NE(Text("TbxPosNS").find("nan"), std::string::npos);
            // A position that is no number is drawn on the centre.
            ExpectBlip(0, 0, clr::White);
        }
        EXPECT_EQ(DataRecords().size(), 2u);
    }
}

} // namespace
