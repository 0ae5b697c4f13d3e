#pragma once
// The console's own command line: its options are taken out before the toolkit reads the rest.
#include "util/command_line.h"

#include <optional>
#include <string>
#include <vector>

struct ConsoleOptions {
    std::optional<std::string> Controller; // HOST[:PORT] as given, looked up once the line is read
    bool Talk = false;                     // "Talk" ticked once the window is up, as by the operator
    bool Help = false;
    bool Version = false;
};

// The options' rows, in the order of the help text, storing into o.
std::vector<cli::Option> ConsoleOptionRows(ConsoleOptions& o);
// Takes the console's options out of argv and leaves every other argument, in order, for the toolkit.
// Throws cli::UsageError.
ConsoleOptions TakeConsoleOptions(int& argc, char** argv);
std::string ConsoleUsage();
