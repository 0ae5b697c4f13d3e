// The report's reading stage: stamps, record lines against the record table, files, problems.
#include "report_summary.h"
#include "run_clock.h"
#include "test_report_helpers.h"

#include <sys/stat.h>

namespace {

using namespace reporttest;

// A stamp becomes milliseconds since the start of 2000. Its last part is three characters wide and
// padded with blanks on the left, so "~ 46" is 46 ms and not 460.
TEST(ReportStamp, ReadsTheConsoleStampAndRejectsAnythingElse) {
    EXPECT_EQ(ParseStamp("25-02-03_07:04:09~ 46"), Start);
    EXPECT_EQ(ParseStamp("25-02-03_07:04:09~  0"), At(2025, 2, 3, 7, 4, 9, 0));
    EXPECT_EQ(ParseStamp("25-02-03_07:04:09~999"), At(2025, 2, 3, 7, 4, 9, 999));
    // Zero is a valid time, the first instant of 2000.
    EXPECT_EQ(ParseStamp("00-01-01_00:00:00~  0"), 0);
    EXPECT_EQ(ParseStamp("24-02-29_23:59:59~  7"), At(2024, 2, 29, 23, 59, 59, 7));
    // Each text has one thing wrong: 29 February in a common year, month 13, hour 24, minute 60, a
    // blank inside the milliseconds or nothing but blanks there, wrong separators, one character
    // too few, and a dot in place of the tilde and its padding.
    const char* bad[] = {"25-02-29_07:04:09~ 46", "25-13-03_07:04:09~ 46", "25-02-03_24:00:00~ 46",
                         "25-02-03_07:60:09~ 46", "25-02-03_07:04:09~4 6", "25-02-03_07:04:09~   ",
                         "25/02/03_07:04:09~ 46", "25-02-03 07:04:09~ 46", "25-02-03_07:04:09~ 4",
                         "25-02-03_07:04:09.046"};
    for (const char* s : bad)
        EXPECT_FALSE(ParseStamp(s)) << s;
    // The printed form drops the milliseconds, while Stamp keeps them and gives back the text
    // parsed at the top.
    EXPECT_EQ(FormatTime(Start), "2025-02-03 07:04:09");
    EXPECT_EQ(Stamp(Start), "25-02-03_07:04:09~ 46");
}

TEST(ReportLine, ReadsTheColumnsOfAConsoleRecord) {
    // 19 columns follow the stamp. The comma after the last one ends it and does not open a
    // twentieth.
    const LineResult r = ParseLine(
        "25-02-03_07:04:09~ 46 ,    13,    41234,     4487,  187,    40112,   96,    42371,   94,   1230, "
        "    3,    57,    21,   123,    99,    29,   -69,  2215,    48, 10132, ");
    ASSERT_EQ(r.Kind, LineKind::Record) << r.Reason;
    EXPECT_EQ(r.Rec.TimeMs, Start);
    EXPECT_FALSE(r.Rec.ScreenShot);
    // Columns from the start, middle and end of the line, one of them negative, so a shift by one
    // column would show.
    const std::pair<Column, int64_t> expected[] = {
        {Column::Stat, 13},   {Column::TPCenter, 41234}, {Column::TDiff, 4487},
        {Column::ARim, 1230}, {Column::Short, 3},        {Column::Angle, 57},
        {Column::AnglY, -69}, {Column::Temp, 2215},      {Column::Baro, 10132}};
    for (const auto& [column, value] : expected)
        EXPECT_EQ(r.Rec.Value(column), value) << record::Info(column).Name;
}

TEST(ReportLine, SortsLinesIntoRecordsSkippedAndMalformed) {
    // Fields left alone keep their defaults, which the checks after the loop rely on. A value
    // wider than its field moves everything after it, so the line has to be split at its commas
    // and not at fixed positions.
    Values wide;
    wide.Short = -12345; // wider than its field
    wide.Angle = -180;
    wide.Minor = 3;
    struct Case {
        std::string Line;
        LineKind Kind;
        std::string Reason; // part of the message for a malformed line
    };
    // Many ranges are tested from both sides: Angle 180 passes and 181 fails, Stat 65535 passes
    // and 65536 fails, ARim 655350 passes and 655360 fails. Short and Angle may be nan or
    // infinite, Stat and Temp may not. Thirty extra commas end thirty empty columns, hence 19 + 30
    // = 49. The x replaces character 30: the stamp takes 21 characters, its comma with a blank 2,
    // and the first column with its comma 7, so 30 is where TPCenter begins.
    const Case cases[] = {
        {RecordLine(Start, {}), LineKind::Record, ""},
        {RecordLine(Start, {}, true), LineKind::Record, ""},
        {RecordLine(Start, {}) + "\r", LineKind::Record, ""},
        {RecordLine(Start, wide), LineKind::Record, ""},
        {WithColumn(Column::Short, "nan"), LineKind::Record, ""},
        {WithColumn(Column::Angle, "-inf"), LineKind::Record, ""},
        {WithColumn(Column::Stat, "65535"), LineKind::Record, ""},
        {WithColumn(Column::TDiff, "-65535"), LineKind::Record, ""},
        {WithColumn(Column::ARim, "655350"), LineKind::Record, ""},
        {WithColumn(Column::Angle, "180"), LineKind::Record, ""},
        {Stamp(Start) + "** v 2024-08-08", LineKind::Skipped, ""},
        {Stamp(Start) + Header, LineKind::Skipped, ""},
        {Stamp(Start) + "** Drive Enabled", LineKind::Skipped, ""},
        {Stamp(Start) + "** a comment, with commas, 1, 2, 3", LineKind::Skipped, ""},
        {"", LineKind::Skipped, ""},
        {"garbage", LineKind::Malformed, "no time stamp"},
        {"25-02-31_07:04:09~ 46 ,    13, ", LineKind::Malformed, "bad time stamp"},
        {Stamp(Start) + ": Talk On", LineKind::Malformed, "neither a data record"},
        {Stamp(Start) + " *, 131, 127,  96, 160", LineKind::Malformed, "neither a data record"},
        {RecordLine(Start, {}).substr(0, 100), LineKind::Malformed, "columns instead of 19"},
        {RecordLine(Start, {}) + "    1, ", LineKind::Malformed, "20 columns instead of 19"},
        {RecordLine(Start, {}) + std::string(30, ','), LineKind::Malformed, "49 columns instead of 19"},
        {RecordLine(Start, {}).replace(30, 1, "x"), LineKind::Malformed,
         "column TPCenter is not a whole number"},
        {WithColumn(Column::Angle, "5.5"), LineKind::Malformed, "column Angle is not a whole number"},
        {WithColumn(Column::Angle, "   "), LineKind::Malformed, "column Angle is empty"},
        // Values the console cannot write: each column's own range.
        {WithColumn(Column::Angle, "181"), LineKind::Malformed, "column Angle is 181, outside -180..180"},
        {WithColumn(Column::Angle, "-181"), LineKind::Malformed, "column Angle is -181, outside -180..180"},
        {WithColumn(Column::Stat, "65536"), LineKind::Malformed, "column Stat is 65536, outside 0..65535"},
        {WithColumn(Column::Stat, "-1"), LineKind::Malformed, "column Stat is -1, outside 0..65535"},
        {WithColumn(Column::TPCenter, "99999"), LineKind::Malformed, "column TPCenter is 99999, outside"},
        {WithColumn(Column::TDiff, "-65536"), LineKind::Malformed, "column TDiff is -65536, outside"},
        {WithColumn(Column::APC, "256"), LineKind::Malformed, "column APC is 256, outside 0..255"},
        {WithColumn(Column::ARim, "1235"), LineKind::Malformed, "column ARim is 1235, not a multiple of 10"},
        {WithColumn(Column::ARim, "655360"), LineKind::Malformed, "column ARim is 655360, outside"},
        {WithColumn(Column::Short, "70000"), LineKind::Malformed, "column Short is 70000, outside"},
        {WithColumn(Column::AmplX, "-1"), LineKind::Malformed, "column AmplX is -1, outside 0..20000"},
        {WithColumn(Column::AnglY, "200"), LineKind::Malformed, "column AnglY is 200, outside"},
        {WithColumn(Column::Temp, "32768"), LineKind::Malformed, "column Temp is 32768, outside"},
        {WithColumn(Column::Baro, "99999999999999999999"), LineKind::Malformed, "column Baro is not a whole"},
        // Integer readings are never written as non-finite words.
        {WithColumn(Column::Stat, "nan"), LineKind::Malformed, "column Stat is not a whole number"},
        {WithColumn(Column::Temp, "inf"), LineKind::Malformed, "column Temp is not a whole number"},
    };
    // An empty Reason is found in any text, so for records and skipped lines only the kind is
    // tested; the malformed ones must also give the right cause.
    for (const Case& c : cases) {
        const LineResult r = ParseLine(c.Line);
        EXPECT_EQ(r.Kind, c.Kind) << c.Line << " / " << r.Reason;
        EXPECT_NE(r.Reason.find(c.Reason), std::string::npos) << c.Line << " / " << r.Reason;
    }
    EXPECT_TRUE(ParseLine(RecordLine(Start, {}, true)).Rec.ScreenShot);
    EXPECT_EQ(ParseLine(RecordLine(Start, wide)).Rec.Value(Column::Short), -12345);
    EXPECT_EQ(ParseLine(RecordLine(Start, wide)).Rec.Value(Column::Temp), 215);
    // A nan leaves that one reading without a value; the rest of the record stays usable.
    const Record nan = ParseLine(WithColumn(Column::Short, "nan")).Rec;
    EXPECT_FALSE(nan.Value(Column::Short));
    EXPECT_EQ(nan.Value(Column::Angle), 57);
    // ToSample turns the parsed record into the form that the analysis works on, with flags for
    // what is present, since a plain number cannot say that it is missing.
    const Sample sample = ToSample(ParseLine(RecordLine(Start, {}, true)).Rec);
    EXPECT_EQ(sample.TimeMs, Start);
    // The column takes only multiples of ten, so dividing by ten loses nothing: 1230 becomes 123.
    EXPECT_EQ(sample.ARim, 123); // whole mm
    EXPECT_EQ(sample.Short, 3);
    EXPECT_EQ(sample.Angle, 57);
    EXPECT_EQ(sample.Temp, 215);
    EXPECT_TRUE(sample.Has(Sample::HasAngle) && sample.Has(Sample::HasShort) &&
                sample.Has(Sample::ScreenShot));
    EXPECT_FALSE(ToSample(nan).Has(Sample::HasShort));
    // The default swing, 123 by 3 mm at 57 degrees, from its whole-degree phases.
    EXPECT_TRUE(sample.Has(Sample::HasMinor));
    // The phases are logged in whole degrees, so the minor axis worked out from them is only near
    // 3 mm; hence the tolerance of 1 mm.
    EXPECT_NEAR(sample.MinorMm(), 3.0, 1.0);
    // The minor axis needs both amplitudes and both phases. Taking away any one of the four must
    // clear the flag, so that no value is made from the other three.
    for (const Column c : {Column::AmplX, Column::AmplY, Column::AnglX, Column::AnglY})
        EXPECT_FALSE(ToSample(ParseLine(WithColumn(c, "nan")).Rec).Has(Sample::HasMinor))
            << record::Info(c).Name;
}

// Good and bad lines alternate so that each bad line's number can be worked out, and the listing
// is checked for its escapes, its cut and its limit.
TEST(ReportLine, ListsTheFirstTwentyMalformedLinesPrintablyThenTheTotal) {
    TempWorkDir dir;
    std::vector<std::string> lines = Opening(Start);
    for (int i = 0; i < 50; ++i) {
        lines.push_back(RecordLine(Start + i * 4000, {}));
        lines.push_back(i == 0   ? Stamp(Start) + " ,\x1b[31mred\ttab\\" + "\xc3\xa9"
                        : i == 1 ? Stamp(Start) + " ," + std::string(500, 'x')
                                 : "garbage " + std::to_string(i));
    }
    lines.push_back(std::string(MaxLineLength + 10, 'y')); // never held whole
    // A good record after the overlong line: reading has to pick up again at the next line. That
    // makes 51 records and 51 malformed lines.
    lines.push_back(RecordLine(Start + 50 * 4000, {}));
    WriteLines("bad.log", lines);
    const ParsedLogs logs = ReadLogs({"bad.log"});
    EXPECT_EQ(logs.Samples.size(), 51u);
    EXPECT_EQ(logs.Malformed.Count(), 51);
    // The count goes on past the 20 texts that are kept. The assertion guards the indexing up to
    // 19 below.
    ASSERT_EQ(logs.Malformed.Shown().size(), 20u);
    // Control characters and bytes beyond ASCII are written as escapes, and a backslash is doubled
    // so that it cannot be taken for one. The log's bytes therefore cannot change colours or move
    // the cursor in a terminal.
    EXPECT_EQ(logs.Malformed.Shown()[0], "bad.log:4: 1 column instead of 19: \"25-02-03_07:04:09~ 46 ,"
                                         "\\x1b[31mred\\ttab\\\\\\xc3\\xa9\"");
    const std::string& cut = logs.Malformed.Shown()[1];
    // The 500 letters are cut short and the cut is marked with dots, which keeps one bad line from
    // flooding the listing.
    EXPECT_TRUE(cut.starts_with("bad.log:6: ")) << cut;
    EXPECT_TRUE(cut.ends_with("xxx...\"")) << cut;
    EXPECT_LT(cut.size(), 200u);
    EXPECT_EQ(logs.Malformed.Shown()[19], "bad.log:42: no time stamp: \"garbage 19\"");
    const std::string listing = logs.Malformed.Listing("malformed line");
    EXPECT_TRUE(listing.ends_with("\n51 malformed lines in total, the first 20 shown\n")) << listing;
    // 20 listed lines and the line with the total.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 21);
}

// Single records with a stray stamp are dropped one by one and counted as outliers. The first and
// last places are tested too, as a record there has a neighbour on one side only.
TEST(ReportLine, LeavesOutStampsFarFromTheirNeighbours) {
    struct Case {
        std::string Name;
        std::vector<int> Bad; // indices of records whose stamp is years off
        size_t Left;          // records left
    };
    const Case cases[] = {
        {"middle", {5}, 9}, {"first", {0}, 9}, {"last", {9}, 9}, {"two apart", {2, 7}, 8}, {"none", {}, 10},
    };
    for (const Case& c : cases) {
        TempWorkDir dir;
        std::vector<std::string> lines = Opening(Start);
        for (int i = 0; i < 10; ++i) {
            const bool bad = std::find(c.Bad.begin(), c.Bad.end(), i) != c.Bad.end();
            // The stray stamp lies 4000 hours ahead, about 167 days and far beyond the limit of
            // one day, while the good records are 4 s apart.
            lines.push_back(RecordLine(bad ? Start + 4000 * Hour : Start + i * 4000, {}));
        }
        WriteLines("run.log", lines);
        ParsedLogs logs = ReadLogs({"run.log"});
        EXPECT_EQ(logs.Samples.size(), c.Left) << c.Name;
        EXPECT_EQ(logs.Outliers.Count(), static_cast<int64_t>(c.Bad.size())) << c.Name;
        if (!c.Bad.empty()) {
            EXPECT_EQ(logs.Outliers.Shown()[0],
                      fmt::format("run.log:{}: time stamp {} lies more than a day from its neighbours",
                                  c.Bad[0] + 3, FormatTime(Start + 4000 * Hour)))
                << c.Name;
        }
        const RunReport r = AnalyseRun(logs, {});
        // The good records span 36 s at most, so a single stray stamp left in would push the span
        // far past an hour.
        EXPECT_LT(r.ToMs - r.FromMs, Hour) << c.Name;
    }
}

// The numbers beside the lines are those the messages must use: skipped and malformed lines count
// towards them too.
TEST(ReportFiles, SkipsMarksAndReportsAMalformedLineByFileAndLine) {
    TempWorkDir dir;
    std::vector<std::string> lines = Opening(Start);              // lines 1, 2
    lines.push_back(RecordLine(Start + 4000, {}));                // 3
    lines.push_back(Stamp(Start + 5000) + "** Drive Enabled");    // 4
    lines.push_back(RecordLine(Start + 8000, {}, true));          // 5
    lines.push_back(Stamp(Start + 9000) + "** ForceResync");      // 6
    lines.push_back(RecordLine(Start + 12000, {}).substr(0, 60)); // 7: cut short
    lines.push_back(RecordLine(Start + 16000, {}));               // 8
    lines.push_back(Stamp(Start + 17000) + "** v 2024-08-08");    // 9: a second set in the same minute
    lines.push_back(Stamp(Start + 17000) + Header);               // 10
    lines.push_back(RecordLine(Start + 20000, {}, true));         // 11
    WriteLines("marks.log", lines);
    ParsedLogs logs = ReadLogs({"marks.log"});
    ASSERT_EQ(logs.Malformed.Count(), 1);
    EXPECT_TRUE(logs.Malformed.Shown()[0].starts_with("marks.log:7: ")) << logs.Malformed.Shown()[0];
    EXPECT_EQ(logs.Lines, 11);
    EXPECT_EQ(logs.SkippedLines, 6);
    const RunReport r = AnalyseRun(logs, {});
    const std::vector<Sample>& s = logs.Samples;
    ASSERT_EQ(s.size(), 4u);
    EXPECT_TRUE(s[1].Has(Sample::ScreenShot));
    EXPECT_TRUE(s[3].Has(Sample::ScreenShot));
    EXPECT_FALSE(s[0].Has(Sample::ScreenShot) || s[2].Has(Sample::ScreenShot));
    EXPECT_EQ(s[2].TimeMs, Start + 16000);
    EXPECT_NE(FormatSummary(r).find("1 malformed line"), std::string::npos);
}

TEST(ReportFiles, MergesFilesGivenInAnyOrderAcrossMidnightAndCountsRepeatsOnce) {
    TempWorkDir dir;
    // 900 records 4 s apart run from 23:30:00 to 00:29:56, half of them on each side of midnight.
    const int64_t evening = At(2025, 2, 3, 23, 30, 0, 0);
    const std::vector<std::string> all = TurningRecords(evening, 900, 4000, -170, -11.85);
    // The change of day starts a new set with its own opening lines.
    std::vector<std::string> before = Opening(evening), after = Opening(At(2025, 2, 4, 0, 0, 0, 3));
    // Sorted into the two sets by the date at the head of each stamp.
    for (const std::string& l : all)
        (l.starts_with("25-02-03") ? before : after).push_back(l);
    // Makes sure that both files really hold part of the run; with one of them nearly empty the
    // merge would hardly be tested.
    ASSERT_GT(before.size(), 100u);
    ASSERT_GT(after.size(), 100u);
    WriteLines("25-02-03_2330.log", before);
    WriteLines("25-02-04_0000.log", after);

    // The later file is given first and then once more at the end, so the files have to be put in
    // order and the repeated records dropped.
    const Analysed a = AnalyseKeep({"25-02-04_0000.log", "25-02-03_2330.log", "25-02-04_0000.log"});
    const RunReport& r = a.R;
    EXPECT_EQ(r.Files, 3);
    EXPECT_EQ(r.RecordCount, 900);
    // Everything in the second file but its two opening lines: 450 records, each counted once
    // among the 900.
    EXPECT_EQ(r.Duplicates, static_cast<int64_t>(after.size()) - 2);
    // Steps of exactly 4 s throughout mean the samples are in order, with no repeat and no hole at
    // midnight.
    for (size_t i = 1; i < a.Series.size(); ++i)
        ASSERT_EQ(a.Series[i].TimeMs - a.Series[i - 1].TimeMs, 4000) << i;
    EXPECT_EQ(r.FromMs, evening);
    EXPECT_EQ(r.Gaps.Missing, 0);
    // The fixed 0.05 keeps the limit from shrinking to nothing when the fit's own error is very
    // small.
    EXPECT_NEAR(r.Fit.Rate, -11.85, 3 * r.Fit.StdError + 0.05);
    EXPECT_NE(FormatSummary(r).find("Span             2025-02-03 23:30:00 to 2025-02-04 00:29:56 (59.9 min)"),
              std::string::npos)
        << FormatSummary(r);
}

TEST(ReportFiles, TooFewRecordsOrAnUnreadableFileEndTheReport) {
    TempWorkDir dir;
    struct Case {
        std::string Name;
        std::vector<std::string> Lines;
        std::string Message;
    };
    // Swaps the default angle, 57, for a nan of the same width. It depends on that default: if the
    // text were not found, replace would throw.
    auto withoutAngle = [](int64_t t) {
        std::string l = RecordLine(t, {});
        return l.replace(l.find("   57,"), 6, "  nan,");
    };
    // Each file misses a different need of the fit. In stamps.log the middle record lies 3000
    // hours away and is dropped, which leaves two. The records in instant.log differ in a column,
    // so they are not dropped as repeats and get as far as the check for a span of time.
    const Case cases[] = {
        {"empty.log", Opening(Start), "too few records to fit: 0 data records"},
        {"stamps.log",
         {RecordLine(Start, {}), RecordLine(Start + 3000 * Hour, {}), RecordLine(Start + 4000, {})},
         "too few records to fit: 2 data records"},
        {"two.log", TurningRecords(Start, 2, 4000, 0, -11.85), "too few records to fit: 2 data records"},
        // Three distinct records, but all at one instant.
        {"instant.log",
         {RecordLine(Start, {}), RecordLine(Start, Values{.Angle = 12}),
          RecordLine(Start, Values{.Short = 9})},
         "span no time"},
        {"angleless.log",
         {withoutAngle(Start), withoutAngle(Start + 4000), withoutAngle(Start + 8000)},
         "0 of 3 records have an angle"},
    };
    for (const Case& c : cases) {
        WriteLines(c.Name, c.Lines);
        // Caught by hand and not with EXPECT_THROW, because the message is checked as well.
        // Getting past Analyse without an exception is itself a failure.
        try {
            Analyse({c.Name});
            ADD_FAILURE() << c.Name;
        } catch (const ReportError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << c.Name << ": " << e.what();
        }
    }
    EXPECT_THROW(ReadLogs({"missing.log"}), ReportError);
    fs::create_directory("folder.log");
    ASSERT_EQ(::mkfifo("fifo.log", 0644), 0);
    // Refused at once, the FIFO never waited on: neither is a file that ends.
    for (const auto& [file, what] : std::vector<std::pair<std::string, std::string>>{
             {"folder.log", "a folder"}, {"fifo.log", "a FIFO"}, {"/dev/zero", "a device"}}) {
        try {
            // No run.log has been written in this test, yet the message must name the other file:
            // the kind of each file is checked before the first one is opened.
            ReadLogs({"run.log", file});
            ADD_FAILURE() << file;
        } catch (const ReportError& e) {
            EXPECT_EQ(std::string(e.what()),
                      fmt::format("cannot read {}: it is {}, not a log file", file, what));
        }
        // Reading a single file refuses it too, without relying on the check that ReadLogs makes
        // for the whole list.
        ParsedLogs logs;
        EXPECT_THROW(ReadLog(file, logs), ReportError) << file;
    }
}

TEST(ReportClock, LeavesOutRunsOfAWrongClockAndListsThem) {
    // A day of records turning at -11.852 deg/h; some runs restamped as a wrong clock would.
    constexpr int64_t Count = 19'000, Interval = 4487;
    // 19,000 records at 4487 ms last 23.7 hours. Both false dates lie decades away from that day.
    const int64_t y2000 = At(2000, 1, 1, 0, 0, 0), y2099 = At(2099, 6, 1, 12, 0, 0);
    struct Case {
        const char* Name;
        int64_t From, To;   // records restamped, From..To-1
        int64_t NewFirstMs; // the first one's new stamp, the rest at the usual interval after it
        int64_t LeftOut;    // records left out
    };
    // Unlike lone stray stamps, which count as outliers, these are runs of neighbouring records
    // that agree with each other, as few as three. They are placed in the middle and at both ends,
    // since a run at an end has good records on one side only. The first case is the control
    // without any change.
    const std::vector<Case> cases = {
        {"none", 0, 0, 0, 0},
        {"reset to 2000 for 400 records", 8000, 8400, y2000, 400},
        {"three in 2099", 5000, 5003, y2099, 3},
        {"the first 50 in 2000", 0, 50, y2000, 50},
        {"the last 5 in 2099", Count - 5, Count, y2099, 5},
        // Summer time ending: an hour back for the rest of the file is no clock fault.
        {"an hour back to the end", 12000, Count, Start + 12000 * Interval - Hour, 0},
    };
    TempWorkDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> records = TurningRecords(Start, Count, Interval, 20, -11.852);
        // The restamped records keep the usual interval among themselves, so only the jumps at the
        // two ends of the run give it away.
        for (int64_t i = c.From; i < c.To; ++i)
            records[static_cast<size_t>(i)].replace(0, Stamp(0).size(),
                                                    Stamp(c.NewFirstMs + (i - c.From) * Interval));
        WriteLines("run.log", Join(Opening(Start), records));
        ParsedLogs logs = ReadLogs({"run.log"});
        EXPECT_EQ(logs.ClockFaultRecords, c.LeftOut);
        const RunReport r = AnalyseRun(logs, Opts(6.0, 52.0));
        EXPECT_EQ(r.ClockFaultRuns, c.LeftOut > 0 ? 1 : 0);
        EXPECT_EQ(r.RecordCount, Count - c.LeftOut);
        // Summer time shifts the rate unless stamps are taken to UTC first.
        if (c.To - c.From == c.LeftOut) {
            // Reached where all restamped records were left out, and in the control, where both
            // numbers are 0. The hour put back has 7000 restamped and none left out, so its rate
            // is not held to this limit.
            EXPECT_NEAR(r.Fit.Rate, -11.852, 3 * r.Fit.StdError + 1e-3);
        }
        if (c.LeftOut == 0)
            continue;
        // A run left out at either end only shortens the span. One in the middle leaves a hole,
        // and its records then count as missing.
        const bool edge = c.From == 0 || c.To == Count;
        // With the first 50 left out, the run starts at record 50.
        EXPECT_EQ(r.FromMs, Start + (c.From == 0 ? c.To : 0) * Interval);
        // With the last 5 left out, it ends at record 18,994, the one before them.
        EXPECT_EQ(r.ToMs, Start + (c.To == Count ? c.From - 1 : Count - 1) * Interval);
        EXPECT_EQ(r.Gaps.Missing, edge ? 0 : c.LeftOut);
        ASSERT_EQ(logs.ClockFaults.Shown().size(), 1u);
        // Line numbers after the two opening lines.
        EXPECT_EQ(
            logs.ClockFaults.Shown()[0],
            fmt::format("run.log:{}-{}: {} records stamped {} to {} break the run's time order (a wrong "
                        "clock); left out",
                        c.From + 3, c.To + 2, c.LeftOut, FormatTime(c.NewFirstMs),
                        FormatTime(c.NewFirstMs + (c.LeftOut - 1) * Interval)));
        EXPECT_NE(
            FormatSummary(r).find(fmt::format("{} records in 1 run of a wrong clock left out", c.LeftOut)),
            std::string::npos);
    }
}

