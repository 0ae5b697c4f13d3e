// The programs' command-line reader: the forms it takes, its one form of refusal, the help's lines.
#include "util/command_line.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

// A small program's options and what they were given.
struct Got {
    bool Quiet = false;
    std::string Png;
    double Latitude = 0;
    std::optional<double> Length;
    double Decay = 0;
    uint64_t Port = 0, Seed = 0;
    // Starts outside the choice's indexes 0..2, so a drag that was never read cannot pass for one
    // that was.
    size_t Drag = 9;
    std::vector<std::string> Order; // of the options read
};

// Builds the option table that the parsing and help tests share. The rows write into g through
// references, so g must outlive them; the tests build a new table for each call and keep g beside
// it.
std::vector<cli::Option> Rows(Got& g) {
    // Each take also notes its option, for the order they were read in.
    auto note = [&g](const char* name, auto take) {
        // The inner lambda holds take by copy because note's own parameter is gone by the time an
        // option is read. Its generic argument lets one wrapper serve text, numbers, whole numbers
        // and choice indexes.
        return [&g, name, take](const auto& v) {
            g.Order.push_back(name);
            take(v);
        };
    };
    // The ranges differ on purpose: latitude includes both ends, length leaves out its lower end
    // (the third member), and decay has no upper end. Infinity lies outside even an open-ended
    // range, so decay accepts it only through the extra word "inf". Seed has no range of its own
    // and takes the full 64 bits.
    return {
        cli::Flag("quiet", "print nothing",
                  [&g] {
                      // A flag's take gets no value and so cannot go through note; it records
                      // itself.
                      g.Order.push_back("quiet");
                      g.Quiet = true;
                  })
            .WithShort('q'),
        cli::Text("png", "FILE", "the picture", note("png", cli::Into(g.Png))).WithShort('p'),
        cli::Number("latitude", "DEG", {-90, 90}, "north positive, {range}",
                    note("latitude", cli::Into(g.Latitude))),
        cli::Number("length", "M", {0, 1000, true}, "{range}", note("length", cli::Into(g.Length))),
        cli::Number("decay", "S", {60, Inf}, "{range}, inf for none", note("decay", cli::Into(g.Decay)))
            .WithWord("inf", Inf),
        cli::Whole("port", "N", NumberRange{1, 65535}, "{range}",
                   note("port", [&g](uint64_t v) { g.Port = v; })),
        cli::Whole("seed", "N", std::nullopt, "any", note("seed", [&g](uint64_t v) { g.Seed = v; })),
        cli::Choice("drag", "", {"linear", "quadratic", "none"}, "the drag",
                    note("drag", [&g](size_t i) { g.Drag = i; })),
    };
}

