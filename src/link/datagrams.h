#pragma once
// The two datagrams exchanged with the controller board; 16-bit fields little-endian.
#include <array>
#include <cstdint>

constexpr int8_t OutMessageSize = 30;
constexpr int8_t InMessageSize = 40;
constexpr int ReportDatagramSize = InMessageSize + 1;

// Position counts in one full swing period: the counter restarts at every centre pass.
constexpr uint16_t MaxPositionCounts = 41293;
// A Hall sensor's reading with no magnet over it.
constexpr uint8_t HallOffset = 85;

// Command word bits.
namespace cmd {
constexpr uint16_t InvertHalfSwing = 0x0004;
constexpr uint16_t ForceResync = 0x0008;
constexpr uint16_t HoldPower = 0x0010;
constexpr uint16_t ChargeBattery = 0x0020;
constexpr uint16_t ForceMinimalDriveWidth = 0x0100;
constexpr uint16_t ForceMaximalDriveWidth = 0x0200;
constexpr uint16_t EnableDrive = 0x0800;
constexpr uint16_t ClearDidResetMyself = 0x1000;
constexpr uint16_t StoreInEEPROM = 0x4000;
constexpr uint16_t ResetArduino = 0x8000;
} // namespace cmd

// Status word bits.
namespace st {
constexpr uint16_t SeenCenter = 0x0001;
constexpr uint16_t MissedCenter = 0x0002;
constexpr uint16_t HalfSwing = 0x0004;
constexpr uint16_t HaveSync = 0x0008;
constexpr uint16_t SeenRim_1 = 0x0010;
constexpr uint16_t MissedRim_1 = 0x0020;
constexpr uint16_t SeenRim_2 = 0x0040;
constexpr uint16_t MissedRim_2 = 0x0080;
constexpr uint16_t UseMinimalDriveWidth = 0x0100;
constexpr uint16_t UseMaximalDriveWidth = 0x0200;
constexpr uint16_t DidResetMyself = 0x1000;
constexpr uint16_t DidResyncMyself = 0x2000;
constexpr uint16_t GeneralError = 0x8000;
} // namespace st

// The eleven pendulum parameters; the defaults are those of the "Defaults" button.
struct PendulumParameters {
    uint16_t TStartLookForCenter = 18000;
    uint16_t TMissedCenter = 22000;
    uint16_t TStartLookForRim_1 = 4000;
    uint16_t TMissedRim_1 = 5500;
    uint16_t TStartLookForRim_2 = 15000;
    uint16_t TMissedRim_2 = 17000;
    uint8_t TMinDriveWidth = 5;
    uint8_t TMaxDriveWidth = 180;
    uint16_t TMidDrive = 650;
    uint16_t RimCoilRadius_mm = 150;
    uint16_t SetPoint_Amplitude_mm = 230;
    bool operator==(const PendulumParameters&) const = default;
};

using CommandDatagram = std::array<uint8_t, OutMessageSize>;
using ReportDatagram = std::array<uint8_t, ReportDatagramSize>;

CommandDatagram EncodeCommand(uint16_t command, const PendulumParameters& p);

struct DecodedCommand {
    uint16_t Command = 0;
    PendulumParameters Parameters;
};
DecodedCommand DecodeCommand(const CommandDatagram& bytes);

// One report's fields as the controller sends them.
struct Report {
    uint16_t FirmwareVersionNumber = 0;
    uint16_t Status = 0;
    uint16_t TPassCenter = 0;
    uint16_t TPassRim_1 = 0;
    uint16_t TPassRim_2 = 0;
    uint16_t AmplitudeFromRim_mm = 0;
    uint8_t AdcCenter = 0;
    uint8_t APeakCenter = 0;
    uint8_t AdcRim = 0;
    uint8_t APeakRim_1 = 0;
    uint8_t APeakRim_2 = 0;
    uint8_t AdcHallNorth = 0;
    uint8_t AdcHallSouth = 0;
    uint8_t AdcHallEast = 0;
    uint8_t AdcHallWest = 0;
    uint8_t AdcV24Raw = 0;
    uint16_t BatteryVoltage_mV = 0;
    uint16_t BatteryCurrent_mA = 0;
    uint8_t TemperatureTop = 0;
    uint16_t PositionCounter = 0;
    int16_t TemperatureBME = 0;
    int16_t HygroBME = 0;
    int16_t BaroBME = 0;
    bool operator==(const Report&) const = default;
};

// bytes[0] is the length byte (40); offsets as on the wire.
Report DecodeReport(const uint8_t* bytes);
ReportDatagram EncodeReport(const Report& r);
