// The run model's follower: appended whole lines and new sets read as the console writes them, files
// told apart by identity, each record and event fact handed out once.
#include "report_summary.h"
#include "run_follower.h"
#include "test_report_helpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <utility>

namespace {

using namespace reporttest;
using run::Follower;

// Whether this process holds any *.log open.
bool HoldsALog() {
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec).extension() == ".log")
            return true;
    }
    return false;
}

TEST(ReportFollow, ReadsAppendedWholeLinesAndNewSets) {
    TempWorkDir dir;
    fs::create_directory("console");
    const fs::path first = "console/25-02-03_0704.log", second = "console/25-02-04_0000.log";
    const std::vector<std::string> records = TurningRecords(Start, 400, 4487, 20, -11.85);
    auto slice = [&](size_t from, size_t to) {
        return std::vector<std::string>(records.begin() + static_cast<std::ptrdiff_t>(from),
                                        records.begin() + static_cast<std::ptrdiff_t>(to));
    };
    Append(first, Text(Join(Opening(Start), slice(0, 100))));
    Append("console/25-02-03_0704.event", "not a data log\n");
    Follower follower("console");
    EXPECT_EQ(follower.Poll(), 103);
    EXPECT_FALSE(HoldsALog());
    EXPECT_EQ(follower.Logs().Samples.size(), 100u);
    EXPECT_EQ(follower.Poll(), 0);

    // A line still being written waits for its end.
    const std::string half = records[150].substr(0, 60);
    Append(first, Text(slice(100, 150)) + half);
    EXPECT_EQ(follower.Poll(), 50);
    EXPECT_EQ(follower.Logs().Samples.size(), 150u);
    Append(first, records[150].substr(60) + "\n");
    EXPECT_EQ(follower.Poll(), 1);
    EXPECT_EQ(follower.Logs().Samples.size(), 151u);
    EXPECT_EQ(follower.Logs().Malformed.Count(), 0);
    EXPECT_EQ(AnalyseRun(follower.Logs(), {}).RecordCount, 151);

    // A new set starts beside the old one.
    Append(second, Text(Join(Opening(Start + 151 * 4487), slice(151, 300))));
    EXPECT_EQ(follower.Poll(), 151);
    EXPECT_EQ(follower.Logs().Files, 2);
    Append(second, Text(slice(300, 400)));
    EXPECT_EQ(follower.Poll(), 100);
    EXPECT_FALSE(HoldsALog());
    const RunReport r = AnalyseRun(follower.Logs(), {});
    EXPECT_EQ(r.RecordCount, 400);
    EXPECT_EQ(r.Gaps.Missing, 0);
    EXPECT_NEAR(r.Fit.Rate, -11.85, 3 * r.Fit.StdError + 0.05);
    EXPECT_NE(FormatOneLine(r).find("400 records"), std::string::npos) << FormatOneLine(r);
}

TEST(ReportFollow, ReadsAgainFromItsStartAFileTruncatedOrReplaced) {
    const std::vector<std::string> records = TurningRecords(Start, 500, 4487, 20, -11.85);
    auto slice = [&](int64_t from, int64_t to) {
        return Text(std::vector<std::string>(records.begin() + from, records.begin() + to));
    };
    struct Case {
        const char* Name;
        int64_t Before; // records 0..Before-1 read first
        bool Replace;   // renamed over, else truncated in place
        int64_t After;  // then the file holds records Before..After-1
    };
    const std::vector<Case> cases = {
        {"replaced, 300 over 100", 100, true, 400},
        {"truncated, refilled with 120", 180, false, 300},
        {"truncated, refilled beyond its old size", 180, false, 450},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempWorkDir dir;
        fs::create_directory("console");
        const fs::path log = "console/25-02-03_0704.log";
        Append(log, Text(Opening(Start)) + slice(0, c.Before));
        Follower follower("console");
        follower.Poll();
        EXPECT_EQ(follower.Logs().Samples.size(), static_cast<size_t>(c.Before));
        const std::string text = Text(Opening(Start + c.Before * 4487)) + slice(c.Before, c.After);
        if (c.Replace) {
            Append("console/new.tmp", text);
            fs::rename("console/new.tmp", log);
        } else {
            fs::resize_file(log, 0);
            Append(log, text);
        }
        follower.Poll();
        const std::vector<std::string> notices = follower.TakeNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], log.string() + " was truncated or replaced; reading it again from its start");
        Append(log, slice(c.After, c.After + 10));
        follower.Poll();
        EXPECT_TRUE(follower.TakeNotices().empty());
        EXPECT_EQ(follower.Logs().Malformed.Count(), 0);
        const RunReport r = AnalyseRun(follower.Logs(), {});
        EXPECT_EQ(r.RecordCount, c.After + 10);
        EXPECT_EQ(r.Duplicates, 0);
        EXPECT_EQ(r.Gaps.Missing, 0);
    }
}

