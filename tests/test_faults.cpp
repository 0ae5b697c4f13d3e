// Sound behaviour at the edges: a disk that cannot take a line, a comment with line breaks, the end of
// "Hall Only", a parameter folder that takes no new files, stamps read as midnight passes, a second
// console in the same folder, and a really full disk under a simulator run (as root).
#include "app/instance_lock.h"
#include "logging/data_record.h"
#include "support/console_fixture.h"
#include "support/sim_process.h"

#include <QImage>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fmt/printf.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReportBytes(uint16_t status, uint16_t tPassCenter = 0) {
    Report r;
    r.Status = status;
    r.TPassCenter = tPassCenter;
    r.AdcHallNorth = r.AdcHallSouth = r.AdcHallEast = r.AdcHallWest = 100;
    const ReportDatagram d = EncodeReport(r);
    return {d.begin(), d.end()};
}

class FaultsTest : public ConsoleTest {
protected:
    void Deliver(uint16_t status, uint16_t tPassCenter = 0) {
        const auto bytes = ReportBytes(status, tPassCenter);
        std::copy(bytes.begin(), bytes.end(), Link.InMessage.begin());
        console.ProcessInMessage();
    }
};

TEST_F(FaultsTest, TheLinkGoesOnWhileTheDataLogCannotBeWritten) {
    LoopbackPeer controller;
    Link.ArduinoIP = "127.0.0.1";
    Link.ArduinoPort = controller.Port();
    const fs::path data = Logging.LogFileName;
    fs::remove(data);
    fs::create_symlink("/dev/full", data);

    view.SetChecked(Ctl::CbxTalk, true); // "** Talk On" cannot be written
    ASSERT_TRUE(Flags.Talk);
    int commands = 0;
    const int ticks = 60;
    for (int i = 0; i < ticks; ++i) {
        if (i > 0) {
            // A centre pass of the analysed half every 20 reports, each making a data record.
            const uint16_t status = st::HalfSwing | (i % 20 == 0 ? st::SeenCenter : 0);
            controller.Reply(ReportBytes(status, static_cast<uint16_t>(1000 + i)));
        }
        console.TimerSendTimer();
        commands += controller.Receive(1000).has_value();
        if (i == 40) {
            EXPECT_EQ(view.Color(Ctl::LblStatusCenterSeen), clr::Red) << "lamps still coloured";
        }
    }
    EXPECT_EQ(commands, ticks);
    EXPECT_EQ(Link.OutCount, ticks);
    EXPECT_EQ(Link.InCount, ticks - 1);
    EXPECT_EQ(view.Text(Ctl::TbxInMessageCount), " 59");
    EXPECT_EQ(Readings.TPassCenterDiff, 20); // the passes went on being processed
    ASSERT_FALSE(errors.Messages.empty());
    EXPECT_NE(errors.Messages.front().find(data.string()), std::string::npos) << errors.Messages.front();
    const size_t reported = errors.Messages.size();
    EXPECT_GE(reported, 3u); // "Talk On" and the two records

    // The disk recovers: the next record goes into the same set.
    fs::remove(data);
    controller.Reply(ReportBytes(st::HalfSwing | st::SeenCenter, 2000));
    console.TimerSendTimer();
    EXPECT_TRUE(controller.Receive(1000).has_value());
    const auto lines = ReadLines(data);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(21, 8), " ,     5");
    EXPECT_EQ(errors.Messages.size(), reported);
}

// Files beyond a size limit take only part of a write and then fail, as a filling disk does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit l = saved_;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
};

TEST_F(FaultsTest, ALineThatDoesNotFitLeavesNoFragmentAndTheNextStartsWhole) {
    const fs::path data = Logging.LogFileName;
    const auto before = fs::file_size(data);
    {
        const FileSizeLimit limit(before + 10);
        EXPECT_THROW(AddToLog(Logging, "** a line far longer than the ten bytes still free"), ConsoleError);
        EXPECT_EQ(fs::file_size(data), before);
    }
    AddToLog(Logging, "** next");
    const auto lines = ReadLines(data);
    EXPECT_EQ(lines.back(), "25-02-03_07:04:09~ 46** next");
    EXPECT_EQ(ReadAll(data).back(), '\n');
}

