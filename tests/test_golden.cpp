// The golden run: the real window (offscreen) through named scenarios of an operator's evening, each
// against recorded controller reports. Everything the console leaves behind (the datagrams it sends,
// the logs, the pictures, the memo, the error messages) is compared with the scenario's fixture in
// tests/golden/<scenario>/: inbound.txt (the report waiting at each tick) and outbound.txt (the
// command sent at each tick), one line a tick in hexadecimal; files/ (what the working folder holds
// at the end, byte for byte); stamps.txt (each picture's time stamp: where, its text, its box).
// Pictures are compared pixel for pixel except for the stamp's box: there the stamp's text is drawn
// afresh with this machine's fonts and must cover the box exactly, so a font update cannot fail the
// run while every other pixel is still compared exactly.
//
// Re-recording, for a new scenario or a deliberate change of behaviour (reviewed by its diff), with
// the scenario's name as the test names it ('-' becomes '_'):
//   PENDULUM_GOLDEN_RECORD=1 build/release/tests/test_golden --gtest_filter='*/hall_sensors'
// runs against the in-process simulator model (lockstep: every command moves the pendulum on by
// 100 ms) and writes the scenario's whole fixture into the source tree; each picture's stamp is found
// among the clock's texts of the run and written to stamps.txt.
//   PENDULUM_GOLDEN_UPDATE=1 ... the same, but keeps the recorded reports (inbound.txt).
// The scenario then reports itself skipped; a plain run afterwards must pass.
#include "display/canvas.h"
#include "pendulum_model.h"
#include "support/console_fixture.h"
#include "support/golden_driver.h"
#include "support/test_support.h"
#include "util/u_timestrings.h"

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iomanip>
#include <map>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const fs::path GoldenDir = PENDULUM_GOLDEN_DIR;

using Bytes = std::vector<uint8_t>;

// ---- Frames: "tick 0123 in  <hex>", nothing after the direction for a tick without a datagram.

void WriteFrames(const fs::path& file, const std::vector<Bytes>& frames, const std::string& direction) {
    std::ofstream out(file);
    for (size_t k = 0; k < frames.size(); ++k) {
        out << "tick " << std::setw(4) << std::setfill('0') << std::dec << k << ' ' << direction;
        if (!frames[k].empty()) {
            out << std::string(4 - direction.size(), ' ');
            for (uint8_t b : frames[k])
                out << std::hex << std::setw(2) << std::setfill('0') << int(b);
        }
        out << '\n';
    }
}

std::vector<Bytes> ReadFrames(const fs::path& file, const std::string& direction) {
    std::vector<Bytes> frames;
    for (const std::string& line : ReadLines(file)) {
        std::istringstream in(line);
        std::string word, dir, hex;
        size_t tick = 0;
        in >> word >> tick >> dir >> hex;
        EXPECT_TRUE(word == "tick" && tick == frames.size() && dir == direction && hex.size() % 2 == 0)
            << file << ": " << line;
        Bytes f;
        for (size_t i = 0; i < hex.size(); i += 2)
            f.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        frames.push_back(std::move(f));
    }
    return frames;
}

// ---- Scenarios.

struct Scenario {
    std::string Name;
    LocalTime Start;
    int Ticks;
    std::vector<Step> Steps;
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.Name;
}

