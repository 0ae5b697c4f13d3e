// The golden run: the real window (offscreen) through a scripted evening across midnight, every
// operator control, the slow timers and the heap report, against recorded controller reports.
// Everything the console leaves behind (the datagrams it sends, the three logs of both sets, the two
// pictures, the memo) is compared byte for byte (pixels for pictures) with the recorded run.
//
// PENDULUM_GOLDEN_RECORD=1 records the run afresh against the in-process simulator model (lockstep:
// every command moves the pendulum on by 100 ms) and writes the fixture into the source tree.
// PENDULUM_GOLDEN_UPDATE=1 keeps the recorded reports and writes what the console now leaves behind
// as the expected outputs: for a deliberate change of behaviour, reviewed by its diff.
#include "pendulum_model.h"
#include "support/console_fixture.h"
#include "support/golden_driver.h"
#include "support/test_support.h"

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;

namespace {

const fs::path FixtureDir = PENDULUM_GOLDEN_DIR;
constexpr int TotalTicks = 3700;

using Bytes = std::vector<uint8_t>;

// One datagram per tick, or none: a length byte (0 for none) and the bytes.
void WriteFrames(const fs::path& file, const std::vector<Bytes>& frames) {
    std::ofstream out(file, std::ios::binary);
    for (const Bytes& f : frames) {
        out.put(static_cast<char>(f.size()));
        out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    }
}

std::vector<Bytes> ReadFrames(const fs::path& file) {
    const std::string all = ReadAll(file);
    std::vector<Bytes> frames;
    for (size_t i = 0; i < all.size();) {
        const size_t n = static_cast<uint8_t>(all[i++]);
        frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(i),
                            all.begin() + static_cast<std::ptrdiff_t>(i + n));
        i += n;
    }
    return frames;
}

// The controller: replays recorded reports, or records them from the simulator model.
class Controller {
public:
    explicit Controller(bool record) : record_(record) {
        if (!record_) {
            inbound_ = ReadFrames(FixtureDir / "inbound.bin");
            return;
        }
        sim::Config c;
        c.Seed = 7;
        c.Speedup = 30;
        c.MissRate = 0.04;
        c.HallZeroNS = 0.01;
        c.HallZeroEW = -0.02;
        model_ = std::make_unique<sim::PendulumModel>(c);
    }

    // The report waiting in the console's socket when tick k starts.
    void BeforeTick(int k, LoopbackPeer& peer, uint16_t consolePort) {
        Bytes report;
        if (record_) {
            if (haveCommand_) {
                model_->Step(0.1);
                const ReportDatagram r = EncodeReport(model_->BuildReport());
                report.assign(r.begin(), r.end());
                haveCommand_ = false;
            }
            inbound_.push_back(report);
        } else {
            ASSERT_LT(static_cast<size_t>(k), inbound_.size());
            report = inbound_[static_cast<size_t>(k)];
        }
        if (!report.empty())
            peer.SendTo("127.0.0.1", consolePort, report);
    }

    void AfterTick(const std::optional<Bytes>& command) {
        if (record_ && command && command->size() == OutMessageSize) {
            CommandDatagram c{};
            std::copy(command->begin(), command->end(), c.begin());
            model_->ApplyCommand(DecodeCommand(c));
            haveCommand_ = true;
        }
    }

    const std::vector<Bytes>& Inbound() const { return inbound_; }

private:
    bool record_;
    std::unique_ptr<sim::PendulumModel> model_;
    bool haveCommand_ = false;
    std::vector<Bytes> inbound_;
};

// The allocator's figures, scripted: some ten-second checks find a change, most find none.
HeapStatusRecord ScriptedHeap() {
    static int calls = 0;
    const uint64_t step = static_cast<uint64_t>(++calls / 4);
    return HeapStatusRecord{1000000 + step * 4096, 800000 + step * 1024, 900000 + step * 4096,
                            700000 + step * 512, 200000 - step * 64};
}

