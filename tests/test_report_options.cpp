// The report's command line: options read, bad ones rejected.
#include "report_options.h"
#include "test_report_helpers.h"

namespace {

using namespace reporttest;

// Passes ParseArguments the words that follow the program's name and checks the Options it
// returns; a refused command line shows as a thrown ReportError.
TEST(ReportOptions, ReadsOptionsAndRejectsBadOnes) {
    // A value may be the next word or follow an equals sign, and file names may stand between
    // options, so one call mixes all of these.
    const Options o = ParseArguments(
        {"--window", "2.5", "b.log", "--latitude=-33.9", "--png", "x.png", "a.log", "--length", "67"});
    EXPECT_EQ(o.Analysis.WindowHours, 2.5);
    EXPECT_EQ(o.Analysis.LatitudeDeg, -33.9);
    EXPECT_EQ(o.Analysis.LengthM, 67.0);
    EXPECT_EQ(o.Png, "x.png");
    // Files keep the order of the command line, b.log before a.log; they are not sorted.
    EXPECT_EQ(o.Files, (std::vector<fs::path>{"b.log", "a.log"}));
    EXPECT_FALSE(o.FollowDir);
    // A lone file name brings out the defaults. d is used again further down for the CSV options.
    const Options d = ParseArguments({"a.log"});
    EXPECT_FALSE(d.Png); // written only where asked
    EXPECT_EQ(d.Analysis.WindowHours, 6.0);
    // An unset length tests as false, and a length of 0 is refused below, so the two cannot be
    // confused.
    EXPECT_FALSE(d.Analysis.LengthM);
    EXPECT_EQ(d.TimeZone, "");
    EXPECT_TRUE(d.Events);
    const Options z = ParseArguments({"--timezone", "Europe/Berlin", "--no-events", "a.log"});
    EXPECT_EQ(z.TimeZone, "Europe/Berlin");
    EXPECT_FALSE(z.Events);
    // Following a folder needs no file name; a folder together with a file is among the bad lines
    // below.
    const Options f = ParseArguments({"--follow", "/run/pendulum", "--every=60"});
    EXPECT_EQ(f.FollowDir, fs::path("/run/pendulum"));
    EXPECT_EQ(f.EverySeconds, 60.0);
    EXPECT_EQ(ParseArguments({"--follow", "."}).EverySeconds, 300.0);
    EXPECT_TRUE(ParseArguments({"--help"}).Help);
    EXPECT_TRUE(ParseArguments({"--version"}).Version);
    // After a bare double dash a word is a file name even if it starts with dashes.
    EXPECT_EQ(ParseArguments({"--", "--odd.log"}).Files, (std::vector<fs::path>{"--odd.log"}));
    const Options c = ParseArguments({"--csv", "-", "--windows-csv", "w.csv", "a.log"});
    EXPECT_EQ(c.Csv, fs::path("-"));
    EXPECT_EQ(c.WindowsCsv, fs::path("w.csv"));
    EXPECT_TRUE(c.CsvToStdout());
    EXPECT_FALSE(d.Csv || d.WindowsCsv || d.CsvToStdout());
    // The decay time alone, or with its error in seconds or as a share of it.
    for (const auto& [text, error] : std::vector<std::pair<std::string, double>>{
             {"3600", 0}, {"3600\u00b1360", 360}, {"3600+-360", 360}, {"3600\u00b110%", 360}}) {
        // The error is held in seconds whichever way it was written: 10% of 3600 gives 360, the
        // same as the two absolute spellings, and a bare 3600 gives 0.
        const Options k = ParseArguments({"--decay", text, "a.log"});
        EXPECT_EQ(k.Analysis.DecayS, 3600.0) << text;
        EXPECT_DOUBLE_EQ(k.Analysis.DecayErrorS, error) << text;
    }
    // Several rows sit on a limit: an error of 3600 or of 100% equals the decay time itself,
    // latitude 91 is one past the pole, and a window or length of 0 is refused like a negative
    // one. An empty time zone is the default but may not be given explicitly. Both CSV files on
    // "-" would mix two tables in one stream.
    const std::vector<std::vector<std::string>> bad = {{},
                                                       {"--decay", "30", "a.log"},
                                                       {"--decay", "3600\u00b10", "a.log"},
                                                       {"--decay", "3600\u00b13600", "a.log"},
                                                       {"--decay", "3600\u00b1", "a.log"},
                                                       {"--decay", "3600\u00b1100%", "a.log"},
                                                       {"--window", "0", "a.log"},
                                                       {"--window", "x", "a.log"},
                                                       {"--window", "nan", "a.log"},
                                                       {"a.log", "--latitude"},
                                                       {"--latitude", "91", "a.log"},
                                                       {"--latitude", "1,5", "a.log"},
                                                       {"--colour", "a.log"},
                                                       {"--png=", "a.log"},
                                                       {"--length", "0", "a.log"},
                                                       {"--length", "-3", "a.log"},
                                                       {"--every", "0.5", "--follow", "."},
                                                       {"--follow", ".", "a.log"},
                                                       {"--follow="},
                                                       {"--timezone", "", "a.log"},
                                                       {"a.log", "--timezone"},
                                                       {"--csv=", "a.log"},
                                                       {"--csv", "-", "--windows-csv", "-", "a.log"},
                                                       {"--follow", ".", "--windows-csv", "w.csv"}};
    // The joined words in the message tell which row was accepted by mistake.
    for (const auto& args : bad)
        EXPECT_THROW(ParseArguments(args), ReportError) << fmt::format("{}", fmt::join(args, " "));
}

} // namespace
