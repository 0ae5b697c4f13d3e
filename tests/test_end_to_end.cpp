// The real window (offscreen) against the real simulator process in lockstep on a free loopback port,
// the 100 ms tick driven directly.
#include "analysis/u_calc.h"
#include "app/console.h"
#include "app/flags.h"
#include "app/u_main.h"
#include "logging/u_logging.h"
#include "support/sim_process.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <cstdlib>
#include <fmt/printf.h>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>

namespace {

constexpr double StartAngle = 30.0;
constexpr double Speedup = 30.0;

// The simulator's swing plane turns clockwise: 360 degrees per sidereal day times sin(latitude).
double TrueAngle(double seconds, double latitude = 52.0) {
    const double rate =
        -360.0 / 86164.0905 * 3600.0 * std::sin(latitude * std::numbers::pi / 180.0) * Speedup;
    return std::remainder(StartAngle + rate * seconds / 3600.0, 360.0);
}

double AngleDifference(double a, double b) {
    return std::remainder(a - b, 360.0);
}

class EndToEnd : public ::testing::Test {
protected:
    void Start(std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--lockstep", "--seed", "7", "--speedup", std::to_string(Speedup)});
        sim = std::make_unique<SimProcess>(options);
        window = std::make_unique<TFrmMain>(dir.Path().string() + "/", false);
        window->console().Link.ArduinoIP = "127.0.0.1";
        window->console().Link.ArduinoPort = sim->Port();
        window->CbxTalk->setChecked(true);
    }
    void TearDown() override { window.reset(); }
    // One tick per 100 ms of pendulum time; the simulator moves on with every command.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            window->Run(&Console::TimerSendTimer);
            clock.Advance(100);
            ++ticks;
        }
    }
    double PendulumSeconds() const {
        return 0.1 * (window->console().Link.OutCount == 0 && ticks == 0 ? 0 : ticks - 1);
    }
    std::vector<std::string> DataRecords() const {
        std::vector<std::string> records;
        for (const auto& line : ReadLines(window->console().Logging.LogFileName))
            if (line.size() > 23 && line.compare(21, 2, " ,") == 0)
                records.push_back(line);
        return records;
    }

    TempWorkDir dir;
    FixedClock clock;
    ErrorRecorder errors;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<TFrmMain> window;
    int ticks = 0;
};

TEST_F(EndToEnd, TenMinutesOfSwingGiveOneRecordPerPeriodAndTheTrueAngle) {
    Start();
    Ticks(3000);
    const double halfway = window->console().Calc.PrecessionAngle_Degrees;
    const double halfwayTruth = TrueAngle(PendulumSeconds());
    Ticks(3000);

    // Eight-second periods: 75 in ten minutes, less the first one or two while the analysis starts.
    const auto records = DataRecords();
    EXPECT_GE(records.size(), 72u);
    EXPECT_LE(records.size(), 76u);
    for (const auto& r : records) {
        const int status = std::atoi(r.c_str() + 23);
        EXPECT_EQ(status & 0x5, 0x5) << r; // centre pass in the analysed half
    }
    // The console's angle follows the truth: the running averages lag a few periods behind.
    const double lagSeconds = 9 * 8.0;
    EXPECT_LT(std::abs(AngleDifference(window->console().Calc.PrecessionAngle_Degrees,
                                       TrueAngle(PendulumSeconds() - lagSeconds))),
              6.0)
        << window->console().Calc.PrecessionAngle_Degrees;
    const double turned = AngleDifference(window->console().Calc.PrecessionAngle_Degrees, halfway);
    const double truthTurned = AngleDifference(TrueAngle(PendulumSeconds()), halfwayTruth);
    EXPECT_NEAR(turned, truthTurned, 0.15 * std::abs(truthTurned));
    EXPECT_EQ(window->TbxPrecessionAngle->text().toStdString(),
              fmt::sprintf("%5.1f", window->console().Calc.PrecessionAngle_Degrees));

    // Counts and lamps move.
    EXPECT_EQ(window->console().Link.OutCount, static_cast<uint8_t>(6000));
    EXPECT_GE(static_cast<int>(
                  static_cast<uint8_t>(window->console().Link.OutCount - window->console().Link.InCount)),
              1);
    EXPECT_EQ(window->Color(Ctl::LblStatusHaveSync), clr::Red);
    EXPECT_TRUE(errors.Messages.empty());
}

TEST_F(EndToEnd, OperatorCommandsReachTheSimulatorAndComeBackInTheStatusWord) {
    Start();
    Ticks(30);
    EXPECT_EQ(window->Color(Ctl::LblStatusDidResetMyself), clr::Lime);
    window->ButtResetArduino->click();
    Ticks(3);
    EXPECT_TRUE(window->console().Readings.DidResetMyself);
    EXPECT_EQ(window->Color(Ctl::LblStatusDidResetMyself), clr::Red);
    window->ButtClearDidResetMyself->click();
    Ticks(3);
    EXPECT_FALSE(window->console().Readings.DidResetMyself);

    window->CbxForceMaximumDriveWidth->setChecked(true);
    Ticks(3);
    EXPECT_TRUE(window->console().Flags.UseMaximalDriveWidth);
    EXPECT_EQ(window->Color(Ctl::LblStatusMaxDriveLevel), clr::Red);
    window->CbxForceMinimumDriveWidth->setChecked(true);
    Ticks(3);
    EXPECT_FALSE(window->CbxForceMaximumDriveWidth->isChecked());
    EXPECT_TRUE(window->console().Flags.UseMinimalDriveWidth);
    EXPECT_FALSE(window->console().Flags.UseMaximalDriveWidth);
    window->CbxForceMinimumDriveWidth->setChecked(false);
    Ticks(3);
    EXPECT_FALSE(window->console().Flags.UseMinimalDriveWidth);

    // "Other Half": the flag the controller reports turns over relative to its swing.
    std::vector<bool> before;
    for (int i = 0; i < 80; ++i) {
        Ticks(1);
        before.push_back(window->console().Readings.HalfSwing);
    }
    window->ButtOtherHalf->click();
    Ticks(2);
    std::vector<bool> after;
    for (int i = 0; i < 80; ++i) {
        Ticks(1);
        after.push_back(window->console().Readings.HalfSwing);
    }
    // 82 ticks apart on an 80-tick period: without the inversion the two runs would be 2 ticks apart.
    int same = 0;
    for (int i = 2; i < 80; ++i)
        same += before[i] == after[i - 2];
    EXPECT_LT(same, 10);
    sim->Stop();
    EXPECT_NE(sim->Output().find("Other Half: half-swing flag inverted"), std::string::npos);
    EXPECT_NE(sim->Output().find("Reset FW"), std::string::npos);
    EXPECT_TRUE(errors.Messages.empty());
}

// A picture of the console after a run, for the README: PENDULUM_SCREENSHOT names the file.
TEST_F(EndToEnd, PictureOfTheConsoleAfterARun) {
    Start({"--minor", "6"});
    window->CbxMemo->setChecked(true);
    window->CbxPlotRim_1->setChecked(true);
    for (int second = 0; second < 20 * 60; ++second) {
        Ticks(10);
        window->Run(&Console::TimerScreenShotTimer);
        window->Run(&Console::TimerSixMinutesTimer);
        window->Run(&Console::TimerBlinkTimer);
    }
    EXPECT_TRUE(errors.Messages.empty());
    if (const char* file = std::getenv("PENDULUM_SCREENSHOT")) {
        window->show();
        window->SaveWindowPicture(file);
    }
}

} // namespace