TEST_F(FaultsTest, ControlCharactersOfACommentBecomeBlanks) {
    const size_t before = DataLog().size();
    view.SetText(Ctl::TbxComment, "one\ntwo\r\tthree\x7f");
    console.ButtEnterCommentClick();
    const auto data = DataLog();
    ASSERT_EQ(data.size(), before + 1);
    EXPECT_EQ(data.back().substr(21), "** one two  three ");
    EXPECT_EQ(EventLog().back().substr(23), "one two  three ");
    EXPECT_EQ(view.Text(Ctl::TbxComment), "one two  three ");
}

TEST_F(FaultsTest, NoPassActionCarriesOverTheEndOfHallOnly) {
    Flags.ShowOnMemo = true;
    Deliver(st::SeenCenter, 1000);
    ASSERT_EQ(Readings.TPassCenterDiff, 1000);
    view.SetChecked(Ctl::CbxHallOnly, true);
    Deliver(st::SeenCenter | st::MissedCenter | st::MissedRim_1 | st::MissedRim_2, 9000);
    const size_t events = EventLog().size();
    const size_t memo = view.MemoLines().size();
    view.SetChecked(Ctl::CbxHallOnly, false);
    Deliver(0, 9000);
    EXPECT_EQ(Readings.TPassCenterDiff, 1000);
    EXPECT_EQ(Readings.PrevTPassCenter, 1000);
    EXPECT_EQ(EventLog().size(), events);
    EXPECT_EQ(view.MemoLines().size(), memo);
    EXPECT_EQ(view.Color(Ctl::LblStatusCenterSeen), clr::Lime);
    // A pass seen after the end acts as usual.
    Deliver(st::SeenCenter, 9500);
    EXPECT_EQ(Readings.TPassCenterDiff, 8500);
}

TEST_F(FaultsTest, ParameterFileInAFolderThatTakesNoNewFilesIsWrittenInPlace) {
    const fs::path folder = dir.Path() / "installed";
    fs::create_directory(folder);
    const fs::path file = folder / "Parameters.txt";
    std::ofstream(file) << "1\n";
    const fs::path link = dir.Path() / "linked.txt";
    fs::create_hard_link(file, link);
    fs::permissions(file, fs::perms::all);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    console.ParameterFileName = file.string();
    fs::permissions(dir.Path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    // Root passes every permission check: write as an ordinary user would.
    const uid_t was = static_cast<uid_t>(setfsuid(getuid() == 0 ? 65534 : getuid()));
    std::string error;
    try {
        console.ButtSetDefaultParametersClick();
    } catch (const ConsoleError& e) {
        error = e.what();
    }
    setfsuid(was);
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(error, "");
    const std::string defaults = "18000\n22000\n4000\n5500\n15000\n17000\n5\n180\n650\n150\n230\n";
    EXPECT_EQ(ReadAll(file), defaults);
    EXPECT_EQ(ReadAll(link), defaults); // the same file, not a new one renamed over it
}

// A small tmpfs of its own, unmounted at the end whatever happens.
class SmallDisk {
public:
    SmallDisk(const fs::path& at, const std::string& size) : at_(at) {
        fs::create_directory(at_);
        if (::geteuid() != 0)
            refused_ = "not root: mounting a tmpfs needs root";
        else if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) != 0)
            refused_ = std::string("mount of a tmpfs refused: ") + std::strerror(errno);
    }
    ~SmallDisk() {
        if (refused_.empty())
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    const std::string& Refused() const { return refused_; }
    bool Resize(const std::string& size) {
        return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
                       ("size=" + size).c_str()) == 0;
    }

private:
    fs::path at_;
    std::string refused_;
};

