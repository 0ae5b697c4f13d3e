// pendulum-report: the precession rate and time charts of a run from the console's data logs.
#include "report_chart.h"
#include "report_core.h"

#include <QGuiApplication>

#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int ExitError = 2;

int Fail(const std::string& message) {
    std::cerr << "pendulum-report: " << message << "\n";
    return ExitError;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    report::Options options;
    try {
        options = report::ParseArguments(args);
    } catch (const report::ReportError& e) {
        std::cerr << "pendulum-report: " << e.what() << "\nTry 'pendulum-report --help'.\n";
        return ExitError;
    }
    if (options.Help) {
        std::cout << report::UsageText();
        return 0;
    }

    // Text on the picture needs a GUI application, never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    // The platform's start-up chatter (runtime folder and the like) is no concern of the operator's.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::cerr << qPrintable(qFormatLogMessage(type, context, message)) << "\n";
        });
    QGuiApplication app(qtArgc, qtArgv);
    qInstallMessageHandler(previous);

    try {
        report::ParsedLogs logs = report::ReadLogs(options.Files);
        for (const report::LineProblem& p : logs.Problems)
            std::cerr << p.Text() << "\n";
        const report::Report r = report::AnalyseRun(std::move(logs), options.WindowHours, options.LatitudeDeg,
                                                    options.SettleMinutes);
        std::cout << report::FormatSummary(r);
        report::SaveChart(r, options.Png);
        std::cout << "Picture          " << options.Png.string() << "\n";
    } catch (const report::ReportError& e) {
        std::cout.flush();
        return Fail(e.what());
    }
    return 0;
}