// Whole sets of a wrong clock beside a run of three days in daily sets, which holds a few records of 2099
// besides: the sets are left out and named, and the run measures as it does without any of it.
TEST(ReportClock, LeavesOutTheSetsOfAWrongClockWhole) {
    using Why = WrongClockFile::Why;
    // Reason is the cause the reader must give for leaving out the file, which depends on its name
    // as well as on its stamps.
    struct Case {
        const char* Name;
        std::string File;
        Why Reason;
    };
    // In the first case name and stamps agree, so only the distance from the other sets tells. In
    // the second the name fits the run and the stamps contradict it. In the third the name holds
    // no date to go by.
    const std::vector<Case> cases = {
        {"a clock reset to 2000 names its set by that date", "00-01-01_0000.log", Why::Apart},
        {"a set named for a day of the run, stamped 2000", SetName(Start + 50 * Hour) + ".log",
         Why::Misnamed},
        {"the set of 2000 copied under another name", "copy.log", Why::Apart},
    };
    TempWorkDir dir;
    fs::create_directory("clean");
    // The measure to compare with: the same three days without the wrong set and without the
    // records of 2099. Its records are 9 s apart, so the last one lies 9 s before the end of the
    // third day.
    const RunReport clean = AnalyseRun(ReadLogs(WriteDailySets("clean", false)), Opts(6.0, 52.0));
    ASSERT_EQ(clean.FromMs, Start);
    ASSERT_EQ(clean.ToMs, Start + 3 * 24 * Hour - 9000);
    const int64_t from = At(2000, 1, 1, 0, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Cleared for each case, so that the wrong set of the case before, which had another name,
        // is not left behind.
        fs::remove_all("run");
        fs::create_directory("run");
        std::vector<fs::path> files = WriteDailySets("run", true);
        const fs::path wrong = fs::path("run") / c.File;
        // Six hours of records turning at 30 degrees per hour, far from the run's own rate, so
        // that any of them getting into the fit would show in the result.
        WriteLines(wrong, Join(Opening(from), TurningRecords(from, 2400, 9000, 100, 30)));
        // Put at the head of the list: being given first must not make its clock the one the
        // others are judged by.
        files.insert(files.begin(), wrong);

        const ParsedLogs logs = ReadLogs(files);
        // The three records of 2099 are counted as a run inside a good file, apart from the set
        // that is left out whole.
        EXPECT_EQ(logs.ClockFaultRecords, 3);
        ASSERT_EQ(logs.WrongClockFiles.size(), 1u);
        EXPECT_EQ(logs.WrongClockFiles[0].Reason, c.Reason);
        const std::string listing = WrongClockListing(logs.WrongClockFiles);
        EXPECT_TRUE(
            listing.starts_with(fmt::format("{}:3-2402: 2400 records stamped {} to {}, ", wrong.string(),
                                            FormatTime(from), FormatTime(from + 2399 * 9000))))
            << listing;
        EXPECT_TRUE(listing.ends_with("; the whole file left out\n1 file of a wrong clock in total\n"))
            << listing;

        const RunReport r = AnalyseRun(logs, Opts(6.0, 52.0));
        // Records of the wrong clock are extra ones, not good ones restamped. Once they are gone,
        // the span, the gaps and the record count must equal those of the clean run exactly, and
        // only the rates get a small tolerance.
        EXPECT_NEAR(r.Fit.Rate, clean.Fit.Rate, 0.005);
        EXPECT_NEAR(r.Corrected.Rate, clean.Corrected.Rate, 0.005);
        EXPECT_EQ(r.FromMs, clean.FromMs);
        EXPECT_EQ(r.ToMs, clean.ToMs);
        EXPECT_EQ(r.Gaps.Count, clean.Gaps.Count);
        EXPECT_EQ(r.Gaps.Missing, clean.Gaps.Missing);
        EXPECT_EQ(r.RecordCount, clean.RecordCount);
        const std::string summary = FormatSummary(r);
        EXPECT_NE(summary.find("2400 records in 1 file of a wrong clock left out"), std::string::npos)
            << summary;
        EXPECT_NE(summary.find(fmt::format("{:<17}{} (left out whole)\n", "Wrong clock", c.File)),
                  std::string::npos)
            << summary;

        // The program's reading, each set measured while the next is read, says the same.
        RunMeasure measure(Opts(6.0, 52.0));
        // The samples arrive in batches through the callback, and each one goes straight into the
        // measure. What is returned is used for its counts.
        const ParsedLogs counts = ReadLogsInto(files, nullptr, [&](const std::vector<Sample>& samples) {
            for (const Sample& s : samples)
                measure.Add(s);
        });
        // Result is taken once all the samples are in. CountsInto then adds what only the reader
        // knows, such as the files left out, which the summary needs as well.
        RunReport streamed = measure.Result();
        CountsInto(counts, streamed);
        // Comparing the whole text covers every figure the summary prints, not just the few
        // checked above.
        EXPECT_EQ(FormatSummary(streamed), summary);
    }
}

