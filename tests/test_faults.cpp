// Sound behaviour at the edges: a disk that cannot take a line, a comment with line breaks, the end of
// "Hall Only", a parameter folder that takes no new files, stamps read as midnight passes, and a
// second console in the same folder.
#include "app/instance_lock.h"
#include "support/console_fixture.h"

#include <QSaveFile>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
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
