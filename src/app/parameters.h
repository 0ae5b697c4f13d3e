#pragma once
// The pendulum parameters: boxes, the parameter file beside the executable, Defaults and Change.
#include "link/datagrams.h"

#include <string>

extern PendulumParameters Params;
extern std::string ParameterFileName;

void WriteParametersToTextBoxes();
void ReadParametersFromTextBoxes();
void WriteParametersToFile();
void ReadParametersFromFile();
void ButtSetDefaultParametersClick();
void ButtChangeParametersClick();
