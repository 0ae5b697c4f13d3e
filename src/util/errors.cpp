// The guard around event handlers and the reporter it hands failures to.
#include "util/errors.h"

#include <cstdio>

namespace {
ErrorReporter& Reporter() {
    static ErrorReporter reporter;
    return reporter;
}
} // namespace

ErrorReporter SetErrorReporter(ErrorReporter reporter) {
    ErrorReporter previous = std::move(Reporter());
    Reporter() = std::move(reporter);
    return previous;
}

void ReportError(const std::string& message) {
    if (Reporter()) {
        try {
            Reporter()(message);
            return;
        } catch (...) {
        }
    }
    std::fprintf(stderr, "pendulum-console: %s\n", message.c_str());
}