const std::vector<Scenario>& Scenarios() {
    using enum Ctl;
    // Ten minutes before midnight on the last day of February of a leap year.
    static const LocalTime Evening{2024, 2, 29, 23, 54, 0, 0};
    static const std::vector<Scenario> all = {
        // Talk, the memo and the rim marks from a fresh start; a comment; the link dropped and taken up.
        {"start-up-and-talk",
         Evening,
         400,
         {
             {0, Check(CbxTalk)},
             {20, Check(CbxMemo)},
             {40, Check(CbxPlotRim_1)},
             {41, Check(CbxPlotRim_2)},
             {150, Comment("Bob cleaned, swing checked")},
             {250, Uncheck(CbxTalk)},
             {260, Check(CbxTalk)},
             {399, Click(ButtSaveCompass)},
             {399, Click(ButtSaveLinGraph)},
         }},
        // The drive's limits and switch, and every command button of the parameters and status groups.
        {"parameters",
         Evening,
         800,
         {
             {0, Check(CbxTalk)},
             {100, Check(CbxForceMaximumDriveWidth)},
             {200, Check(CbxForceMinimumDriveWidth)},
             {300, Uncheck(CbxForceMinimumDriveWidth)},
             {320, Uncheck(CbxForceMaximumDriveWidth)},
             {350, Uncheck(CbxEnableDrive)},
             {380, Check(CbxEnableDrive)},
             {450, Click(ButtReSync)},
             {500, Click(ButtOtherHalf)},
             {550, Click(ButtClearDidResetMyself)},
             {600, Click(ButtResetArduino)},
             {700, Click(ButtSetDefaultParameters)},
         }},
        // The Hall sensors alone, their zero calibration and automatic zero, the raw log, and the
        // compass's scale and persistence.
        {"hall-sensors",
         Evening,
         1500,
         {
             {0, Check(CbxTalk)},
             {20, Check(CbxMemo)},
             {100, Check(CbxHallOnly)},
             {300, Uncheck(CbxHallOnly)},
             {400, Check(CbxCalibrateHallSensors)},
             {450, Check(CbxEnlarge)},
             {500, Uncheck(CbxCalibrateHallSensors)},
             {600, Uncheck(CbxPersistence)},
             {800, Check(CbxPersistence)},
             {900, Uncheck(CbxEnlarge)},
             {950, Check(CbxLogRaw)},
             {1100, Uncheck(CbxLogRaw)},
             {1200, Uncheck(CbxAutoZero)},
             {1400, Check(CbxAutoZero)},
             {1499, Click(ButtSaveCompass)},
         }},
        // Pictures: saved every ten seconds for a while, on demand, and after clearing the compass.
        {"pictures",
         Evening,
         800,
         {
             {0, Check(CbxTalk)},
             {300, Check(CbxAutoSaveFast)},
             {420, Uncheck(CbxAutoSaveFast)},
             {500, Click(ButtSaveLinGraph)},
             {600, Click(ButtClearCompass)},
             {799, Click(ButtSaveCompass)},
         }},
        // A new file name a minute before midnight, the six-minute step, and the new day's files.
        {"file-name-and-day-change",
         Evening,
         3700,
         {
             {0, Check(CbxTalk)},
             {3000, Click(ButtNewFileName)},
             {3699, Click(ButtSaveCompass)},
             {3699, Click(ButtSaveLinGraph)},
         }},
        // All of the above in one sitting. Its reports were recorded by an earlier simulator (recording
        // it afresh changes them; PENDULUM_GOLDEN_UPDATE keeps them).
        {"evening",
         Evening,
         3700,
         {
             {0, Check(CbxTalk)},
             {20, Check(CbxMemo)},
             {40, Check(CbxPlotRim_1)},
             {41, Check(CbxPlotRim_2)},
             {300, Check(CbxForceMaximumDriveWidth)},
             {500, Check(CbxForceMinimumDriveWidth)},
             {700, Uncheck(CbxForceMinimumDriveWidth)},
             {750, Comment("Bob cleaned, swing checked")},
             {800, Check(CbxHallOnly)},
             {1000, Uncheck(CbxHallOnly)},
             {1100, Check(CbxCalibrateHallSensors)},
             {1150, Check(CbxEnlarge)},
             {1200, Uncheck(CbxCalibrateHallSensors)},
             {1300, Uncheck(CbxPersistence)},
             {1500, Check(CbxPersistence)},
             {1600, Uncheck(CbxEnlarge)},
             {1650, Check(CbxLogRaw)},
             {1800, Uncheck(CbxLogRaw)},
             {1900, Click(ButtReSync)},
             {1950, Click(ButtOtherHalf)},
             {2000, Click(ButtClearDidResetMyself)},
             {2100, Uncheck(CbxAutoZero)},
             {2300, Check(CbxAutoZero)},
             {2350, Uncheck(CbxEnableDrive)},
             {2380, Check(CbxEnableDrive)},
             {2440, Check(CbxAutoSaveFast)},
             {2560, Uncheck(CbxAutoSaveFast)},
             {2600, Click(ButtResetArduino)},
             {2700, Click(ButtSaveLinGraph)},
             {2800, Click(ButtClearCompass)},
             {3000, Click(ButtNewFileName)},
             {3200, Click(ButtSetDefaultParameters)},
             {3300, Uncheck(CbxTalk)},
             {3310, Check(CbxTalk)},
             {3699, Click(ButtSaveCompass)},
             {3699, Click(ButtSaveLinGraph)},
         }},
    };
    return all;
}

