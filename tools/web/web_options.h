#pragma once
// pendulum-web's command line.
#include "util/command_line.h"
#include "web_model.h"
#include "web_server.h"

#include <string>
#include <vector>

namespace web {

struct Options {
    ModelOptions Model;
    ServerOptions Server;
    bool Help = false;
    bool Version = false;
};

// The options' rows, in the order of the help text, storing into o.
std::vector<cli::Option> OptionRows(Options& o);
// Throws ReportError for an unknown option, a bad value or a missing folder name.
Options ParseArguments(const std::vector<std::string>& args);
std::string UsageText();

} // namespace web
