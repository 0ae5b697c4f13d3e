/*
 * Runs a program through QProcess with its output sent to two files in a fresh temporary folder.
 * The waiting methods poll by reading those files again and let QProcess notice the exit in
 * between, so no event loop is needed. Stop and the destructor both make sure that the child has
 * ended before they return.
 */
#include "support/child_process.h"

#include <QProcess>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty.
std::string Slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env)
    : process_(std::make_unique<QProcess>()) {
    // mkdtemp writes the final name over the X's in place, so pattern holds the real folder
    // afterwards.
    std::string pattern = (fs::temp_directory_path() / "pendulum-child-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;

    QStringList arguments;
    for (const auto& a : args)
        arguments << QString::fromStdString(a);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& e : env) {
        // An entry without "=" sets the whole entry as a name with an empty value; only the first
        // "=" divides, so values may hold more.
        const auto eq = e.find('=');
        environment.insert(QString::fromStdString(e.substr(0, eq)),
                           eq == std::string::npos ? QString() : QString::fromStdString(e.substr(eq + 1)));
    }
    process_->setProcessEnvironment(environment);
    // A child that reads stdin gets end of file at once instead of waiting for input.
    process_->setStandardInputFile(QProcess::nullDevice());
    process_->setStandardOutputFile(QString::fromStdString(folder_ + "/out"));
    process_->setStandardErrorFile(QString::fromStdString(folder_ + "/err"));
    process_->start(QString::fromStdString(program), arguments);
    if (!process_->waitForStarted()) {
        const std::string why = process_->errorString().toStdString();
        // The destructor does not run when a constructor throws, so the folder has to go here.
        fs::remove_all(folder_);
        throw std::runtime_error("cannot start " + program + ": " + why);
    }
}

ChildProcess::~ChildProcess() {
    // The child must be gone before its folder is removed, or it could still be writing there.
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(-1);
    }
    // The overload with an error code does not throw, as a destructor must not.
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

bool ChildProcess::Running() {
    // The wait of 0 ms makes QProcess look for an exit now; state() alone would still show the
    // last one noticed.
    return process_->state() != QProcess::NotRunning && !process_->waitForFinished(0);
}

bool ChildProcess::WaitUntil(const std::function<bool()>& found, int timeoutMs) {
    // Polled in short steps; the step itself watches for the exit.
    constexpr int step = 10;
    for (int waited = 0;; waited += step) {
        if (found())
            return true;
        // found is asked once more after the exit or the timeout, because the last output may have
        // come since the check above.
        if (waited >= timeoutMs || process_->state() == QProcess::NotRunning ||
            process_->waitForFinished(step))
            return found();
    }
}

bool ChildProcess::WaitForOutput(const std::string& text, int timeoutMs) {
    return WaitUntil([&] { return Output().find(text) != std::string::npos; }, timeoutMs);
}

// linesSeen_ is kept between calls, so each line is looked at once: lines without text are passed
// for good, even when the wait fails. An unfinished last line stays for the next poll.
std::optional<std::string> ChildProcess::WaitForLine(const std::string& text, int timeoutMs) {
    std::optional<std::string> line;
    WaitUntil(
        [&] {
            const std::string out = Output();
            for (size_t end; (end = out.find('\n', linesSeen_)) != std::string::npos;) {
                std::string candidate = out.substr(linesSeen_, end - linesSeen_);
                linesSeen_ = end + 1;
                if (candidate.find(text) != std::string::npos) {
                    line = std::move(candidate);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return line;
}

int ChildProcess::WaitExit(int timeoutMs) {
    if (process_->state() != QProcess::NotRunning && !process_->waitForFinished(timeoutMs))
        return -1;
    return process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
}

int ChildProcess::Stop(int sig, int timeoutMs) {
    if (process_->state() == QProcess::NotRunning)
        return WaitExit(0);
    Signal(sig);
    // Taken before the kill below, so a child that outlasted the wait gives -1.
    const int code = WaitExit(timeoutMs);
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(-1);
    }
    return code;
}

void ChildProcess::Signal(int sig) {
    // A process that is not running has the id 0, and kill with 0 would signal the test's own
    // process group.
    if (process_->state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(process_->processId()), sig);
}

std::string ChildProcess::Output() const {
    return Slurp(folder_ + "/out");
}

std::string ChildProcess::Errors() const {
    return Slurp(folder_ + "/err");
}
