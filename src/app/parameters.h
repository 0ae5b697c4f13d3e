#pragma once
// Where the parameter file lives.
#include <string>

constexpr const char* ParameterFileBaseName = "Parameters.txt";

// The user's own parameter file: $XDG_CONFIG_HOME/pendulum-console/Parameters.txt, the configuration
// folder being ~/.config where the variable is unset, empty or not an absolute path.
std::string UserParameterFile();

// Beside the executable (exeDir ends in a path separator) wherever it can be written there; else, as
// for an installed console in a system folder, the user's own file.
std::string ParameterFilePath(const std::string& exeDir);