// Writes a file until the disk takes no more.
void FillDisk(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const std::string byte(1, 'x');
    while (::write(fd, byte.data(), 1) > 0) {
    }
    ::close(fd);
}

// Whole lines only: each ends in a newline, starts with a stamp, and is a "**" text or a record with
// the header's columns, every one a number.
void ExpectWholeLines(const fs::path& file, size_t* records = nullptr) {
    const std::string all = ReadAll(file);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), '\n') << file;
    size_t columns = 0;
    size_t n = 0;
    for (const std::string& line : ReadLines(file)) {
        SCOPED_TRACE(line);
        ASSERT_GE(line.size(), 23u);
        for (const size_t at : {2, 5, 8, 11, 14})
            EXPECT_TRUE(line[at] == '-' || line[at] == ':' || line[at] == '_') << at;
        EXPECT_EQ(line[17], '~');
        const std::string text = line.substr(21);
        if (text.starts_with("**")) {
            if (text == record::HeaderLine)
                columns = static_cast<size_t>(std::count(text.begin(), text.end(), ','));
            continue;
        }
        ASSERT_TRUE(text.starts_with(" ,"));
        ASSERT_GT(columns, 0u) << "a record before the header";
        std::string body = text;
        if (body.ends_with(record::ScreenShotMark))
            body.resize(body.size() - record::ScreenShotMark.size());
        EXPECT_EQ(static_cast<size_t>(std::count(body.begin(), body.end(), ',')), columns);
        size_t at = 2;
        for (size_t c = 1; c < columns; ++c) {
            const size_t comma = body.find(',', at);
            const std::string field = body.substr(at, comma - at);
            char* end = nullptr;
            std::strtol(field.c_str(), &end, 10);
            EXPECT_TRUE(end != field.c_str() && *end == '\0') << "column " << c << ": \"" << field << '"';
            at = comma + 1;
        }
        ++n;
    }
    if (records)
        *records = n;
}

// How many commands the simulator says it answered, and with how many reports.
std::pair<long, long> SimCounts(const std::string& output) {
    const auto at = output.find(") after ");
    if (at == std::string::npos)
        return {-1, -1};
    char* end = nullptr;
    const long commands = std::strtol(output.c_str() + at + 8, &end, 10);
    return {commands, std::strtol(end + std::strlen(" commands,"), nullptr, 10)};
}