TEST(RunFollower, ReadsOnlyTheConsolesLogsAndKeepsTheNewestRecordByTime) {
    TempWorkDir dir;
    fs::create_directory("console");
    const std::vector<std::string> records = TurningRecords(Start, 50, 4487, 20, -11.85);
    WriteLines("console/" + SetName(Start) + ".log", Join(Opening(Start), records));
    // A stray log sorting after the console's, a Hall log, a copy and a link to a log are no logs.
    WriteLines("console/notes.log", TurningRecords(Start + 100 * Hour, 5, 4487, 20, 0));
    WriteLines("console/" + SetName(Start) + ".hall", TurningRecords(Start + 90 * Hour, 5, 4487, 20, 0));
    WriteLines("console/" + SetName(Start) + ".log~", TurningRecords(Start + 80 * Hour, 5, 4487, 20, 0));
    WriteLines("elsewhere.log", TurningRecords(Start + 70 * Hour, 5, 4487, 20, 0));
    fs::create_symlink(fs::absolute("elsewhere.log"), "console/" + SetName(Start + 70 * Hour) + ".log");
    int64_t handed = 0;
    Follower follower("console", {[&](const Record&) { ++handed; }, {}});
    follower.Poll();
    EXPECT_EQ(follower.Logs().Files, 1);
    EXPECT_EQ(handed, 50);
    ASSERT_TRUE(follower.Newest());
    EXPECT_EQ(follower.Newest()->TimeMs, Start + 49 * 4487);
    // Records an hour back (summer time ending) are handed out, the newest stays the newest.
    Append("console/" + SetName(Start) + ".log",
           Text(TurningRecords(Start + 50 * 4487 - Hour, 3, 4487, 20, 0)));
    follower.Poll();
    EXPECT_EQ(handed, 53);
    EXPECT_EQ(follower.Newest()->TimeMs, Start + 49 * 4487);
}