// Left is what Parse hands back and Order is what the takes saw, so together they show where each
// argument went. With Operands a "--" is dropped and the rest is kept as operands; with PassOn the
// "--" itself stays too. A lone "-" is an operand, and "--png=" counts as a given, empty value.
TEST(CommandLine, ReadsTheGnuFormsAndKeepsTheOperands) {
    const struct Case {
        std::vector<std::string> Args;
        cli::Others Others;
        std::vector<std::string> Left;
        std::vector<std::string> Order;
    } cases[] = {
        {{"--png", "a.png", "--latitude=-33.9", "b.log", "-q"},
         cli::Others::Operands,
         {"b.log"},
         {"png", "latitude", "quiet"}},
        // A value that looks like an option is the value: the option needs one.
        {{"-p", "--quiet", "--latitude", "-5"}, cli::Others::Operands, {}, {"png", "latitude"}},
        {{"a", "--", "--quiet", "-"}, cli::Others::Operands, {"a", "--quiet", "-"}, {}},
        {{"-", "--png="}, cli::Others::Operands, {"-"}, {"png"}},
        // What is not ours stays, in order, for the toolkit; so does all after "--".
        {{"-platform", "offscreen", "--port", "9", "--bogus=1", "-x", "--", "--quiet"},
         cli::Others::PassOn,
         {"-platform", "offscreen", "--bogus=1", "-x", "--", "--quiet"},
         {"port"}},
        {{"--decay", "inf", "--seed", "18446744073709551615", "--drag", "none"},
         cli::Others::Refuse,
         {},
         {"decay", "seed", "drag"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.Args, " ")));
        // A fresh Got for each case, or Order would still hold the options of the case before.
        Got g;
        EXPECT_EQ(cli::Parse(Rows(g), c.Args, c.Others), c.Left);
        EXPECT_EQ(g.Order, c.Order);
    }
    Got g;
    cli::Parse(Rows(g),
               {"--png", "a", "--png", "b", "--length", "1e3", "--drag", "quadratic", "--port", "65535"},
               cli::Others::Refuse);
    EXPECT_EQ(g.Png, "b"); // the last one counts
    EXPECT_EQ(g.Length, 1000.0);
    // A choice delivers the index of its word, and "quadratic" is the second of three, hence 1.
    EXPECT_EQ(g.Drag, 1u);
    EXPECT_EQ(g.Port, 65535u);
    // This parses into the same g again, which keeps the earlier values; only the two options
    // given here are checked. The seed is 2^64 - 1, which a double cannot hold exactly, so whole
    // numbers must not be read by way of one.
    cli::Parse(Rows(g), {"--decay", "inf", "--seed", "18446744073709551615"}, cli::Others::Refuse);
    EXPECT_EQ(g.Decay, Inf);
    EXPECT_EQ(g.Seed, std::numeric_limits<uint64_t>::max());
}