// A wrong clock's run that lasted longer than a day: the runs either side still follow on from each
// other, since the real time passed while the clock was wrong.
TEST(ReportClock, LeavesOutAWrongClocksRunLongerThanADay) {
    // Ten minutes between samples, 144 a day, keeps the lists short. FindClockFaults is called on
    // them directly, without any files.
    constexpr int64_t Step = 10 * 60000;
    const int64_t y2000 = At(2000, 1, 1, 0, 0, 0);
    std::vector<Sample> s;
    // Adds samples from a start time up to but not including the end, so a run that begins where
    // another stops does not repeat its last stamp.
    auto run = [&](int64_t from, int64_t days) {
        for (int64_t t = from; t < from + days * MsPerDay; t += Step)
            s.push_back(Sample{.TimeMs = t});
    };
    run(Start, 3);
    const size_t wrongFrom = s.size();
    run(y2000, 2);
    const size_t wrongTo = s.size();
    // Starts on day 5: three days of the first run and the two that passed while the clock was
    // wrong. The jump from the first run to this one equals the length of the wrong one, and that
    // is what ties them together.
    run(Start + 5 * MsPerDay, 3);
    const std::vector<ClockRun> faults = FindClockFaults(s.data(), s.size(), std::nullopt, 0);
    ASSERT_EQ(faults.size(), 1u);
    // First and Last both belong to the run. 432 samples come before it and it holds 288, so it
    // covers indices 432 to 719.
    EXPECT_EQ(faults[0].First, wrongFrom);
    EXPECT_EQ(faults[0].Last, wrongTo - 1);
}