// Whatever the pieces a run arrives in (records, lines still being written, new sets), the follower
// keeps the records a reading at once keeps, hands each out once, and the run measures the same.
TEST(RunFollower, AFolderFollowedInRandomPiecesMeasuresAsReadAtOnce) {
    constexpr int64_t Interval = 4487, Count = 6000;
    std::vector<std::string> records = TurningRecords(Start, Count, Interval, 20, -11.85, {}, Swing(3));
    // A wrong clock: one record in 2099, an hour in 2000; summer time ending: an hour back.
    records[700].replace(0, Stamp(0).size(), Stamp(At(2099, 6, 1, 12, 0, 0)));
    for (int64_t i = 2000; i < 2000 + Hour / Interval; ++i)
        records[static_cast<size_t>(i)].replace(0, Stamp(0).size(),
                                                Stamp(At(2000, 1, 1, 0, 0, 0) + i * Interval));
    for (int64_t i = 4000; i < Count; ++i)
        records[static_cast<size_t>(i)].replace(0, Stamp(0).size(), Stamp(Start + i * Interval - Hour));
    const std::set<size_t> newSets = {1500, 3333, 5000};

    for (uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        TempWorkDir dir;
        fs::create_directory("console");
        std::mt19937_64 rng(seed);
        std::vector<fs::path> files;
        int64_t handed = 0;
        std::optional<int64_t> newest;
        Follower follower("console", {[&](const Record& r) {
                                          ++handed;
                                          newest = std::max(newest.value_or(r.TimeMs), r.TimeMs);
                                      },
                                      {}});
        // Measured as it grows, as the web's page does, and asked for its numbers after every poll.
        RunMeasure measure(Opts(2.0, 52.0));
        size_t fed = 0;
        auto measureNew = [&] {
            const std::vector<Sample>& read = follower.Logs().Samples;
            for (; fed < read.size(); ++fed)
                measure.Add(read[fed]);
            try {
                measure.Result();
            } catch (const ReportError&) {
            }
        };
        std::string half; // the rest of a line still being written, its end included
        for (size_t i = 0; i < records.size();) {
            if (i == 0 || newSets.count(i)) {
                if (!half.empty())
                    Append(files.back(), std::exchange(half, ""));
                files.push_back("console/" + SetName(Start + static_cast<int64_t>(i) * Interval) + ".log");
                Append(files.back(), Text(Opening(Start + static_cast<int64_t>(i) * Interval)));
            }
            std::string text = std::exchange(half, "");
            const size_t n = std::uniform_int_distribution<size_t>(1, 400)(rng);
            const size_t end = std::min(
                {records.size(), i + n,
                 newSets.lower_bound(i + 1) == newSets.end() ? records.size() : *newSets.lower_bound(i + 1)});
            for (; i < end; ++i)
                text += records[i] + "\n";
            // Often the piece ends in the middle of the next line.
            if (i < records.size() && !newSets.count(i) && rng() % 2) {
                const size_t cut = std::uniform_int_distribution<size_t>(1, records[i].size() - 1)(rng);
                text += records[i].substr(0, cut);
                half = records[i].substr(cut) + "\n";
                ++i;
            }
            Append(files.back(), text);
            follower.Poll();
            measureNew();
        }
        if (!half.empty())
            Append(files.back(), half);
        follower.Poll();
        measureNew();

        ParsedLogs atOnce = ReadLogs(files);
        EXPECT_EQ(atOnce.Outliers.Count(), 1);
        EXPECT_EQ(atOnce.ClockFaultRecords, Hour / Interval);
        EXPECT_EQ(handed, static_cast<int64_t>(follower.Logs().Samples.size()));
        EXPECT_EQ(follower.Logs().Samples.size(), atOnce.Samples.size());
        EXPECT_EQ(follower.Logs().ClockFaultRecords + follower.Logs().Outliers.Count(),
                  atOnce.ClockFaultRecords + atOnce.Outliers.Count());
        ASSERT_TRUE(follower.Newest());
        EXPECT_EQ(follower.Newest()->TimeMs, newest);
        const RunReport followed = AnalyseRun(follower.Logs(), Opts(2.0, 52.0));
        const RunReport fresh = AnalyseRun(atOnce, Opts(2.0, 52.0));
        EXPECT_EQ(follower.Newest()->TimeMs, fresh.ToMs);
        EXPECT_EQ(followed.RecordCount, fresh.RecordCount);
        EXPECT_EQ(followed.FromMs, fresh.FromMs);
        EXPECT_EQ(followed.ToMs, fresh.ToMs);
        EXPECT_EQ(followed.Fit.Rate, fresh.Fit.Rate);
        EXPECT_EQ(followed.Fit.StdError, fresh.Fit.StdError);
        EXPECT_EQ(followed.Airy.Rate, fresh.Airy.Rate);
        EXPECT_EQ(followed.Corrected.Rate, fresh.Corrected.Rate);
        EXPECT_EQ(followed.Corrected.StdError, fresh.Corrected.StdError);
        EXPECT_EQ(followed.Gaps.Missing, fresh.Gaps.Missing);
        ASSERT_EQ(followed.Windows.size(), fresh.Windows.size());
        for (size_t w = 0; w < fresh.Windows.size(); ++w)
            EXPECT_EQ(followed.Windows[w].Corrected, fresh.Windows[w].Corrected) << w;
        EXPECT_EQ(FormatOneLine(followed, Start), FormatOneLine(fresh, Start));
        // The measurement that grew record by record says what a fresh one says, to the last digit.
        RunReport grown = measure.Result();
        CountsInto(atOnce, grown);
        EXPECT_EQ(FormatSummary(grown), FormatSummary(fresh));
    }
}

