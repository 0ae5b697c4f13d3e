#pragma once
// Values of the latest valid report and what follows from them.
#include "link/datagrams.h"

#include <array>
#include <cstdint>

// Reports a lamp stays lit after the event that lit it.
constexpr uint8_t StatusDisplayTime = 4;

// The decoded report itself, plus the status flags, the lamps' countdowns and the pass difference.
struct ControllerReadings : Report {
    bool SeenCenter = false;
    bool HalfSwing = false;
    bool HaveSync = false;
    bool SeenRim_1 = false; // latched until the rim indicators have used it
    bool SeenRim_2 = false;
    bool DidResetMyself = false;
    bool DidResyncMyself = false;
    bool GeneralError = false;

    uint16_t PrevTPassCenter = 0;
    int32_t TPassCenterDiff = 0;

    int32_t SeenCenterCnt = 0;
    int32_t MissedCenterCnt = 0;
    int32_t SeenRimCnt_1 = 0;
    int32_t MissedRimCnt_1 = 0;
    int32_t SeenRimCnt_2 = 0;
    int32_t MissedRimCnt_2 = 0;

    // The six lamp countdowns, for what is done to all of them alike.
    std::array<int32_t*, 6> Countdowns() {
        return {&SeenCenterCnt,  &MissedCenterCnt, &SeenRimCnt_1,
                &MissedRimCnt_1, &SeenRimCnt_2,    &MissedRimCnt_2};
    }
};
