// Every number option's range, read from its program's own rows, holds at its edges in the program
// itself: an edge is taken and a hair past it is refused with the reader's message, and --help shows
// each row with its range, so what the help says and what is checked cannot drift apart.
#include "app/console_options.h"
#include "options.h"
#include "report_options.h"
#include "support/child_process.h"
#ifdef PENDULUM_WEB_PATH
#include "web_options.h"
#endif

#include <cmath>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

struct Program {
    std::string Path;
    std::vector<cli::Option> Rows;
    // What an edge needs beside it, where another option's default would refuse the whole setting.
    std::map<std::string, std::vector<std::string>> Beside;
};

// The rows' targets outlive the rows, though the test never reads them.
struct Targets {
    ConsoleOptions Console;
    sim::Options Sim;
    report::Options Report;
#ifdef PENDULUM_WEB_PATH
    web::Options Web;
#endif
};

std::vector<Program> Programs(Targets& t) {
    return {
        {PENDULUM_CONSOLE_PATH, ConsoleOptionRows(t.Console), {}},
        {PENDULUM_SIM_PATH,
         sim::OptionRows(t.Sim),
         // A short pendulum holds only a small swing, and a small swing only a smaller minor axis.
         {{"period", {"--amplitude", "20"}},
          {"length", {"--amplitude", "20"}},
          {"amplitude", {"--minor", "0"}}}},
        {PENDULUM_REPORT_PATH, report::OptionRows(t.Report), {}},
#ifdef PENDULUM_WEB_PATH
        {PENDULUM_WEB_PATH, web::OptionRows(t.Web), {}},
#endif
    };
}

struct Edge {
    std::string Value;
    bool Taken;
};

// Each finite edge, and a hair past it: a billionth of the edge (of 1 near 0) for a number, one for a
// whole number.
std::vector<Edge> EdgesOf(const cli::Option& o) {
    const NumberRange& r = *o.Range;
    const bool whole = o.Of == cli::Option::Kind::Whole;
    auto text = [&](double v) { return whole ? fmt::format("{:.0f}", v) : fmt::format("{}", v); };
    auto hair = [&](double v) { return whole ? 1.0 : std::max(std::fabs(v), 1.0) * 1e-9; };
    std::vector<Edge> edges;
    if (r.AboveLow)
        edges.insert(edges.end(), {{text(r.Low + hair(r.Low)), true}, {text(r.Low), false}});
    else
        edges.insert(edges.end(), {{text(r.Low), true}, {text(r.Low - hair(r.Low)), false}});
    if (std::isfinite(r.High))
        edges.insert(edges.end(), {{text(r.High), true}, {text(r.High + hair(r.High)), false}});
    return edges;
}

// With --help after them the options are read and checked, and nothing else is done.
TEST(OptionRanges, EveryNumberTakesItsEdgesAndRefusesAHairPastThem) {
    Targets targets;
    for (const Program& p : Programs(targets)) {
        ASSERT_FALSE(p.Path.empty());
        for (const cli::Option& o : p.Rows) {
            if (!o.Range)
                continue;
            for (const Edge& e : EdgesOf(o)) {
                SCOPED_TRACE(fmt::format("{} --{} {}", p.Path, o.Name, e.Value));
                std::vector<std::string> args{"--" + o.Name, e.Value};
                if (const auto beside = p.Beside.find(o.Name); beside != p.Beside.end())
                    args.insert(args.end(), beside->second.begin(), beside->second.end());
                args.push_back("--help");
                ChildProcess run(p.Path, args);
                const int status = run.WaitExit();
                if (e.Taken) {
                    EXPECT_EQ(status, 0) << run.Errors();
                } else {
                    EXPECT_EQ(status, 2);
                    const std::string refusal =
                        fmt::format("--{}: must be {}, not '{}'", o.Name, o.Range->Text(), e.Value);
                    EXPECT_NE(run.Errors().find(refusal), std::string::npos) << run.Errors();
                }
            }
        }
    }
}

TEST(OptionRanges, EveryRowIsInItsProgramsHelpWithItsRange) {
    Targets targets;
    for (const Program& p : Programs(targets)) {
        ChildProcess help(p.Path, {"--help"});
        ASSERT_EQ(help.WaitExit(), 0) << p.Path;
        const std::string text = help.Output();
        for (const cli::Option& o : p.Rows) {
            SCOPED_TRACE(fmt::format("{} --{}", p.Path, o.Name));
            // The row's first line: its names, then a blank (or the line's end for a long flag).
            const std::string names =
                (o.Short != 0 ? fmt::format("-{}, ", o.Short) : std::string()) + "--" + o.Name;
            size_t at = text.find("\n  " + names + " ");
            if (at == std::string::npos)
                at = text.find("\n  " + names + "\n");
            ASSERT_NE(at, std::string::npos) << text;
            if (o.Range) {
                const size_t next = text.find("\n  -", at + 1);
                EXPECT_NE(text.substr(at, next - at).find(o.Range->Text()), std::string::npos) << text;
            }
        }
    }
}

} // namespace
