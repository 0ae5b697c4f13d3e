// The report's follow mode: appended whole lines and new sets read as the console writes them.
#include "report_follow.h"
#include "report_summary.h"
#include "test_report_helpers.h"

namespace {

using namespace reporttest;

// Whether this process holds any *.log open.
bool HoldsALog() {
    // On Linux this directory holds one symlink per open descriptor, so a link whose target ends
    // in .log means a log is still open.
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        // With an error code, a link that can't be read gives an empty path, which matches
        // nothing, instead of throwing.
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec).extension() == ".log")
            return true;
    }
    return false;
}

// Each poll returns the number of whole lines it took, opening lines included, while the samples
// pile up across polls and files.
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
    // Two opening lines and 100 records; the line in the .event file is not counted.
    EXPECT_EQ(follower.Poll(), 102);
    EXPECT_FALSE(HoldsALog());
    EXPECT_EQ(follower.Logs().Samples.size(), 100u);
    EXPECT_EQ(follower.Poll(), 0);

    // A line still being written waits for its end.
    const std::string half = records[150].substr(0, 60);
    // The first 60 characters of record 150 have no newline yet, so only the 50 whole lines before
    // them count.
    Append(first, Text(slice(100, 150)) + half);
    EXPECT_EQ(follower.Poll(), 50);
    EXPECT_EQ(follower.Logs().Samples.size(), 150u);
    // The rest of record 150 completes one line; no malformed line below shows that neither piece
    // was parsed alone.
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
    const Report r = AnalyseRun(follower.Logs(), {});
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
        // The new text goes on from record Before, so old and new samples together make one
        // unbroken run.
        const std::string text = Text(Opening(Start + c.Before * 4487)) + slice(c.Before, c.After);
        if (c.Replace) {
            Append("console/new.tmp", text);
            fs::rename("console/new.tmp", log);
        } else {
            // Emptied and refilled between two polls, so the follower never sees the file empty.
            fs::resize_file(log, 0);
            Append(log, text);
        }
        follower.Poll();
        const std::vector<std::string> notices = follower.TakeNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], log.string() + " was truncated or replaced; reading it again from its start");
        // An ordinary append after the second reading must raise no further notice.
        Append(log, slice(c.After, c.After + 10));
        follower.Poll();
        EXPECT_TRUE(follower.TakeNotices().empty());
        EXPECT_EQ(follower.Logs().Malformed.Count(), 0);
        const Report r = AnalyseRun(follower.Logs(), {});
        // Samples from before the change are kept: in the first case 100 + 300 + 10 = 410.
        EXPECT_EQ(r.RecordCount, c.After + 10);
        EXPECT_EQ(r.Duplicates, 0);
        EXPECT_EQ(r.Gaps.Missing, 0);
    }
}

} // namespace
