#pragma once
// What the console keeps of the reports: the latest reading, and what follows from the ones before it.
#include "link/readings.h"
#include "util/colors.h"

#include <array>
#include <cstdint>
#include <vector>

// Reports a lamp stays lit after the event that lit it.
constexpr uint8_t StatusDisplayTime = 4;

// The latest reading, except that SeenRim_1 and SeenRim_2 stay latched until the rim indicators have
// used them; plus the lamps' countdowns and the centre pass difference.
struct ControllerReadings : ReportReading {
    uint16_t PrevTPassCenter = 0;
    int32_t TPassCenterDiff = 0;

    int32_t SeenCenterCnt = 0;
    int32_t MissedCenterCnt = 0;
    int32_t SeenRimCnt_1 = 0;
    int32_t MissedRimCnt_1 = 0;
    int32_t SeenRimCnt_2 = 0;
    int32_t MissedRimCnt_2 = 0;

    // Takes a new reading: the rim latches, and each event's lamp lit for StatusDisplayTime reports.
    void Take(const ReportReading& reading) {
        const bool rim1 = SeenRim_1, rim2 = SeenRim_2;
        static_cast<ReportReading&>(*this) = reading;
        SeenRim_1 = SeenRim_1 || rim1;
        SeenRim_2 = SeenRim_2 || rim2;
        const auto light = [](bool event, int32_t& countdown) {
            if (event)
                countdown = StatusDisplayTime;
        };
        light(reading.SeenCenter, SeenCenterCnt);
        light(reading.MissedCenter, MissedCenterCnt);
        light(reading.SeenRim_1, SeenRimCnt_1);
        light(reading.MissedRim_1, MissedRimCnt_1);
        light(reading.SeenRim_2, SeenRimCnt_2);
        light(reading.MissedRim_2, MissedRimCnt_2);
    }

    // The six lamp countdowns, for what is done to all of them alike.
    std::array<int32_t*, 6> Countdowns() {
        return {&SeenCenterCnt,  &MissedCenterCnt, &SeenRimCnt_1,
                &MissedRimCnt_1, &SeenRimCnt_2,    &MissedRimCnt_2};
    }
};

// Whether the controller is still answering, while talking: the talking ticks since the last report
// (or since Talk On), the clock then, and the lamps' colours from before they turned to "unknown".
struct LinkWatch {
    int32_t TicksWithoutReport = 0;
    int64_t LastReportMs = 0;
    bool Lost = false;
    std::vector<TColor> LampColors;
};