// The controller: replays recorded reports, or records them from the simulator model.
class Controller {
public:
    Controller(const fs::path& fixture, bool record) : record_(record) {
        if (!record_) {
            inbound_ = ReadFrames(fixture / "inbound.txt", "in");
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
struct ScriptedHeap {
    static inline int calls = 0;
    static HeapStatusRecord Next() {
        const uint64_t step = static_cast<uint64_t>(++calls / 4);
        return HeapStatusRecord{1000000 + step * 4096, 800000 + step * 1024, 900000 + step * 4096,
                                700000 + step * 512, 200000 - step * 64};
    }
};

// ---- Pictures and their time stamps.

bool IsPicture(const std::string& name) {
    return name.ends_with(".PNG");
}

QImage Pixels(const fs::path& file) {
    return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

// A stamp as the console draws it: white text over a box of the brush colour, at 10 points.
struct Stamp {
    QPoint At;
    std::string Text;
    QRect Box;  // in the picture, as this machine's fonts draw the text
    QImage Ink; // the box's pixels: true where the text's colour is
};

Stamp Render(QPoint at, const std::string& text) {
    // Drawn twice on different grounds: the box is where they differ, the ink where they agree.
    const int w = 16 * int(text.size()) + at.x(), h = 40 + at.y();
    Canvas a(w, h, clr::Black), b(w, h, clr::Black);
    for (Canvas* c : {&a, &b}) {
        c->FontColor = clr::White;
        c->FontSize = 10;
        c->BrushColor = c == &a ? clr::Black : clr::Red;
        c->TextOut(at.x(), at.y(), text);
    }
    QRect box;
    for (int y = 0; y < h; ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.Image().constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.Image().constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (ra[x] != rb[x])
                box |= QRect(x, y, 1, 1);
    }
    QImage ink(box.size(), QImage::Format_Mono);
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            ink.setPixel(x, y, a.Pixel(box.x() + x, box.y() + y) == clr::White ? 1 : 0);
    return {at, text, box, ink};
}

// Whether the picture shows this stamp: text colour exactly on the ink, one other colour around it.
bool Shows(const QImage& picture, const Stamp& s) {
    if (s.Box.isEmpty() || !picture.rect().contains(s.Box))
        return false;
    const QRgb white = ToRgb(clr::White);
    std::optional<QRgb> ground;
    for (int y = 0; y < s.Box.height(); ++y)
        for (int x = 0; x < s.Box.width(); ++x) {
            const QRgb p = picture.pixel(s.Box.x() + x, s.Box.y() + y) | 0xff000000u;
            if (s.Ink.pixelIndex(x, y) == 1) {
                if (p != (white | 0xff000000u))
                    return false;
            } else if (p == (white | 0xff000000u) || (ground && *ground != p)) {
                return false;
            } else {
                ground = p;
            }
        }
    return true;
}

// The console puts a stamp two pixels in from the picture's upper left corner.
constexpr QPoint StampCorner{2, 2};

// Finds the stamp among the texts the clock gave during the run, latest first.
std::optional<Stamp> FindStamp(const QImage& picture, const std::vector<std::string>& texts) {
    for (auto t = texts.rbegin(); t != texts.rend(); ++t)
        if (Stamp s = Render(StampCorner, *t); Shows(picture, s))
            return s;
    return std::nullopt;
}

struct StampRecord {
    QPoint At;
    std::string Text;
    QRect Box; // as the recording machine's fonts drew it
};

// stamps.txt: "<picture>" at <x> <y> box <left> <top> <width> <height> text "<text>"
std::map<std::string, StampRecord> ReadStamps(const fs::path& file) {
    std::map<std::string, StampRecord> stamps;
    for (const std::string& line : ReadLines(file)) {
        std::istringstream in(line);
        std::string name, at, box, text;
        StampRecord r;
        int x = 0, y = 0, l = 0, t = 0, w = 0, h = 0;
        in >> std::quoted(name) >> at >> x >> y >> box >> l >> t >> w >> h >> text >> std::quoted(r.Text);
        EXPECT_TRUE(in && at == "at" && box == "box" && text == "text") << file << ": " << line;
        r.At = {x, y};
        r.Box = {l, t, w, h};
        stamps[name] = r;
    }
    return stamps;
}

void WriteStamp(std::ostream& out, const std::string& name, const Stamp& s) {
    out << std::quoted(name) << " at " << s.At.x() << ' ' << s.At.y() << " box " << s.Box.x() << ' '
        << s.Box.y() << ' ' << s.Box.width() << ' ' << s.Box.height() << " text " << std::quoted(s.Text)
        << '\n';
}

// Every pixel outside the stamp's box (as drawn then and now) is the recorded one; the box shows the
// recorded text as this machine draws it.
void ExpectSamePicture(const fs::path& got, const fs::path& want, const StampRecord& stamp) {
    const std::string name = got.filename().string();
    const QImage a = Pixels(got), b = Pixels(want);
    ASSERT_EQ(a.size(), b.size()) << name;
    const Stamp now = Render(stamp.At, stamp.Text);
    EXPECT_TRUE(Shows(a, now)) << name << ": the stamp does not read \"" << stamp.Text << '"';
    int differ = 0;
    QPoint first;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!now.Box.contains(x, y) && !stamp.Box.contains(x, y) && a.pixel(x, y) != b.pixel(x, y) &&
                differ++ == 0)
                first = {x, y};
    EXPECT_EQ(differ, 0) << name << ": pixels differ, the first at (" << first.x() << ", " << first.y()
                         << ")";
}

// ---- Files.

std::map<std::string, std::string> FilesIn(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file())
            files[e.path().filename().string()] = ReadAll(e.path());
    return files;
}

void ExpectSameText(const fs::path& got, const fs::path& want) {
    const auto a = ReadLines(got);
    const auto b = ReadLines(want);
    const std::string name = got.filename().string();
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        ASSERT_EQ(a[i], b[i]) << name << " line " << i + 1;
    ASSERT_EQ(a.size(), b.size()) << name << ": line count";
    ADD_FAILURE() << name << ": the same lines, different bytes (line ends?)";
}

// ---- The run.

class GoldenRun : public ::testing::TestWithParam<Scenario> {};

TEST_P(GoldenRun, MatchesTheRecordedRun) {
    const Scenario& sc = GetParam();
    const fs::path fixture = GoldenDir / sc.Name;
    const bool record = std::getenv("PENDULUM_GOLDEN_RECORD") != nullptr;
    const bool update = std::getenv("PENDULUM_GOLDEN_UPDATE") != nullptr;
    TempWorkDir dir;
    FixedClock clock(sc.Start);
    ErrorRecorder errors;
    LoopbackPeer peer;
    Controller controller(fixture, record);
    ScriptedHeap::calls = 0;
    GoldenDriver d(dir.Path(), peer.Port(), &ScriptedHeap::Next);

    std::vector<Bytes> outbound;
    std::vector<std::string> clockTexts; // what a stamp drawn at each tick reads
    auto step = sc.Steps.begin();
    for (int k = 0; k < sc.Ticks; ++k) {
        clockTexts.push_back(DateTimeStamp());
        for (; step != sc.Steps.end() && step->Tick == k; ++step)
            d.Do(step->Do);
        ASSERT_TRUE(step == sc.Steps.end() || step->Tick > k) << "steps out of order at tick " << k;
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
    ASSERT_TRUE(step == sc.Steps.end()) << "steps after the last tick";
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
        fs::create_directories(fixture);
        if (record)
            WriteFrames(fixture / "inbound.txt", controller.Inbound(), "in");
        WriteFrames(fixture / "outbound.txt", outbound, "out");
        fs::remove_all(fixture / "files");
        fs::create_directories(fixture / "files");
        std::ofstream stamps(fixture / "stamps.txt");
        for (const auto& [name, bytes] : FilesIn(dir.Path())) {
            fs::copy_file(dir.Path() / name, fixture / "files" / name);
            if (!IsPicture(name))
                continue;
            const std::optional<Stamp> s = FindStamp(Pixels(dir.Path() / name), clockTexts);
            ASSERT_TRUE(s) << name << ": no time stamp found";
            WriteStamp(stamps, name, *s);
        }
        GTEST_SKIP() << "recorded into " << fixture;
    }

    const std::vector<Bytes> expectedOut = ReadFrames(fixture / "outbound.txt", "out");
    ASSERT_EQ(outbound.size(), expectedOut.size());
    for (size_t k = 0; k < outbound.size(); ++k)
        ASSERT_EQ(outbound[k], expectedOut[k]) << "command datagram of tick " << k;

    const auto expected = FilesIn(fixture / "files");
    const auto actual = FilesIn(dir.Path());
    std::vector<std::string> expectedNames, actualNames;
    for (const auto& [name, text] : expected)
        expectedNames.push_back(name);
    for (const auto& [name, text] : actual)
        actualNames.push_back(name);
    ASSERT_EQ(actualNames, expectedNames);
    const auto stamps = ReadStamps(fixture / "stamps.txt");
    for (const auto& [name, bytes] : expected) {
        if (IsPicture(name)) {
            ASSERT_TRUE(stamps.contains(name)) << name << ": no stamp in stamps.txt";
            ExpectSamePicture(dir.Path() / name, fixture / "files" / name, stamps.at(name));
        } else if (actual.at(name) != bytes) {
            ExpectSameText(dir.Path() / name, fixture / "files" / name);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, GoldenRun, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& i) {
                             std::string n = i.param.Name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

} // namespace
