#pragma once
// The simulator program's command line: its options, their help text, and the settings they give.
#include "config.h"
#include "link/controller_address.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace sim {

// A bad option or value, or an address or port that cannot be used: exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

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
};

// Throws UsageError naming the first option that cannot be taken; the model settings are validated.
Options ParseOptions(int argc, char** argv);
std::string HelpText();

} // namespace sim
