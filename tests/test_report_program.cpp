// The pendulum-report program itself: exit statuses, messages, the picture, memory and follow mode.
#include "report_chart.h"
#include "support/child_process.h"
#include "test_report_helpers.h"

#include <QImage>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace reporttest;

// The program itself: exit codes, messages and the picture.
class ReportProgram : public ::testing::Test {
protected:
    // An empty path means there is no program to run. Skipping here, in SetUp, keeps the test body
    // from running at all.
    void SetUp() override {
        if (std::string(PENDULUM_REPORT_PATH).empty())
            GTEST_SKIP() << "pendulum-report not built";
    }
    // Runs the program through the shell and waits for it to end. The text in before goes ahead of
    // the program's path, so it can be a wrapper such as "timeout 20 " or a shell command ended by
    // a semicolon. Out and Err then hold this run's text, replacing that of the run before.
    int Run(const std::string& args, const std::string& before = "") {
        const std::string command =
            fmt::format("{}'{}' {} >out.txt 2>err.txt", before, PENDULUM_REPORT_PATH, args);
        const int status = std::system(command.c_str());
        Out = ReadAll("out.txt");
        Err = ReadAll("err.txt");
        // system() returns a wait status, not the exit code. A shell ended by a signal gives -1,
        // which matches none of the statuses the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Run and the tests use relative file names, so they rely on this object for the folder they
    // work in. As a fixture member it is constructed before SetUp runs, anew for each test.
    TempWorkDir dir;
    std::string Out, Err;
};

// Goes through the program's runs one after another in the same folder. The order matters: the
// listing of the folder further down counts on exactly the files written up to that point.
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
    // An assertion, since the substr below would throw, or its length would wrap round, if the
    // output were shorter than the prefix.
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
    // Searches again from one character past the first hit, which the check above has made sure
    // of: the bad line is listed once and no good line is listed with it.
    EXPECT_EQ(Err.find("run.log:", Err.find("run.log:") + 1), std::string::npos) << Err;
    // An image that cannot be loaded has size 0 by 0, so this also proves that the picture is
    // there and readable.
    EXPECT_TRUE(QImage("out.png").size() == QSize(ChartWidth, ChartHeight));

    // Without --png nothing is written where it runs.
    fs::remove("out.png");
    EXPECT_EQ(Run("run.log"), 0);
    EXPECT_FALSE(fs::exists("report.png"));
    EXPECT_EQ(Out.find("Picture"), std::string::npos) << Out;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator("."))
        left.push_back(e.path().filename().string());
    // A directory iterator gives names in no set order, so they are sorted before the comparison.
    // Two of the four names are the logs written above, the other two are Run's own output files.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"err.txt", "few.log", "out.txt", "run.log"}));

    // One unreadable file fails the whole run, even beside a good one.
    EXPECT_EQ(Run("run.log nowhere.log"), 2);
    EXPECT_NE(Err.find("cannot read nowhere.log"), std::string::npos) << Err;
    EXPECT_EQ(Run("few.log"), 2);
    EXPECT_NE(Err.find("too few records to fit"), std::string::npos) << Err;
    // Mistakes on the command line end with status 2 as unreadable data does, and the message
    // points to --help.
    EXPECT_EQ(Run("--window -1 run.log"), 2);
    EXPECT_NE(Err.find("--help"), std::string::npos) << Err;
    EXPECT_EQ(Run(""), 2);

    // Nothing that is not a file is read: refused at once instead of hanging.
    ASSERT_EQ(::mkfifo("fifo.log", 0644), 0);
    // Opening a FIFO that has no writer would block, and /dev/zero has no end. If the program did
    // hang, timeout would end it and return 124, which fails the comparison with 2 instead of
    // stalling the tests.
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

// The macros tell how this test was compiled, while the program runs as a process of its own. The
// answer therefore holds for the program only if both are built with the same sanitizer setting.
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
    // 150 days of records under a limit that the program with a day's fits in (about 95 MB here) and
    // the 150 days' samples, series and sums do not (about 200 MB). A sparse file no longer does it: its
    // holes hold no records, and no room is reserved for them.
    ASSERT_EQ(std::system(fmt::format("'{}' days 150 >/dev/null", PENDULUM_SYNTH_PATH).c_str()), 0);
    // ulimit counts in units of 1024 bytes, so 130000 is about 133 MB, between the two needs given
    // above. It binds only the shell that system() starts and the program run from it, not the
    // test itself.
    EXPECT_EQ(Run("days/*.log", "ulimit -v 130000; "), 2) << Err;
    EXPECT_NE(Err.find("pendulum-report: out of memory"), std::string::npos) << Err;
}

// Reads the two CSV files as a spreadsheet would, with Python's csv module: a line per finding, its
// name and then its values.
const char* const CsvReader = R"(import csv, sys
from datetime import datetime, timezone
def ms(text):
    t = datetime.fromisoformat(text.replace('Z', '+00:00'))
    return round((t - datetime(2000, 1, 1, tzinfo=timezone.utc)).total_seconds() * 1000)