// Samples in any order, each taken in as it comes (going back over what it changes), measure the run as
// the samples in time order do: the rates, errors, windows and the suspension's windows alike.
TEST(RunMeasure, AnyOrderGivesTheNumbersOfTheRunInOrder) {
    TempWorkDir dir;
    std::set<int64_t> gap;
    for (int64_t i = 1200; i < 1500; ++i)
        gap.insert(i);
    WriteLines("run.log", Join(Opening(Start), TurningRecords(Start, 3000, 4487, 20, -11.85, gap, Swing(3))));
    const ParsedLogs logs = ReadLogs({"run.log"});
    const AnalysisOptions options = Opts(1.0, 52.0);
    const std::string inOrder = FormatSummary(AnalyseRun(logs, options));
    for (uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<Sample> shuffled = logs.Samples;
        std::mt19937_64 rng(seed);
        // Mostly in order, as a console's folder grows: blocks of records swapped and a few stragglers.
        for (size_t i = 0; i + 1 < shuffled.size(); ++i)
            if (rng() % 50 == 0)
                std::swap(shuffled[i], shuffled[std::min(shuffled.size() - 1, i + rng() % 600)]);
        RunMeasure measure(options);
        for (size_t i = 0; i < shuffled.size(); ++i) {
            measure.Add(shuffled[i]);
            if (i % 97 == 0) {
                try {
                    measure.Result();
                } catch (const ReportError&) {
                }
            }
        }
        RunReport r = measure.Result();
        CountsInto(logs, r);
        EXPECT_EQ(FormatSummary(r), inOrder);
    }
}

// The clock put three days forward within a set (a machine that slept, a clock set right): followed
// one record at a time, the records after the jump are kept, as a reading at once keeps them.
TEST(RunFollower, KeepsTheRecordsAfterAClockPutForwardWhenFollowedOneByOne) {
    TempWorkDir dir;
    fs::create_directory("console");
    const fs::path log = "console/" + SetName(Start) + ".log";
    std::vector<std::string> records = TurningRecords(Start, 40, 4487, 20, -11.85);
    const std::vector<std::string> later = TurningRecords(Start + 3 * 24 * Hour, 20, 4487, 20, -11.85);
    records.insert(records.end(), later.begin(), later.end());
    Append(log, Text(Opening(Start)));
    Follower follower("console");
    for (const std::string& r : records) {
        Append(log, r + "\n");
        follower.Poll();
    }
    EXPECT_EQ(follower.Logs().Samples.size(), ReadLogs({log}).Samples.size());
    EXPECT_EQ(follower.Logs().Samples.size(), 60u);
    ASSERT_TRUE(follower.Newest());
    EXPECT_EQ(follower.Newest()->TimeMs, Start + 3 * 24 * Hour + 19 * 4487);
}

