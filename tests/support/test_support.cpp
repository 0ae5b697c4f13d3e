/*
 * Each class here swaps something process-wide in its constructor and undoes it in its destructor:
 * the working directory, the clock hook or the error reporter. The two hooks capture the object
 * itself, so it must stay alive and in place while they are set. The free functions collect a file
 * or a program's output whole, and give an empty result when it cannot be opened.
 */
#include "support/test_support.h"

#include "util/errors.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TempWorkDir::TempWorkDir() {
    previous_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "pendulum-test-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in pattern, so path_ can only be taken from it
    // afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    fs::current_path(path_);
}

TempWorkDir::~TempWorkDir() {
    std::error_code ec;
    fs::current_path(previous_, ec);
    // Undo permission changes a test made so that the folder can be removed.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

FixedClock::FixedClock(LocalTime t) : now_(t) {
    SetClockHook([this] { return now_; });
}

FixedClock::~FixedClock() {
    SetClockHook({});
}

void FixedClock::Advance(int64_t ms) {
    std::tm tm{};
    tm.tm_year = now_.Year - 1900;
    tm.tm_mon = now_.Month - 1;
    tm.tm_mday = now_.Day;
    tm.tm_hour = now_.Hour;
    tm.tm_min = now_.Minute;
    tm.tm_sec = now_.Second;
    int64_t total = now_.Millisecond + ms;
    int64_t secs = total / 1000;
    int64_t rest = total % 1000;
    // Division rounds toward zero, so a move back has to borrow a second: at 9.046 s,
    // Advance(-100) gives total -54, then rest 946 and secs -1, which is 8.946 s.
    if (rest < 0) {
        rest += 1000;
        secs -= 1;
    }
    // Reading the fields as UTC both ways keeps daylight-saving jumps out of the sum.
    time_t t = timegm(&tm) + secs;
    std::tm out{};
    gmtime_r(&t, &out);
    now_ = LocalTime{static_cast<uint16_t>(out.tm_year + 1900),
                     static_cast<uint16_t>(out.tm_mon + 1),
                     static_cast<uint16_t>(out.tm_mday),
                     static_cast<uint16_t>(out.tm_hour),
                     static_cast<uint16_t>(out.tm_min),
                     static_cast<uint16_t>(out.tm_sec),
                     static_cast<uint16_t>(rest)};
}

ErrorRecorder::ErrorRecorder() {
    SetErrorReporter([this](const std::string& m) { Messages.push_back(m); });
}

ErrorRecorder::~ErrorRecorder() {
    SetErrorReporter({});
}

std::vector<std::string> ReadLines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string RunForOutput(const std::string& program, const std::string& args) {
    // Only program is quoted; args stays bare so that the shell can split and expand it.
    const std::string command = "'" + program + "' " + args + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    return out;
}