with open(sys.argv[1], newline='') as f:
    rows = list(csv.DictReader(f))
fitted = [r for r in rows if r['fitted'] == '1']
print('columns', ','.join(rows[0].keys()))
print('rows', len(rows))
print('fitted', len(fitted))
print('angles', sum(r['angle_deg'] != '' for r in rows))
print('first', rows[0]['time'], ms(rows[0]['time']))
print('last', rows[-1]['time'], ms(rows[-1]['time']))
points = [((ms(r['time']) - ms(rows[0]['time'])) / 3.6e6, float(r['angle_deg'])) for r in fitted]
mx = sum(x for x, _ in points) / len(points)
my = sum(y for _, y in points) / len(points)
print('slope', sum((x - mx) * (y - my) for x, y in points) / sum((x - mx) ** 2 for x, _ in points))
print('logged', sum(float(r['logged_angle_deg']) % 360 == float(r['angle_deg']) % 360 for r in fitted))
with open(sys.argv[2], newline='') as f:
    windows = list(csv.DictReader(f))
print('windows', len(windows))
for name, pick in (('min', min), ('max', max)):
    w = pick(windows, key=lambda w: float(w['rate_deg_per_h']))
    print(name, w['rate_deg_per_h'], w['error_deg_per_h'], ms(w['from']), ms(w['to']))
)";

// The text of a summary row after its label.
std::string Row(const std::string& out, const std::string& label) {
    // The newline put in front lets a label on the very first line match too. It also shifts the
    // text by one, so the position found for the newline is that of the label in out. The blank
    // after the label keeps a longer word from matching, such as Windows for Window.
    const size_t at = ("\n" + out).find("\n" + label + " ");
    // A missing row gives an empty text. Comparisons with it then fail, and std::stoll throws on
    // it.
    if (at == std::string::npos)
        return "";
    const size_t from = out.find_first_not_of(' ', at + label.size());
    // Without a closing newline the length is huge, and substr cuts it to the end of the text.
    return out.substr(from, out.find('\n', from) - from);
}

