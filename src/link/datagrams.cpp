// Encoding and decoding of the command and report datagrams.
#include "link/datagrams.h"

namespace {

// Low byte first by arithmetic, so the result does not depend on the host's byte order: 18000 is
// 0x4650 and is written as 0x50, 0x46.
void Put16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v & 0xFF);
    at[1] = static_cast<uint8_t>(v >> 8);
}

// Inverse of Put16: 0x50, 0x46 gives 0x50 + 0x4600 = 18000. The bytes are promoted to int before
// the shift, so the high byte is not lost.
uint16_t Get16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

} // namespace

// The offsets are the wire layout and must match DecodeCommand's; changing one side alone shifts
// every later field.
CommandDatagram EncodeCommand(uint16_t command, const PendulumParameters& p) {
    CommandDatagram b{};
    Put16(&b[0], command);
    Put16(&b[2], p.TStartLookForCenter);
    Put16(&b[4], p.TMissedCenter);
    Put16(&b[6], p.TStartLookForRim_1);
    Put16(&b[8], p.TMissedRim_1);
    Put16(&b[10], p.TStartLookForRim_2);
    Put16(&b[12], p.TMissedRim_2);
    Put16(&b[14], p.RimCoilRadius_mm);
    Put16(&b[16], p.SetPoint_Amplitude_mm);
    Put16(&b[18], p.TMidDrive);
    // The maximum goes before the minimum here, the reverse of their order in PendulumParameters,
    // so the struct cannot simply be copied into the datagram.
    b[20] = p.TMaxDriveWidth;
    b[21] = p.TMinDriveWidth;
    return b; // offsets 22 to 29 stay zero
}

// Inverse of EncodeCommand for the command word and all eleven parameters; bytes 22 to 29 are
// ignored.
DecodedCommand DecodeCommand(const CommandDatagram& b) {
    DecodedCommand d;
    d.Command = Get16(&b[0]);
    auto& p = d.Parameters;
    p.TStartLookForCenter = Get16(&b[2]);
    p.TMissedCenter = Get16(&b[4]);
    p.TStartLookForRim_1 = Get16(&b[6]);
    p.TMissedRim_1 = Get16(&b[8]);
    p.TStartLookForRim_2 = Get16(&b[10]);
    p.TMissedRim_2 = Get16(&b[12]);
    p.RimCoilRadius_mm = Get16(&b[14]);
    p.SetPoint_Amplitude_mm = Get16(&b[16]);
    p.TMidDrive = Get16(&b[18]);
    p.TMaxDriveWidth = b[20];
    p.TMinDriveWidth = b[21];
    return d;
}

// Reads offsets 1 to 35 and checks neither the length byte nor the size, so the caller must first
// make sure a whole report is there. The 16-bit fields sit at odd offsets behind the length byte,
// hence bytewise reading instead of a cast to a wider pointer.
Report DecodeReport(const uint8_t* b) {
    Report r;
    r.FirmwareVersionNumber = Get16(b + 1);
    r.Status = Get16(b + 3);
    r.TPassCenter = Get16(b + 5);
    r.TPassRim_1 = Get16(b + 7);
    r.TPassRim_2 = Get16(b + 9);
    r.AmplitudeFromRim_mm = Get16(b + 11);
    r.AdcCenter = b[13];
    r.APeakCenter = b[14];
    r.AdcRim = b[15];
    r.APeakRim_1 = b[16];
    r.APeakRim_2 = b[17];
    r.AdcHallNorth = b[18];
    r.AdcHallSouth = b[19];
    r.AdcHallEast = b[20];
    r.AdcHallWest = b[21];
    r.AdcV24Raw = b[22];
    r.BatteryVoltage_mV = Get16(b + 23);
    r.BatteryCurrent_mA = Get16(b + 25);
    r.TemperatureTop = b[27];
    r.PositionCounter = Get16(b + 28);
    // The last three fields are signed: the bytes 0xCE, 0xFF read as 0xFFCE = 65486, and the cast
    // turns that into -50.
    r.TemperatureBME = static_cast<int16_t>(Get16(b + 30));
    r.HygroBME = static_cast<int16_t>(Get16(b + 32));
    r.BaroBME = static_cast<int16_t>(Get16(b + 34));
    return r;
}

ReportDatagram EncodeReport(const Report& r) {
    ReportDatagram b{};
    // The length byte does not count itself: it holds 40 while the datagram has 41 bytes.
    b[0] = static_cast<uint8_t>(InMessageSize);
    Put16(&b[1], r.FirmwareVersionNumber);
    Put16(&b[3], r.Status);
    Put16(&b[5], r.TPassCenter);
    Put16(&b[7], r.TPassRim_1);
    Put16(&b[9], r.TPassRim_2);
    Put16(&b[11], r.AmplitudeFromRim_mm);
    b[13] = r.AdcCenter;
    b[14] = r.APeakCenter;
    b[15] = r.AdcRim;
    b[16] = r.APeakRim_1;
    b[17] = r.APeakRim_2;
    b[18] = r.AdcHallNorth;
    b[19] = r.AdcHallSouth;
    b[20] = r.AdcHallEast;
    b[21] = r.AdcHallWest;
    b[22] = r.AdcV24Raw;
    Put16(&b[23], r.BatteryVoltage_mV);
    Put16(&b[25], r.BatteryCurrent_mA);
    b[27] = r.TemperatureTop;
    Put16(&b[28], r.PositionCounter);
    // The cast to unsigned keeps the bit pattern, so DecodeReport gets the same negative value
    // back.
    Put16(&b[30], static_cast<uint16_t>(r.TemperatureBME));
    Put16(&b[32], static_cast<uint16_t>(r.HygroBME));
    Put16(&b[34], static_cast<uint16_t>(r.BaroBME));
    return b; // offsets 36 to 40 reserved, zero
}
