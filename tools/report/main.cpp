// pendulum-report: the precession rate and time charts of a run from the console's data logs.
#include "report_chart.h"
#include "report_csv.h"
#include "report_events.h"
#include "report_follow.h"
#include "report_options.h"
#include "report_run.h"
#include "report_summary.h"

#include <QGuiApplication>

#include <csignal>
#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace {

// Shared by bad arguments, failed runs and lack of memory, so a script sees one code for them all.
constexpr int ExitError = 2;

// A signal handler may portably write little else than this type. The handler just stores the
// signal's number, and RunFollow gets the variable itself to watch.
volatile std::sig_atomic_t StopSignal = 0;
void OnSignal(int sig) {
    StopSignal = sig;
}

// Flushing first keeps text already written to stdout ahead of the message when both go to one
// terminal.
int Fail(const std::string& message) {
    std::cout.flush();
    std::cerr << "pendulum-report: " << message << "\n";
    return ExitError;
}

// Either follows a folder until stopped or makes one report; a ReportError from either is left to
// main to print.
int Run(const report::Options& options, char* argv0) {
    // Text on the picture needs a GUI application, never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps references to both for as long as the application lives, so they are declared
    // before it. It gets the program's name alone and so never takes the report's options for its
    // own.
    int qtArgc = 1;
    char* qtArgv[] = {argv0, nullptr};
    // The platform's start-up chatter (runtime folder and the like) is no concern of the operator's.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            // Critical and fatal messages still come through, or a failed start would end without
            // a reason.
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::cerr << qPrintable(qFormatLogMessage(type, context, message)) << "\n";
        });
    QGuiApplication app(qtArgc, qtArgv);
    // The filter covers just the application's construction; later messages go where they went
    // before.
    qInstallMessageHandler(previous);

    if (options.FollowDir) {
        // Set only for following: a single report still dies at once on Ctrl-C. With no SA_RESTART
        // in the zeroed flags, an interrupted system call can return early instead of being
        // resumed.
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        return report::RunFollow(options, StopSignal, std::cout, std::cerr);
    }
    // Each file's records are measured while the next is read.
    report::Session session(options.TimeZone, options.Analysis);
    const report::ParsedLogs& logs = session.Read(options.Files);
    // What the reader left out goes to stderr, clear of a CSV on stdout, and before measuring, so
    // it is seen even if the fit then fails.
    std::cerr << logs.Malformed.Listing("malformed line")
              << logs.Outliers.Listing("time stamp far outside the run")
              << logs.ClockFaults.Listing("wrong-clock run")
              << report::WrongClockListing(logs.WrongClockFiles);
    // A run that cannot be fitted, such as one with two records, comes back without a Rep and with
    // the reason in Why; thrown again, it ends like any other error.
    const std::shared_ptr<const report::Measured> measured = session.Measure();
    if (!measured->Rep)
        throw report::ReportError(measured->Why);
    const report::RunReport& r = *measured->Rep;
    const report::LocalClock& clock = session.Clock();
    // stdout is the CSV's when it goes there.
    std::ostream& text = options.CsvToStdout() ? std::cerr : std::cout;
    text << report::FormatSummary(r);
    if (options.Png) {
        // Event logs are read only for a picture, the one output that shows them.
        const std::vector<report::OperatorAction> actions =
            options.Events ? report::ReadActions(report::EventLogsBeside(options.Files), &clock)
                           : std::vector<report::OperatorAction>{};
        // Each output is named after it is saved, so one that throws is never announced, while the
        // summary already stands.
        report::SaveChart(r, measured->Series, *options.Png, actions);
        text << "Picture          " << options.Png->string() << "\n";
    }
    const auto name = [](const std::filesystem::path& file) {
        return file == "-" ? "stdout" : file.string();
    };
    if (options.Csv) {
        report::SaveCsv(
            *options.Csv, [&](const report::CsvPut& put) { report::WriteSamplesCsv(measured->Series, put); },
            std::cout);
        text << "CSV              " << name(*options.Csv) << "\n";
    }
    if (options.WindowsCsv) {
        report::SaveCsv(
            *options.WindowsCsv, [&](const report::CsvPut& put) { report::WriteWindowsCsv(r.Windows, put); },
            std::cout);
        text << "Windows CSV      " << name(*options.WindowsCsv) << "\n";
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    report::Options options;
    try {
        // Kept apart from the errors of the run because only a mistake in the arguments earns the
        // hint at --help.
        options = report::ParseArguments(args);
    } catch (const report::ReportError& e) {
        std::cerr << "pendulum-report: " << e.what() << "\nTry 'pendulum-report --help'.\n";
        return ExitError;
    }
    // Help and version answer before Qt starts or a log is read; given both, help wins.
    if (options.Help) {
        std::cout << report::UsageText();
        return 0;
    }
    if (options.Version) {
        std::cout << "pendulum-report " << PENDULUM_REPORT_VERSION << "\n";
        return 0;
    }
    try {
        return Run(options, argv[0]);
    } catch (const report::ReportError& e) {
        return Fail(e.what());
    } catch (const std::bad_alloc&) {
        // By now unwinding has destroyed Run's session and its records, which leaves room to build
        // this message.
        return Fail("out of memory: the logs need more memory than this machine or its limit allows");
    }
}