// The operator's evening, by tick.
void Operate(GoldenDriver& d, int k) {
    switch (k) {
    case 0:
        d.Tick(Box::Talk, true);
        break;
    case 20:
        d.Tick(Box::Memo, true);
        break;
    case 40:
        d.Tick(Box::PlotRim_1, true);
        break;
    case 41:
        d.Tick(Box::PlotRim_2, true);
        break;
    case 300:
        d.Tick(Box::ForceMaximumDriveWidth, true);
        break;
    case 500:
        d.Tick(Box::ForceMinimumDriveWidth, true);
        break;
    case 700:
        d.Tick(Box::ForceMinimumDriveWidth, false);
        break;
    case 750:
        d.Comment("Bob cleaned, swing checked");
        break;
    case 800:
        d.Tick(Box::HallOnly, true);
        break;
    case 1000:
        d.Tick(Box::HallOnly, false);
        break;
    case 1100:
        d.Tick(Box::CalibrateHallSensors, true);
        break;
    case 1150:
        d.Tick(Box::Enlarge, true);
        break;
    case 1200:
        d.Tick(Box::CalibrateHallSensors, false);
        break;
    case 1300:
        d.Tick(Box::Persistence, false);
        break;
    case 1500:
        d.Tick(Box::Persistence, true);
        break;
    case 1600:
        d.Tick(Box::Enlarge, false);
        break;
    case 1650:
        d.Tick(Box::LogRaw, true);
        break;
    case 1800:
        d.Tick(Box::LogRaw, false);
        break;
    case 1900:
        d.Click(Button::ReSync);
        break;
    case 1950:
        d.Click(Button::OtherHalf);
        break;
    case 2000:
        d.Click(Button::ClearDidResetMyself);
        break;
    case 2100:
        d.Tick(Box::AutoZero, false);
        break;
    case 2300:
        d.Tick(Box::AutoZero, true);
        break;
    case 2350:
        d.Tick(Box::EnableDrive, false);
        break;
    case 2380:
        d.Tick(Box::EnableDrive, true);
        break;
    case 2440:
        d.Tick(Box::AutoSaveFast, true);
        break;
    case 2560:
        d.Tick(Box::AutoSaveFast, false);
        break;
    case 2600:
        d.Click(Button::ResetArduino);
        break;
    case 2700:
        d.Click(Button::SaveLinGraph);
        break;
    case 2800:
        d.Click(Button::ClearCompass);
        break;
    case 3000:
        d.Click(Button::NewFileName);
        break;
    case 3200:
        d.Click(Button::SetDefaultParameters);
        break;
    case 3300:
        d.Tick(Box::Talk, false);
        break;
    case 3310:
        d.Tick(Box::Talk, true);
        break;
    case TotalTicks - 1:
        d.Click(Button::SaveCompass);
        d.Click(Button::SaveLinGraph);
        break;
    default:
        break;
    }
}

std::map<std::string, std::string> FilesIn(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file())
            files[e.path().filename().string()] = ReadAll(e.path());
    return files;
}

bool IsPicture(const std::string& name) {
    return name.ends_with(".PNG");
}

QImage Pixels(const fs::path& file) {
    return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

TEST(GoldenRun, EveningAcrossMidnightMatchesTheRecordedRun) {
    const bool record = std::getenv("PENDULUM_GOLDEN_RECORD") != nullptr;
    const bool update = std::getenv("PENDULUM_GOLDEN_UPDATE") != nullptr;
    TempWorkDir dir;
    // Ten minutes before midnight on the last day of February of a leap year.
    FixedClock clock(LocalTime{2024, 2, 29, 23, 54, 0, 0});
    ErrorRecorder errors;
    LoopbackPeer peer;
    Controller controller(record);
    GoldenDriver d(dir.Path(), peer.Port(), &ScriptedHeap);

    std::vector<Bytes> outbound;
    for (int k = 0; k < TotalTicks; ++k) {
        Operate(d, k);
        controller.BeforeTick(k, peer, d.ConsolePort());
        d.SendTimer();
        const std::optional<Bytes> command = d.Talking() ? peer.Receive(1000) : std::nullopt;
        outbound.push_back(command.value_or(Bytes{}));
        controller.AfterTick(command);
        // The slow timers at their own pace, as the event loop interleaves them.
        if (k % 3 == 2)
            d.BlinkTimer();
        if (k % 10 == 9)
            d.SecondTimers();
        if (k % 100 == 99)
            d.HeapTimer();
        clock.Advance(100);
    }
    {
        std::ofstream memo(dir.Path() / "memo.txt");
        for (const std::string& line : d.MemoLines())
            memo << line << '\n';
        std::ofstream err(dir.Path() / "errors.txt");
        for (const std::string& m : errors.Messages)
            err << m << '\n';
    }
    d.Close();

    if (record || update) {
        if (record)
            WriteFrames(FixtureDir / "inbound.bin", controller.Inbound());
        fs::remove_all(FixtureDir / "files");
        fs::create_directories(FixtureDir / "files");
        WriteFrames(FixtureDir / "outbound.bin", outbound);
        for (const auto& e : fs::directory_iterator(dir.Path()))
            fs::copy_file(e.path(), FixtureDir / "files" / e.path().filename());
        GTEST_SKIP() << "recorded into " << FixtureDir;
    }

    const std::vector<Bytes> expectedOut = ReadFrames(FixtureDir / "outbound.bin");
    ASSERT_EQ(outbound.size(), expectedOut.size());
    for (size_t k = 0; k < outbound.size(); ++k)
        ASSERT_EQ(outbound[k], expectedOut[k]) << "command datagram of tick " << k;

    const auto expected = FilesIn(FixtureDir / "files");
    const auto actual = FilesIn(dir.Path());
    std::vector<std::string> expectedNames, actualNames;
    for (const auto& [name, text] : expected)
        expectedNames.push_back(name);
    for (const auto& [name, text] : actual)
        actualNames.push_back(name);
    ASSERT_EQ(actualNames, expectedNames);
    for (const auto& [name, text] : expected) {
        if (IsPicture(name)) {
            EXPECT_EQ(Pixels(dir.Path() / name), Pixels(FixtureDir / "files" / name)) << name;
            continue;
        }
        const std::string& got = actual.at(name);
        if (got == text)
            continue;
        const auto a = ReadLines(dir.Path() / name);
        const auto b = ReadLines(FixtureDir / "files" / name);
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            ASSERT_EQ(a[i], b[i]) << name << " line " << i + 1;
        ADD_FAILURE() << name << ": " << a.size() << " lines instead of " << b.size();
    }
}

} // namespace
