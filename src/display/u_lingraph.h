#pragma once
// The time display: six traces scrolling one pixel per point in the paint box LinGraph.
#include <array>
#include <cstdint>
#include <string>

constexpr int NPoints = 500;
using TTrace = std::array<int32_t, 502>;

struct LinGraphState {
    TTrace Trace1{}, Trace2{}, Trace3{}, Trace4{}, Trace5{}, Trace6{};
};
extern LinGraphState LinGraph;

void LinGraph_Init();
void LinGraph_TextUpperLeft(const std::string& Txt);
void LinGraph_DispTrace(const TTrace& Trace, int32_t Color);
void LinGraph_Refresh();
void LinGraph_Update();
void LinGraph_Update_FP();
void LinGraph_SaveImageToFile(const std::string& ToFileName);
