#pragma once
// The simulator program's command line: its options, their help text, and the settings they give.
#include "config.h"
#include "link/controller_address.h"
#include "util/command_line.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// A bad option or value, or an address or port that cannot be used: exit status 2.
using UsageError = cli::UsageError;

struct Options {
    std::string Address = "127.0.0.1";
    uint16_t Port = BuiltInControllerPort;
    bool Lockstep = false;
    std::optional<uint64_t> Seed;
    std::optional<double> Duration_s;
    double StatusEvery_s = 5.0;
    bool Quiet = false;
    bool Help = false;
    bool Version = false;
    Config Model;
    // As given, before they become the model's period and minor axis.
    std::optional<double> GivenPeriod_s, GivenLength_m;
    bool GivenMinor = false;
};

// The options' rows, in the order of the help text, each storing its value into o.
std::vector<cli::Option> OptionRows(Options& o);
// Throws UsageError naming the first option that cannot be taken; the model settings are validated.
Options ParseOptions(int argc, char** argv);
std::string HelpText();

} // namespace sim
