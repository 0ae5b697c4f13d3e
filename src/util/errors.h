#pragma once
// Failures inside an event end that event's handler and reach the operator through one reporter.
#include <functional>
#include <stdexcept>
#include <string>

class ConsoleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using ErrorReporter = std::function<void(const std::string& message)>;

// Installs the reporter (the window's dialog, or a recorder in tests); returns the previous one.
ErrorReporter SetErrorReporter(ErrorReporter reporter);
void ReportError(const std::string& message);

// Runs one event entry point; what it did before an error stays done, the error goes to the reporter.
template <class F> void Guarded(F&& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& e) {
        ReportError(e.what());
    } catch (...) {
        ReportError("Unknown error");
    }
}