// Five simulated minutes against the simulator while the working folder's disk is full: every tick
// still sends its command and shows the report; each lost record is reported; the space given back,
// the next record goes into the same log set.
TEST(FullDisk, FiveMinutesOfASimulatorRunOnAFullDisk) {
    TempWorkDir dir;
    SmallDisk disk(dir.Path() / "disk", "256k");
    if (!disk.Refused().empty())
        GTEST_SKIP() << disk.Refused();
    fs::current_path(dir.Path() / "disk");
    // Full before the console starts: not even the new set's first lines fit.
    FillDisk("filler");
    FixedClock clock(LocalTime{2025, 2, 3, 12, 0, 0, 0});
    ErrorRecorder errors;
    TextView view;
    Console console(view);
    view.OnCheckChanged = [&console](Ctl control) { RunHandler(console, control); };
    console.FormCreate((dir.Path() / "disk").string() + "/");
    ASSERT_EQ(errors.Messages.size(), 1u);
    SimProcess sim({"--lockstep", "--seed", "3", "--speedup", "10"});
    console.Link.ArduinoIP = "127.0.0.1";
    console.Link.ArduinoPort = sim.Port();
    view.SetChecked(Ctl::CbxTalk, true);
    const std::string logSet = console.Logging.LogFileName;
    EXPECT_EQ(fs::file_size(logSet), 0u);

    int ticks = 0, reports = 0, lampChanges = 0, compassChanges = 0;
    TColor lamp = view.Color(Ctl::LblStatusCenterSeen);
    QImage compass = view.WindowCanvas().Image().copy();
    auto tick = [&] {
        const uint8_t in = console.Link.InCount;
        console.TimerSendTimer();
        ++ticks;
        reports += console.Link.InCount != in;
        clock.Advance(100);
        if (ticks % 10 == 0) {
            console.TimerScreenShotTimer();
            console.TimerSixMinutesTimer();
        }
        lampChanges += view.Color(Ctl::LblStatusCenterSeen) != lamp;
        lamp = view.Color(Ctl::LblStatusCenterSeen);
        if (ticks % 100 == 0) {
            compassChanges += view.WindowCanvas().Image() != compass;
            compass = view.WindowCanvas().Image().copy();
        }
    };
    for (int i = 0; i < 3000; ++i)
        tick();
    const size_t lost = errors.Messages.size();
    EXPECT_EQ(fs::file_size(logSet), 0u);
    EXPECT_EQ(view.Text(Ctl::TbxOutMessageCount), fmt::sprintf("%3d", ticks % 256));
    EXPECT_EQ(view.Text(Ctl::TbxInMessageCount), fmt::sprintf("%3d", reports % 256));
    EXPECT_GT(lampChanges, 50);
    EXPECT_EQ(compassChanges, 30);
    EXPECT_GT(lost, 30u);
    for (const std::string& m : errors.Messages)
        EXPECT_NE(m.find("No space left on device"), std::string::npos) << m;

    fs::remove("filler");
    int after = 0;
    while (fs::file_size(logSet) == 0 && after < 200) {
        tick();
        ++after;
    }
    EXPECT_EQ(console.Logging.LogFileName, logSet);
    EXPECT_EQ(errors.Messages.size(), lost);
    const auto lines = ReadLines(logSet);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 14), "25-02-03_12:05");
    EXPECT_TRUE(lines[0].substr(21).starts_with(" ,"));
    EXPECT_EQ(sim.Stop(), 0);
    const auto [commands, answers] = SimCounts(sim.Output());
    std::printf("full disk: %d ticks talking, simulator answered %ld commands with %ld reports; %d reports "
                "taken; %zu lines lost and reported; lamp changed %d times, compass %d times in 30 "
                "ten-second spans; first record %d ticks after the space came back\n",
                ticks, commands, answers, reports, lost, lampChanges, compassChanges, after);
    EXPECT_EQ(commands, ticks);
    // Each answer is taken the tick after its command; one later than the receive wait stays queued
    // and is taken a tick late, so at most a few remain untaken at the end.
    EXPECT_LE(reports, answers);
    EXPECT_GE(reports, answers - 3);
    fs::current_path(dir.Path());
}