// The message repeats the option as typed, "-p" and not "--png", but without an attached value:
// "--bogus=3" is reported as '--bogus'. The form of a value is judged before its range: "8.5" is
// not a whole number, while "-1" and a number too big for 64 bits are well formed and get the
// range message. PassOn lets foreign options through, yet still refuses one of the table's own
// that lacks its value.
TEST(CommandLine, RefusesInOneFormNamingTheOptionAsWritten) {
    const struct Case {
        std::vector<std::string> Args;
        cli::Others Others;
        const char* Message;
    } cases[] = {
        {{"--bogus"}, cli::Others::Operands, "unknown option '--bogus'"},
        {{"--bogus=3"}, cli::Others::Operands, "unknown option '--bogus'"},
        {{"--lat", "5"}, cli::Others::Operands, "unknown option '--lat'"}, // no abbreviations
        {{"-qp"}, cli::Others::Operands, "unknown option '-qp'"},          // no clusters
        {{"-x"}, cli::Others::Operands, "unknown option '-x'"},
        {{"stray"}, cli::Others::Refuse, "unknown option 'stray'"},
        {{"--"}, cli::Others::Refuse, "unknown option '--'"},
        {{"--png"}, cli::Others::Operands, "--png needs a value"},
        {{"-p"}, cli::Others::PassOn, "-p needs a value"},
        {{"--quiet=yes"}, cli::Others::Operands, "--quiet takes no value"},
        {{"--latitude", "north"}, cli::Others::Operands, "--latitude: 'north' is not a number"},
        {{"--latitude", "1,5"}, cli::Others::Operands, "--latitude: '1,5' is not a number"},
        {{"--latitude="}, cli::Others::Operands, "--latitude: '' is not a number"},
        {{"--latitude", "nan"}, cli::Others::Operands, "--latitude: 'nan' is not a number"},
        {{"--latitude", "inf"}, cli::Others::Operands, "--latitude: 'inf' is not a number"},
        {{"--latitude", "91"}, cli::Others::Operands, "--latitude: must be -90..90, not '91'"},
        {{"--length", "0"}, cli::Others::Operands, "--length: must be above 0, up to 1000, not '0'"},
        {{"--decay", "59.9"}, cli::Others::Operands, "--decay: must be at least 60, not '59.9'"},
        {{"--decay", "infinity"}, cli::Others::Operands, "--decay: 'infinity' is not a number"},
        {{"--port", "0"}, cli::Others::Operands, "--port: must be 1..65535, not '0'"},
        {{"--port", "-1"}, cli::Others::Operands, "--port: must be 1..65535, not '-1'"},
        {{"--port", "99999999999999999999"},
         cli::Others::Operands,
         "--port: must be 1..65535, not '99999999999999999999'"},
        {{"--port", "8.5"}, cli::Others::Operands, "--port: '8.5' is not a whole number"},
        {{"--port", "1e3"}, cli::Others::Operands, "--port: '1e3' is not a whole number"},
        {{"--seed", "-1"}, cli::Others::Operands, "--seed: must be 0..18446744073709551615, not '-1'"},
        {{"--drag", "cubic"}, cli::Others::Operands, "--drag: 'cubic' is not linear, quadratic or none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.Args, " ")));
        Got g;
        try {
            cli::Parse(Rows(g), c.Args, c.Others);
            // Reached only when Parse accepted the arguments. The failure is not fatal, so the
            // remaining cases still run; an exception of another type leaves the loop and fails
            // the test.
            ADD_FAILURE() << "taken";
        } catch (const cli::UsageError& e) {
            // Making one side a std::string compares the characters; two plain char pointers would
            // be compared by address.
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
    }
}

// Checks each range's wording together with its limits. NaN and infinity are held by none of the
// ranges tried, even those without an upper end, and an excluded lower end is strict: above 0
// takes 1e-300 but not 0. Rows with empty In and Out check the wording alone: 100000 is written
// out while 1e6 and 1e-5 keep an exponent.
TEST(CommandLine, RangesSayWhatTheyHold) {
    const struct Case {
        NumberRange Range;
        const char* Text;
        std::vector<double> In, Out;
    } cases[] = {
        {{-90, 90}, "-90..90", {-90, 0, 90}, {-90.000001, 90.000001, Inf, -Inf, std::nan("")}},
        {{0, 1e6, true}, "above 0, up to 1e6", {1e-300, 1e6}, {0, -1, 1e6 + 1}},
        {{60, Inf}, "at least 60", {60, 1e300}, {59.99, Inf, std::nan("")}},
        {{0, Inf, true}, "above 0", {1e-9}, {0}},
        {{0.25, 894.56}, "0.25..894.56", {0.25}, {0.2499}},
        {{0.05, 1e9}, "0.05..1e9", {}, {}},
        {{-0.01, 1e-5}, "-0.01..1e-5", {}, {}},
        {{1, 100000}, "1..100000", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(c.Range.Text(), c.Text);
        for (const double v : c.In)
            EXPECT_TRUE(c.Range.Holds(v)) << v;
        for (const double v : c.Out)
            EXPECT_FALSE(c.Range.Holds(v)) << v;
    }
}

TEST(CommandLine, HelpLinesComeFromTheRowsWithTheirRanges) {
    Got g;
    // The second argument is the column where the descriptions begin. "  -q, --quiet" is 13
    // characters and gets 9 spaces to reach 22; the drag row is already 30 long, so its
    // description moves to a line of its own, indented by 22. With no value name given, a choice
    // lists its words instead.
    EXPECT_EQ(cli::HelpLines(Rows(g), 22), "  -q, --quiet         print nothing\n"
                                           "  -p, --png FILE      the picture\n"
                                           "  --latitude DEG      north positive, -90..90\n"
                                           "  --length M          above 0, up to 1000\n"
                                           "  --decay S           at least 60, inf for none\n"
                                           "  --port N            1..65535\n"
                                           "  --seed N            any\n"
                                           "  --drag linear|quadratic|none\n"
                                           "                      the drag\n");
    // Later lines of a help go under the first.
    EXPECT_EQ(cli::HelpLines({cli::Flag("version", "print the version\nand exit", [] {})}, 13),
              "  --version  print the version\n"
              "             and exit\n");
    // A range the help does not show, or a place for one without it, is the table's mistake.
    EXPECT_THROW(cli::HelpLines({cli::Number("x", "X", {0, 1}, "no range", [](double) {})}, 20),
                 std::logic_error);
    EXPECT_THROW(cli::HelpLines({cli::Text("x", "X", "{range}", [](const std::string&) {})}, 20),
                 std::logic_error);
}

} // namespace