// Compares three views of one run: the printed summary, the CSV files as Python reads them, and
// the known input. The counts are taken from the summary first and then looked for in the files.
TEST_F(ReportProgram, CsvFilesHoldTheRecordsAsFittedAndTheWindowsAsPrinted) {
    // Ten hours with a 22 min gap (settling again after it), a record without an angle, 200 records of a
    // clock reset, and the first 500 records again in a second file.
    std::set<int64_t> gap;
    // 300 records at 4487 ms are 1346 s, the 22 minutes of the gap.
    for (int64_t i = 3000; i < 3300; ++i)
        gap.insert(i);
    std::vector<std::string> records = TurningRecords(Start, 8000, 4487, 20, -11.85, gap);
    // The line stays a valid record, so it counts among the records but not among those with an
    // angle.
    records[100] = WithColumn(Column::Angle, "nan", records[100]);
    for (size_t i = 5000; i < 5200; ++i)
        records[i].replace(0, Stamp(0).size(), Stamp(static_cast<int64_t>(i) * 4487));
    WriteLines("run.log", Join(Opening(Start), records));
    WriteLines("copy.log",
               Join(Opening(Start), std::vector<std::string>(records.begin(), records.begin() + 500)));

    const std::string args = "--timezone Europe/Berlin --png p.png run.log copy.log";
    ASSERT_EQ(Run("--csv a.csv --windows-csv w.csv " + args), 0) << Err;
    // Kept apart because the second Run below overwrites Out.
    const std::string summary = Out;
    EXPECT_NE(summary.find("500 duplicates dropped"), std::string::npos) << summary;
    EXPECT_NE(summary.find("200 records in 1 run of a wrong clock left out"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\nCSV              a.csv\nWindows CSV      w.csv\n"), std::string::npos)
        << summary;
    // stoll stops at the first character that is not a digit, so the words after the number do no
    // harm.
    const int64_t recordCount = std::stoll(Row(summary, "Records"));
    const std::string fitted = Row(summary, "Fitted");
    const int64_t fittedCount = std::stoll(fitted);
    // The row reads as one number, " of " and a second number; the 4 skips those four characters.
    // The second number is the count of records that have an angle.
    const int64_t angleCount = std::stoll(fitted.substr(fitted.find(" of ") + 4));
    ASSERT_EQ(recordCount, 8000 - 300 - 200);
    // Strictly fewer, so that the fitted column has rows of both kinds; if all were fitted, the
    // checks on it below would prove little.
    ASSERT_LT(fittedCount, angleCount);

    // RFC 4180's line ends throughout, and the same bytes on stdout for "-", the summary then on stderr.
    const std::string text = ReadAll("a.csv");
    // Counts the CRLF pairs. With one header line and one line per record, as many pairs as there
    // are newlines means that no line ends in a bare newline.
    int64_t crlf = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++crlf;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), recordCount + 1);
    EXPECT_EQ(crlf, recordCount + 1);
    EXPECT_EQ(Run("--csv - " + args), 0) << Err;
    // Compared inside EXPECT_TRUE so that a mismatch prints 200 characters and not two whole
    // tables.
    EXPECT_TRUE(Out == text) << Out.substr(0, 200);
    EXPECT_EQ(Row(Err, "Records"), Row(summary, "Records")) << Err;

    { std::ofstream("read.py") << CsvReader; }
    // The script's errors go to read.txt as well, so a Python traceback appears in the failure
    // message.
    ASSERT_EQ(std::system("python3 read.py a.csv w.csv >read.txt 2>&1"), 0) << ReadAll("read.txt");
    // Each line of the script's output becomes a key, its first word, and a list of the words
    // after it. A key that was not printed gives an empty list through [], so the comparison fails
    // without a crash.
    std::map<std::string, std::vector<std::string>> found;
    std::istringstream lines(ReadAll("read.txt"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        for (std::string word; words >> word;)
            found[key].push_back(word);
    }
    SCOPED_TRACE(ReadAll("read.txt"));
    EXPECT_EQ(found["columns"],
              std::vector<std::string>{
                  "time,angle_deg,amplitude_mm,minor_mm,temperature_c,logged_angle_deg,fitted"});
    EXPECT_EQ(found["rows"], std::vector{std::to_string(recordCount)});
    EXPECT_EQ(found["fitted"], std::vector{std::to_string(fittedCount)});
    EXPECT_EQ(found["angles"], std::vector{std::to_string(angleCount)});
    // The script counts fitted rows whose angle equals the logged one modulo 360. Equality with
    // the fitted count means that fitted angles differ from the log by whole turns at most.
    EXPECT_EQ(found["logged"], std::vector{std::to_string(fittedCount)});
    // Stamps of Berlin's winter time in UTC; the run's span as the summary gives it.
    ASSERT_EQ(found["first"].size(), 2u);
    ASSERT_EQ(found["last"].size(), 2u);
    EXPECT_EQ(found["first"][0], "2025-02-03T06:04:09.046Z");
    // Berlin is one hour ahead of UTC in winter: a stamp of 07:04:09 becomes 06:04:09, in the CSV
    // file and in the summary's span alike.
    EXPECT_EQ(std::stoll(found["first"][1]), Start - Hour);
    EXPECT_TRUE(Row(summary, "Span")
                    .starts_with(FormatTime(std::stoll(found["first"][1])) + " to " +
                                 FormatTime(std::stoll(found["last"][1])) + " "))
        << summary;
    ASSERT_EQ(found["slope"].size(), 1u);
    // The script fits its own least-squares line through the fitted rows, in degrees per hour.
    // Formatting that slope as the summary does compares the two to the printed digits.
    EXPECT_EQ(FormatRate(std::stod(found["slope"][0])) + " (measured)", Row(summary, "Rate"));

    EXPECT_EQ(Row(summary, "Window rates"), found["windows"].at(0) + " windows of 6 h");
    // The script picks the windows with the lowest and the highest rate and prints four values for
    // each: rate, error, start and end. Put together again, they must give the summary's row.
    for (const std::string which : {"min", "max"}) {
        const std::vector<std::string>& w = found[which];
        ASSERT_EQ(w.size(), 4u) << which;
        EXPECT_EQ(Row(summary, "Window " + which),
                  fmt::format("{} (error {}) {}", FormatRate(std::stod(w[0])), FormatError(std::stod(w[1])),
                              FormatRange(std::stoll(w[2]), std::stoll(w[3]))));
    }
}

// Waits (without a deadline that a slow machine could miss in practice) for a file to hold a text.
bool WaitFor(const fs::path& file, const std::string& text) {
    // 1200 tries 100 ms apart allow two minutes before the wait fails.
    for (int i = 0; i < 1200; ++i) {
        if (ReadAll(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Feeds the followed folder in three steps: 200 records, 100 more in the same file, then 100 in a
// second file with opening lines of its own. Waiting for each total shows that the program takes
// up both growth and new files.
TEST_F(ReportProgram, FollowsTheConsolesFolderAndStopsOnSigterm) {
    fs::create_directory("console");
    const std::vector<std::string> records = TurningRecords(Start, 400, 4487, 20, -11.85);
    Append("console/25-02-03_0704.log",
           Text(Join(Opening(Start), std::vector<std::string>(records.begin(), records.begin() + 200))));
    ChildProcess report(PENDULUM_REPORT_PATH, {"--follow", "console", "--every", "1", "--png", "follow.png"});

    // The program must have reported the first 200 before more is appended; otherwise it could
    // read them all in one go, and growth would go untested. The blanks round the number keep 1200
    // from matching.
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
    // Loaded as soon as the text shows 400 records, so the picture has to be complete by then.
    EXPECT_TRUE(QImage("follow.png").size() == QSize(ChartWidth, ChartHeight));

    // Being told to stop is a normal end, hence status 0 and nothing on the error stream.
    EXPECT_EQ(report.Stop(), 0);
    EXPECT_NE(report.Output().find(" 400 records "), std::string::npos);
    EXPECT_EQ(report.Errors(), "");
}

} // namespace
