#pragma once
// Shared test fixtures: a temporary working folder, a settable clock, a recording error reporter.
#include "app/controls.h"
#include "util/u_timestrings.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

// Creates a fresh folder, makes it the working directory, and removes it afterwards.
class TempWorkDir {
public:
    TempWorkDir();
    ~TempWorkDir();
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// The clock hook stands at a set instant until moved; restores the system clock afterwards.
class FixedClock {
public:
    // 3 February 2025, 07:04:09.046 unless told otherwise.
    explicit FixedClock(LocalTime t = LocalTime{2025, 2, 3, 7, 4, 9, 46});
    ~FixedClock();
    void Set(LocalTime t) { now_ = t; }
    LocalTime& Now() { return now_; }
    // Moves the clock on by ms milliseconds (calendar-correct).
    void Advance(int64_t ms);

private:
    LocalTime now_;
};

// Collects every error report while alive.
class ErrorRecorder {
public:
    ErrorRecorder();
    ~ErrorRecorder();
    std::vector<std::string> Messages;
};

std::vector<std::string> ReadLines(const std::filesystem::path& file);
std::string ReadAll(const std::filesystem::path& file);
// Runs program with arguments given as shell words (file patterns expand) and returns its stdout and
// stderr together.
std::string RunForOutput(const std::string& program, const std::string& args);

// Test messages name a control by its name.
inline std::ostream& operator<<(std::ostream& out, Ctl control) {
    return out << Info(control).Name;
}