// While the run is followed, a clock reset to 2000 opens a set of that date, and a set turns up whose
// name gives a day of the run while its stamps say 2000: neither hands out a record or leaves a sample,
// and the run is the report's, for this follower and for a fresh one of the whole folder alike.
TEST(RunFollower, LeavesOutTheSetsOfAWrongClockAsTheReportDoes) {
    TempWorkDir dir;
    fs::create_directory("console");
    std::vector<fs::path> files = WriteDailySets("console", true);
    int64_t handed = 0;
    Follower follower("console", {[&](const Record&) { ++handed; }, {}});
    follower.Poll();
    const int64_t from = At(2000, 1, 1, 0, 0, 0);
    const std::vector<std::string> wrong = Join(Opening(from), TurningRecords(from, 2400, 9000, 100, 30));
    for (const std::string& name : {std::string("00-01-01_0000.log"), SetName(Start + 50 * Hour) + ".log"}) {
        files.push_back(fs::path("console") / name);
        Append(files.back(), Text({wrong.begin(), wrong.begin() + 1000}));
        follower.Poll();
        Append(files.back(), Text({wrong.begin() + 1000, wrong.end()}));
        follower.Poll();
    }
    const ParsedLogs atOnce = ReadLogs(files);
    ASSERT_EQ(atOnce.WrongClockFiles.size(), 2u);
    const RunReport expected = AnalyseRun(atOnce, Opts(6.0, 52.0));
    Follower fresh("console");
    fresh.Poll();
    for (const Follower* f : {&follower, &fresh}) {
        const ParsedLogs& logs = f->Logs();
        ASSERT_EQ(logs.WrongClockFiles.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const WrongClockFile &got = logs.WrongClockFiles[i], &want = atOnce.WrongClockFiles[i];
            EXPECT_EQ(got.Name, fs::path(want.Name).filename().string());
            EXPECT_EQ(got.Reason, want.Reason);
            EXPECT_EQ(got.Kept.Count, want.Kept.Count);
            EXPECT_EQ(got.Kept.LastLine, want.Kept.LastLine);
        }
        const RunReport followed = AnalyseRun(logs, Opts(6.0, 52.0));
        EXPECT_EQ(followed.RecordCount, expected.RecordCount);
        EXPECT_EQ(followed.FromMs, expected.FromMs);
        EXPECT_EQ(followed.ToMs, expected.ToMs);
        EXPECT_EQ(followed.Gaps.Count, expected.Gaps.Count);
        EXPECT_EQ(followed.Fit.Rate, expected.Fit.Rate);
        ASSERT_TRUE(f->Newest());
        EXPECT_EQ(f->Newest()->TimeMs, expected.ToMs);
    }
    EXPECT_EQ(handed, static_cast<int64_t>(follower.Logs().Samples.size()));
}

// Replaced by a file that begins and ends alike (the same opening, a line end at the old offset):
// only the file's identity tells, and it is read again from its start.
TEST(RunFollower, ReadsAgainAFileReplacedByOneThatBeginsAndEndsAlike) {
    TempWorkDir dir;
    fs::create_directory("console");
    const fs::path log = "console/" + SetName(Start) + ".log";
    const std::vector<std::string> first = TurningRecords(Start, 100, 4487, 20, -11.85);
    std::vector<std::string> second = first;
    for (size_t i = 50; i < second.size(); ++i)
        second[i] = RecordLine(Start + static_cast<int64_t>(i) * 4487, Swing(7));
    WriteLines(log, Join(Opening(Start), first));
    Follower follower("console");
    follower.Poll();
    WriteLines("console/new.tmp",
               Join(Opening(Start), Join(second, TurningRecords(Start + 100 * 4487, 5, 4487, 0, 0))));
    ASSERT_EQ(fs::file_size("console/new.tmp") >= fs::file_size(log), true);
    fs::rename("console/new.tmp", log);
    follower.Poll();
    ASSERT_EQ(follower.TakeNotices().size(), 1u);
    const RunReport r = AnalyseRun(follower.Logs(), {});
    EXPECT_EQ(r.RecordCount, 155); // the 50 changed records besides the first ones, and the 5 new
}

// An event log replaced by a shorter one is read again from its start: its facts are handed out.
TEST(RunFollower, ReadsAgainAnEventLogReplacedByAShorterOne) {
    TempWorkDir dir;
    fs::create_directory("console");
    const fs::path events = "console/" + SetName(Start) + ".event";
    auto line = [](int64_t t, std::string_view m) { return Stamp(t) + ": " + std::string(m); };
    std::vector<std::string> lines;
    for (int i = 0; i < 20; ++i)
        lines.push_back(line(Start + i * 1000, "Missed Rim_2"));
    WriteLines(events, lines);
    std::vector<run::Event> seen;
    Follower follower("console", {{}, [&](const run::Event& e) { seen.push_back(e); }});
    follower.Poll();
    ASSERT_EQ(seen.size(), 20u);
    WriteLines("console/new.tmp", {line(Start + Hour, "Talk Off"), line(Start + Hour + 5, "Talk On")});
    fs::rename("console/new.tmp", events);
    follower.Poll();
    ASSERT_EQ(seen.size(), 22u);
    EXPECT_EQ(seen[20].Fact.Kind, run::FactKind::TalkOff);
    EXPECT_EQ(seen[21].Fact.Kind, run::FactKind::TalkOn);
    EXPECT_EQ(seen[21].Seq, 22);
    EXPECT_EQ(seen[21].File, SetName(Start) + ".event");
}