// The same with a short first run: the wrong clock's run holds more records than it, and only the run
// after the wrong one, which resumes the first, tells which of the two is the fault.
TEST(ReportClock, AShortFirstRunResumedAfterAWrongClockIsKept) {
    constexpr int64_t Step = 10 * 60000;
    const int64_t y2000 = At(2000, 1, 1, 0, 0, 0);
    std::vector<Sample> s;
    // As in the test above, but the length is given in milliseconds, since the first run is
    // shorter than a day.
    auto run = [&](int64_t from, int64_t ms) {
        for (int64_t t = from; t < from + ms; t += Step)
            s.push_back(Sample{.TimeMs = t});
    };
    // Six hours give 36 samples against 288 in the wrong run, so picking the shorter run as the
    // fault would drop the good one.
    run(Start, 6 * Hour);
    const size_t wrongFrom = s.size();
    run(y2000, 2 * MsPerDay);
    const size_t wrongTo = s.size();
    // Begins six hours and two days after the start, just where the first run would have got to by
    // then.
    run(Start + 6 * Hour + 2 * MsPerDay, 3 * MsPerDay);
    const std::vector<ClockRun> faults = FindClockFaults(s.data(), s.size(), std::nullopt, 0);
    ASSERT_EQ(faults.size(), 1u);
    // The fault is the 2000 run, indices 36 to 323, and not the 36 samples before it.
    EXPECT_EQ(faults[0].First, wrongFrom);
    EXPECT_EQ(faults[0].Last, wrongTo - 1);
}

} // namespace
