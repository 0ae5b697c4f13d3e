#pragma once
// The link with the controller: one exchange per 100 ms tick, and the decoding of each report.
#include "link/datagrams.h"
#include "link/udp_socket.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

constexpr uint8_t StatusDisplayTime = 4;
constexpr int RcvTimeout = 10;

// Values of the latest valid report and what follows from them.
struct ControllerReadings {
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
    int32_t BatteryVoltage_mV = 0;
    int32_t BatteryCurrent_mA = 0;
    uint8_t TemperatureTop = 0;
    uint16_t PositionCounter = 0;
    int16_t TemperatureBME = 0;
    int16_t HygroBME = 0;
    int16_t BaroBME = 0;

    bool SeenCenter = false;
    bool HalfSwing = false;
    bool HaveSync = false;
    bool SeenRim_1 = false; // latched; the Hall analysis clears it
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
};
extern ControllerReadings Readings;

struct LinkState {
    std::unique_ptr<UdpBlockSocket> UDP;
    // Byte 0 is the length byte; a receive writes at most 41 bytes from there.
    std::array<uint8_t, 256> InMessage{};
    std::string OutMessage;
    uint16_t Command = 0;
    uint8_t InCount = 0;
    uint8_t OutCount = 0;
    std::string ArduinoIP = PENDULUM_CONTROLLER_IP;
    std::string ArduinoPort = "8888";
};
extern LinkState Link;

void PrepareOutMessage();
void StartTalking();
void StopTalking();
void SendAndReceiveMessage();
void ProcessInMessage();
