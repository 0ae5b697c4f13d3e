// pull-study: how honest the report's stated errors are. N runs of the real console against the
// simulator's model, drawn at random, each measured by the report's analysis and set against the
// model's truth; a line a run as it ends, then the pulls' statistics, text histograms and a picture.
// Hours of CPU: scripts/pull-study builds and runs it at low priority.
#include "support/pull_study.h"

#include <QApplication>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Printed on stderr after the message of a bad command line. There is no help option: --help ends
// in Parse's unknown-option branch and so shows this text with exit code 2.
constexpr const char* Usage =
    R"(Usage: pull-study [--runs N] [--seed S] [--hours H] [--first I] [--out DIR] [--keep]
  --runs N   runs to make (default 40)
  --seed S   the study's seed (default 1): the same seed draws the same runs
  --hours H  each run this long (default: 1.1 to 2 half turns of the Earth's turn at its latitude)
  --first I  the first run's index (default 0), to go on with a study or make one run again
  --out DIR  folder for pulls.txt and pulls.png (default pull-study)
  --keep     keep each run's logs in DIR/run-NNN
       pull-study --merge TABLE... [--out DIR]
  --merge    sum up a study made in parts from their pulls.txt tables
)";

// Hours left empty leaves the length of each run to pull::Draw. A table named in Merge switches
// main to summing up, and then Runs, Seed, Hours, First and Keep have no effect.
struct Options {
    int Runs = 40;
    uint64_t Seed = 1;
    std::optional<double> Hours;
    int First = 0;
    fs::path Out = "pull-study";
    bool Keep = false;
    std::vector<fs::path> Merge;
};

// Reports a bad command line by throwing. The number conversions throw exceptions of their own,
// and main catches them all as std::exception.
Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Steps i on to the value it returns, so that the loop's own ++i lands on the next option:
        // with --runs 5 at i = 1, the value is read at 2 and the loop goes on at 3. The --merge
        // branch moves i in the same way, up to the next argument that begins with two dashes.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(fmt::format("{} needs a value", a));
            return argv[++i];
        };
        if (a == "--runs")
            o.Runs = std::stoi(value());
        else if (a == "--seed")
            o.Seed = std::stoull(value());
        else if (a == "--hours")
            o.Hours = std::stod(value());
        else if (a == "--first")
            o.First = std::stoi(value());
        else if (a == "--out")
            o.Out = value();
        else if (a == "--keep")
            o.Keep = true;
        else if (a == "--merge")
            while (i + 1 < argc && std::string_view(argv[i + 1]).rfind("--", 0) != 0)
                o.Merge.emplace_back(argv[++i]);
        else
            throw std::invalid_argument(fmt::format("unknown option {}", a));
    }
    // The negated comparison also turns away a NaN, which std::stod accepts as input.
    if (o.Runs < 1 || o.First < 0 || (o.Hours && !(*o.Hours > 0.5)))
        throw std::invalid_argument("--runs must be 1 or more, --first 0 or more, --hours above 0.5");
    return o;
}

} // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is made; the last argument 0 keeps a platform that the
    // caller has chosen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Line buffering shows each run as it ends, even when the output goes to a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options o;
    try {
        o = Parse(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pull-study: %s\n%s", e.what(), Usage);
        return 2;
    }
    QApplication app(argc, argv);
    fs::create_directories(o.Out);
    // Made absolute once, so that a later change of working directory cannot move the output.
    const fs::path out = fs::absolute(o.Out);
    if (!o.Merge.empty()) {
        std::vector<pull::RunResult> runs;
        // Lines that FromTableLine gives no result for are passed over. All tables go into one
        // list, so the summary treats them as a single study.
        for (const fs::path& table : o.Merge) {
            std::ifstream in(table);
            for (std::string line; std::getline(in, line);)
                if (auto r = pull::FromTableLine(line))
                    runs.push_back(std::move(*r));
        }
        std::printf("%zu runs\n%s", runs.size(), pull::Summary(runs).c_str());
        if (const std::string error = pull::SaveHistograms(runs, out / "pulls.png"); !error.empty()) {
            std::fprintf(stderr, "pull-study: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    // Opening empties an existing pulls.txt, so a study continued with --first needs its own --out
    // folder if the parts are to be merged later.
    std::ofstream table(out / "pulls.txt");
    std::string command = "pull-study";
    for (int i = 1; i < argc; ++i)
        command.append(" ").append(argv[i]);
    const std::string head = fmt::format("{}\n{}", command, pull::TableHeader());
    std::fputs(head.c_str(), stdout);
    table << head << std::flush;

    std::vector<pull::RunResult> runs;
    // The index goes into Draw with the seed, so parts of a study can be made apart: --first 40
    // --runs 10 makes runs 40 to 49.
    for (int i = o.First; i < o.First + o.Runs; ++i) {
        const pull::RunParameters p = pull::Draw(o.Seed, i, o.Hours);
        try {
            runs.push_back(pull::MakeRun(p, o.Keep ? out / fmt::format("run-{}", p.Name) : fs::path()));
        } catch (const std::exception& e) {
            // A failed run leaves its line in the table but no entry in runs, so the summary and
            // the histograms leave it out and the study goes on.
            const std::string line = fmt::format("{:<5} failed: {}\n", p.Name, e.what());
            std::fputs(line.c_str(), stdout);
            table << line << std::flush;
            continue;
        }
        // Refers into the vector, so it holds only until the next push_back.
        const pull::RunResult& r = runs.back();
        std::string line = pull::TableLine(r) + fmt::format("  {:.0f} s", r.Seconds);
        for (const std::string& e : r.ConsoleErrors)
            line += fmt::format(" [console: {}]", e);
        line.push_back('\n');
        std::fputs(line.c_str(), stdout);
        table << line << std::flush;
    }
    const std::string summary = fmt::format("\n{}", pull::Summary(runs));
    std::fputs(summary.c_str(), stdout);
    table << summary;
    if (const std::string error = pull::SaveHistograms(runs, out / "pulls.png"); !error.empty())
        std::fprintf(stderr, "pull-study: %s\n", error.c_str());
    std::printf("\ntable %s, histograms %s\n", (out / "pulls.txt").c_str(), (out / "pulls.png").c_str());
    return 0;
}