// The console fills a 64 KiB disk by itself (raw Hall lines every second), runs on full, and goes on
// when the disk is made larger: no line of any log is cut, and every record after that parses.
TEST(FullDisk, ConsoleFillsASmallDiskItselfAndRecoversWithWholeLines) {
    TempWorkDir dir;
    SmallDisk disk(dir.Path() / "disk", "64k");
    if (!disk.Refused().empty())
        GTEST_SKIP() << disk.Refused();
    fs::current_path(dir.Path() / "disk");
    FixedClock clock(LocalTime{2025, 2, 3, 12, 0, 0, 0});
    ErrorRecorder errors;
    TextView view;
    Console console(view);
    view.OnCheckChanged = [&console](Ctl control) { RunHandler(console, control); };
    console.FormCreate((dir.Path() / "disk").string() + "/");
    SimProcess sim({"--lockstep", "--seed", "4", "--speedup", "10"});
    console.Link.ArduinoIP = "127.0.0.1";
    console.Link.ArduinoPort = sim.Port();
    view.SetChecked(Ctl::CbxTalk, true);
    view.SetChecked(Ctl::CbxLogRaw, true);
    const std::string data = console.Logging.LogFileName;
    int ticks = 0;
    auto tick = [&] {
        console.TimerSendTimer();
        console.TimerSixMinutesTimer(); // a raw line each tick, to fill the disk sooner
        clock.Advance(100);
        ++ticks;
    };
    while (errors.Messages.empty() && ticks < 20000)
        tick();
    ASSERT_FALSE(errors.Messages.empty()) << "the disk never filled";
    const int filledAt = ticks;
    for (int i = 0; i < 600; ++i)
        tick();
    const size_t failed = errors.Messages.size();
    size_t recordsFull = 0;
    ExpectWholeLines(data, &recordsFull);

    ASSERT_TRUE(disk.Resize("1m"));
    for (int i = 0; i < 1200; ++i)
        tick();
    size_t records = 0;
    ExpectWholeLines(data, &records);
    for (const fs::path file : {console.Logging.EventLogFileName, console.Logging.HallDataLogFileName})
        EXPECT_EQ(ReadAll(file).back(), '\n') << file;
    for (const std::string& line : ReadLines(console.Logging.HallDataLogFileName)) {
        const bool raw = line.size() == 43 && line.compare(21, 3, " *,") == 0;
        EXPECT_TRUE(raw || line.compare(21, 2, "**") == 0) << line;
    }
    std::printf("64 KiB disk: full after %d ticks, %zu failed lines reported over the next 600 ticks, %zu "
                "records then; %zu records after 1200 ticks on the larger disk\n",
                filledAt, failed, recordsFull, records);
    EXPECT_GE(records, recordsFull + 14); // 1200 ticks: 15 periods of 8 s
    EXPECT_EQ(errors.Messages.size(), failed);
    EXPECT_EQ(console.Logging.LogFileName, data);
    fs::current_path(dir.Path());
}

TEST(Stamps, OneClockReadingPerStampAsMidnightPasses) {
    const struct {
        std::string (*stamp)();
        const char* before;
    } cases[] = {{DateTimeStamp, "25-02-03_23:59:59~999"},
                 {DateTimeStamp2, "25-02-03_2359"},
                 {DateTimeStamp3, "25-02-03_23-59-59~999"}};
    for (const auto& k : cases) {
        int reads = 0;
        SetClockHook([&reads] {
            return reads++ == 0 ? LocalTime{2025, 2, 3, 23, 59, 59, 999} : LocalTime{2025, 2, 4, 0, 0, 0, 0};
        });
        EXPECT_EQ(k.stamp(), k.before);
        EXPECT_EQ(reads, 1);
    }
    SetClockHook({});
}

TEST(OneConsolePerFolder, ASecondLockInTheFolderIsRefusedUntilTheFirstEnds) {
    TempWorkDir dir;
    auto first = std::make_unique<InstanceLock>(dir.Path().string());
    EXPECT_TRUE(first->Held());
    const InstanceLock second(dir.Path().string());
    EXPECT_FALSE(second.Held());
    EXPECT_TRUE(second.Busy());
    EXPECT_NE(second.Reason().find("already running"), std::string::npos);
    // The lock file deleted under the first: the folder stays locked.
    fs::remove(dir.Path() / InstanceLock::FileName);
    const InstanceLock thief(dir.Path().string());
    EXPECT_FALSE(thief.Held());
    EXPECT_TRUE(thief.Busy());
    first.reset();
    const InstanceLock third(dir.Path().string());
    EXPECT_TRUE(third.Held());
}

TEST(OneConsolePerFolder, ASecondConsoleSaysSoAndExits) {
    TempWorkDir dir;
    const InstanceLock running(dir.Path().string());
    ASSERT_TRUE(running.Held());
    const std::string command = "cd '" + dir.Path().string() + "' && QT_QPA_PLATFORM=offscreen timeout 20 '" +
                                PENDULUM_CONSOLE_PATH + "' 2>second.err";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(ReadAll(dir.Path() / "second.err").find("already running"), std::string::npos);
    // It wrote no log set of its own.
    for (const auto& e : fs::directory_iterator(dir.Path()))
        EXPECT_NE(e.path().extension(), ".log") << e.path();
}

} // namespace