TEST(RunFacts, ReadsTheConsolesEventLinesIntoTypedFacts) {
    auto line = [](int64_t t, std::string_view m) { return Stamp(t) + ": " + std::string(m); };
    const int64_t t = Start;
    const std::vector<std::string> lines = {
        line(t, "** v 2024-08-08"),
        line(t, "Changed Settings"),
        line(t, "TMidDrive:                650"),
        line(t, "SetPoint_Amplitude_mm:  180"),
        line(t, "Parameter file: /opt/pendulum/Parameters.txt"),
        line(t, "****************************************"),
        line(t + 1, "Talk On"),
        line(t + 2, "Missed Rim_1"),
        line(t + 3, "Center Pass Missed"),
        line(t + 4, "Change found in Heap properties:"),
        line(t + 4, "MaxHeapSize  was:          0 diff: -1000000"),
        line(t + 4, "MaxHeapUsed  was:          0 diff: -800000"),
        line(t + 5, "No reports from the controller"),
        line(t + 6, "Reports again after 12.3 s"),
        line(t + 7, "Changed Settings"),
        line(t + 7, "SetPoint_Amplitude_mm:  200"),
        line(t + 7, "****************************************"),
        line(t + 8, "bob touched by a visitor"),
        line(t + 9, "Talk Off"),
        "a line without a stamp",
    };
    run::EventParser parser;
    std::vector<run::EventFact> facts;
    for (const std::string& l : lines)
        parser.Line(l + "\r", facts);
    using K = run::FactKind;
    const std::vector<std::pair<K, int64_t>> expected = {
        {K::NewSet, t},           {K::Parameters, t},  {K::TalkOn, t + 1},   {K::MissedRim1, t + 2},
        {K::MissedCenter, t + 3}, {K::Heap, t + 4},    {K::LinkLost, t + 5}, {K::LinkBack, t + 6},
        {K::Parameters, t + 7},   {K::Comment, t + 8}, {K::TalkOff, t + 9},  {K::Line, 0},
    };
    ASSERT_EQ(facts.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(facts[i].Kind, expected[i].first);
        EXPECT_EQ(facts[i].TimeMs.value_or(0), expected[i].second);
    }
    EXPECT_TRUE(facts[1].Opening);
    EXPECT_EQ(facts[1].Value(run::SetPointName), 180);
    EXPECT_EQ(facts[1].Value("TMidDrive"), 650);
    EXPECT_EQ(facts[1].Values.size(), 2u);
    EXPECT_FALSE(facts[8].Opening);
    EXPECT_EQ(facts[8].Value(run::SetPointName), 200);
    EXPECT_EQ(facts[7].Seconds, 12.3);
    EXPECT_EQ(facts[9].Text, "bob touched by a visitor");
    EXPECT_EQ(facts[11].Text, "a line without a stamp");
    // One meaning for every reader: a set's opening block is the console's and makes no mark, a later
    // one is the operator's and marks a change of settings; the run's first set marks nothing.
    EXPECT_FALSE(run::IsOperatorAction(facts[1]));
    EXPECT_TRUE(run::IsOperatorAction(facts[8]));
    EXPECT_TRUE(run::IsOperatorAction(facts[9]));
    bool seenBanner = false;
    std::vector<run::Mark> marks;
    for (const run::EventFact& f : facts)
        marks.push_back(run::MarkOf(f, seenBanner));
    EXPECT_EQ(marks[0], run::Mark::None);
    EXPECT_EQ(marks[1], run::Mark::None);
    EXPECT_EQ(marks[8], run::Mark::Settings);
    EXPECT_EQ(marks[9], run::Mark::Comment);
    for (size_t i = 0; i < facts.size(); ++i) {
        if (run::IsOperatorAction(facts[i]) && facts[i].TimeMs) {
            EXPECT_NE(marks[i], run::Mark::None) << i;
        }
    }
}

} // namespace

