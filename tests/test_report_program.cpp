// The pendulum-report program itself: exit statuses, messages, the picture, memory and follow mode.
#include "report_chart.h"
#include "support/child_process.h"
#include "test_report_helpers.h"

#include <QImage>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace reporttest;

// The program itself: exit codes, messages and the picture.
class ReportProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(PENDULUM_REPORT_PATH).empty())
            GTEST_SKIP() << "pendulum-report not built";
    }
    int Run(const std::string& args, const std::string& before = "") {
        const std::string command =
            fmt::format("{}'{}' {} >out.txt 2>err.txt", before, PENDULUM_REPORT_PATH, args);
        const int status = std::system(command.c_str());
        Out = ReadAll("out.txt");
        Err = ReadAll("err.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    TempWorkDir dir;
    std::string Out, Err;
};

TEST_F(ReportProgram, ExitCodesAndMessages) {
    std::vector<std::string> lines = Join(Opening(Start), TurningRecords(Start, 3000, 4487, 20, -11.85));
    lines.insert(lines.begin() + 10, Stamp(Start) + " ,    13, oops");
    WriteLines("run.log", lines);
    WriteLines("few.log", TurningRecords(Start, 2, 4487, 20, -11.85));

    EXPECT_EQ(Run("--help"), 0);
    EXPECT_NE(Out.find("Usage: pendulum-report"), std::string::npos);
    EXPECT_NE(Out.find("positive minor axis when the bob runs counter-clockwise"), std::string::npos);
    EXPECT_EQ(Run("--version"), 0);
    // "pendulum-report 1.0": whole numbers joined by single dots.
    const std::string prefix = "pendulum-report ";
    ASSERT_TRUE(Out.starts_with(prefix) && Out.ends_with("\n")) << Out;
    const std::string version = Out.substr(prefix.size(), Out.size() - prefix.size() - 1);
    EXPECT_TRUE(!version.empty() && version.find_first_not_of("0123456789.") == std::string::npos &&
                version.front() != '.' && version.back() != '.' && version.find("..") == std::string::npos)
        << Out;

    EXPECT_EQ(Run("--latitude 50 --png out.png run.log"), 0) << Err;
    EXPECT_NE(Out.find("Sense            clockwise seen from above"), std::string::npos) << Out;
    EXPECT_NE(Err.find("run.log:11: 2 columns instead of 19: \"" + Stamp(Start) +
                       " ,    13, oops\"\n"
                       "1 malformed line in total\n"),
              std::string::npos)
        << Err;
    EXPECT_EQ(Err.find("run.log:", Err.find("run.log:") + 1), std::string::npos) << Err;
    EXPECT_TRUE(QImage("out.png").size() == QSize(ChartWidth, ChartHeight));

    EXPECT_EQ(Run("run.log"), 0);
    EXPECT_TRUE(fs::exists("report.png"));

    EXPECT_EQ(Run("run.log nowhere.log"), 2);
    EXPECT_NE(Err.find("cannot read nowhere.log"), std::string::npos) << Err;
    EXPECT_EQ(Run("few.log"), 2);
    EXPECT_NE(Err.find("too few records to fit"), std::string::npos) << Err;
    EXPECT_EQ(Run("--window -1 run.log"), 2);
    EXPECT_NE(Err.find("--help"), std::string::npos) << Err;
    EXPECT_EQ(Run(""), 2);

    // Nothing that is not a file is read: refused at once instead of hanging.
    ASSERT_EQ(::mkfifo("fifo.log", 0644), 0);
    for (const std::string file : {"fifo.log", "/dev/zero"}) {
        EXPECT_EQ(Run("run.log " + file, "timeout 20 "), 2) << file;
        EXPECT_NE(Err.find("cannot read " + file + ": it is a"), std::string::npos) << Err;
    }

    // A clock reset for 400 records is listed and left out.
    std::vector<std::string> reset = Join(Opening(Start), TurningRecords(Start, 3000, 4487, 20, -11.85));
    for (size_t i = 1002; i < 1402; ++i)
        reset[i].replace(0, Stamp(0).size(), Stamp(static_cast<int64_t>(i) * 4487));
    WriteLines("reset.log", reset);
    EXPECT_EQ(Run("reset.log"), 0) << Err;
    EXPECT_NE(Err.find("reset.log:1003-1402: 400 records stamped 2000-01-01"), std::string::npos) << Err;
    EXPECT_NE(Err.find("1 wrong-clock run in total"), std::string::npos) << Err;
    EXPECT_NE(Out.find("400 records in 1 run of a wrong clock left out"), std::string::npos) << Out;
    // So is a set that a clock reset to 2000 opened, and the summary names it.
    WriteLines("00-01-01_0000.log", Join(Opening(0), TurningRecords(0, 50, 4487, 20, 30)));
    EXPECT_EQ(Run("reset.log 00-01-01_0000.log"), 0) << Err;
    EXPECT_NE(Err.find("00-01-01_0000.log:3-52: 50 records stamped 2000-01-01 00:00:00 to "),
              std::string::npos)
        << Err;
    EXPECT_NE(Err.find("1 file of a wrong clock in total"), std::string::npos) << Err;
    EXPECT_NE(Out.find("Wrong clock      00-01-01_0000.log (left out whole)"), std::string::npos) << Out;
}

bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

TEST_F(ReportProgram, RunningOutOfMemoryIsAMessageAndStatusTwo) {
    if (UnderSanitizer())
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
    // A sparse file of 20 GB asks for more record space than a 1 GB limit allows.
    { std::ofstream("huge.log"); }
    fs::resize_file("huge.log", 20ull << 30);
    EXPECT_EQ(Run("huge.log", "ulimit -v 1000000; "), 2);
    EXPECT_NE(Err.find("pendulum-report: out of memory"), std::string::npos) << Err;
}

// Waits (without a deadline that a slow machine could miss in practice) for a file to hold a text.
bool WaitFor(const fs::path& file, const std::string& text) {
    for (int i = 0; i < 1200; ++i) {
        if (ReadAll(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST_F(ReportProgram, FollowsTheConsolesFolderAndStopsOnSigterm) {
    fs::create_directory("console");
    const std::vector<std::string> records = TurningRecords(Start, 400, 4487, 20, -11.85);
    Append("console/25-02-03_0704.log",
           Text(Join(Opening(Start), std::vector<std::string>(records.begin(), records.begin() + 200))));
    ChildProcess report(PENDULUM_REPORT_PATH, {"--follow", "console", "--every", "1", "--png", "follow.png"});

    EXPECT_TRUE(WaitFor("follow.txt", " 200 records ")) << report.Errors();
    Append("console/25-02-03_0704.log",
           Text(std::vector<std::string>(records.begin() + 200, records.begin() + 300)));
    Append("console/25-02-04_0000.log",
           Text(Join(Opening(Start + 300 * 4487),
                     std::vector<std::string>(records.begin() + 300, records.end()))));
    EXPECT_TRUE(WaitFor("follow.txt", " 400 records ")) << ReadAll("follow.txt");
    // Records of long ago: the line says the logs stopped.
    EXPECT_NE(ReadAll("follow.txt").find("  no new records for "), std::string::npos)
        << ReadAll("follow.txt");
    EXPECT_TRUE(QImage("follow.png").size() == QSize(ChartWidth, ChartHeight));

    EXPECT_EQ(report.Stop(), 0);
    EXPECT_NE(report.Output().find(" 400 records "), std::string::npos);
    EXPECT_EQ(report.Errors(), "");
}

} // namespace
