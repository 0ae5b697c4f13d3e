// Reading a report datagram: its fields, then its status word bit by bit.
#include "link/readings.h"

ReportReading ReadReport(const uint8_t* bytes) {
    ReportReading r;
    // Assigns only the Report part of r; the flags keep their defaults until they are set below.
    static_cast<Report&>(r) = DecodeReport(bytes);
    const uint16_t s = r.Status;
    // A masked word becomes true for any nonzero result, so high bits such as 0x8000 are not cut
    // off. Each flag describes this report alone; nothing is carried over from an earlier one.
    r.SeenCenter = s & st::SeenCenter;
    r.MissedCenter = s & st::MissedCenter;
    r.HalfSwing = s & st::HalfSwing;
    r.HaveSync = s & st::HaveSync;
    r.SeenRim_1 = s & st::SeenRim_1;
    r.MissedRim_1 = s & st::MissedRim_1;
    r.SeenRim_2 = s & st::SeenRim_2;
    r.MissedRim_2 = s & st::MissedRim_2;
    r.UseMinimalDriveWidth = s & st::UseMinimalDriveWidth;
    r.UseMaximalDriveWidth = s & st::UseMaximalDriveWidth;
    r.DidResetMyself = s & st::DidResetMyself;
    r.DidResyncMyself = s & st::DidResyncMyself;
    r.GeneralError = s & st::GeneralError;
    return r;
}