// A log longer than a slice's bytes is read a slice at a time, so that whoever waits for the
// follower gets a turn, and ends with what a reading at once keeps.
TEST(RunFollower, ALongLogIsReadInSlicesAsReadAtOnce) {
    TempWorkDir dir;
    fs::create_directory("console");
    const int64_t count = 2 * static_cast<int64_t>(Follower::SliceBytes) / 100 + 1000; // ~100 bytes a line
    WriteLines("console/" + SetName(Start) + ".log",
               Join(Opening(Start), TurningRecords(Start + 1000, count, 4487, 20, -11.85)));
    Follower atOnce("console");
    atOnce.Poll();
    const size_t all = atOnce.Logs().Samples.size();
    ASSERT_GT(all, static_cast<size_t>(count) * 9 / 10);

    Follower sliced("console");
    int polls = 0;
    do {
        sliced.Poll(0); // out of time at once: one file's slice a poll
        ++polls;
        if (polls == 1) {
            EXPECT_TRUE(sliced.Pending());
            EXPECT_LT(sliced.Logs().Samples.size(), all);
        }
    } while (sliced.Pending() && polls < 100);
    EXPECT_GE(polls, 3);
    EXPECT_FALSE(sliced.Pending());
    ASSERT_EQ(sliced.Logs().Samples.size(), all);
    for (size_t i = 0; i < all; i += all / 97)
        EXPECT_EQ(sliced.Logs().Samples[i].TimeMs, atOnce.Logs().Samples[i].TimeMs) << i;
    EXPECT_EQ(sliced.Logs().Files, atOnce.Logs().Files);
}

namespace {

struct CountingSink : run::LineSink {
    std::vector<std::string> Lines;
    int Overlongs = 0;
    void Line(std::string_view line) override { Lines.emplace_back(line); }
    void Overlong(std::string_view) override { ++Overlongs; }
};

} // namespace

// A newline-free stretch far over a reader's budget is skipped in slices of that budget, each read going
// on where the last stopped, inside the long line: the reader never holds its lock for the whole file,
// and no tail of the long line comes out as a line of its own.
TEST(RunRead, ALineFarOverTheBudgetIsSkippedInSlicesAndNeverSplit) {
    TempWorkDir tmp;
    const fs::path file = tmp.Path() / "long.log";
    {
        std::ofstream out(file, std::ios::binary);
        out << "first\n" << std::string(5 << 20, 'x') << "\nlast\n";
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    CountingSink sink;
    uint64_t offset = 0;
    bool inOverlong = false;
    int reads = 0;
    for (bool more = true; more && reads < 100; ++reads) {
        ASSERT_EQ(::lseek(fd, static_cast<off_t>(offset), SEEK_SET), static_cast<off_t>(offset));
        const run::LinesRead r = run::ReadLines(fd, sink, false, 1 << 20, inOverlong);
        ASSERT_EQ(r.Error, 0);
        EXPECT_LE(r.Consumed, uint64_t{3} << 20) << "read " << reads;
        offset += r.Consumed;
        inOverlong = r.InOverlong;
        more = r.More;
    }
    ::close(fd);
    EXPECT_GE(reads, 5);
    EXPECT_EQ(sink.Lines, (std::vector<std::string>{"first", "last"}));
    EXPECT_EQ(sink.Overlongs, 1);
    EXPECT_EQ(offset, fs::file_size(file));
}

// The room reserved for a file's samples follows the bytes it holds: a sparse file of 300 GB holds
// none, and must not make the reader ask for tens of gigabytes.
TEST(RunRead, ASparseFileReservesNoRoomForRecordsItCannotHold) {
    TempWorkDir tmp;
    const fs::path file = tmp.Path() / "25-02-03_0704.log";
    std::ofstream(file).close();
    std::error_code ec;
    fs::resize_file(file, uintmax_t{300} << 30, ec);
    if (ec)
        GTEST_SKIP() << "this file system makes no sparse files: " << ec.message();
    run::ParsedLogs logs;
    EXPECT_NO_THROW(run::ReserveSamples(logs, {file}));
    EXPECT_LT(logs.Samples.capacity(), size_t{1} << 20);
}
