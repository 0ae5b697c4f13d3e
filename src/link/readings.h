#pragma once
// A report as the console reads it: the decoded fields and the status word's flags, one per bit.
#include "link/datagrams.h"

#include <cstdint>

struct ReportReading : Report {
    bool SeenCenter = false;
    bool MissedCenter = false;
    bool HalfSwing = false;
    bool HaveSync = false;
    bool SeenRim_1 = false;
    bool MissedRim_1 = false;
    bool SeenRim_2 = false;
    bool MissedRim_2 = false;
    bool UseMinimalDriveWidth = false;
    bool UseMaximalDriveWidth = false;
    bool DidResetMyself = false;
    bool DidResyncMyself = false;
    bool GeneralError = false;
    bool operator==(const ReportReading&) const = default;
};

// bytes[0] is the length byte, as for DecodeReport; pure.
ReportReading ReadReport(const uint8_t* bytes);
