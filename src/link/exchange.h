#pragma once
// The exchange with the controller: a connected socket while talking, the latest datagram each way
// and their counts. Transport only: what a report means is decided above this layer.
#include "link/controller_address.h"
#include "link/datagrams.h"
#include "link/udp_socket.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

constexpr int RcvTimeout = 10;

struct LinkState {
    std::unique_ptr<UdpBlockSocket> UDP;
    // Byte 0 is the length byte; a receive writes at most 41 bytes from there.
    std::array<uint8_t, 256> InMessage{};
    std::string OutMessage;
    uint16_t Command = 0;
    uint8_t InCount = 0;
    uint8_t OutCount = 0;
    std::string ArduinoIP = std::string(BuiltInControllerIP);
    std::string ArduinoPort = std::to_string(BuiltInControllerPort);
};

// A socket whose only peer is the controller. Like every socket error, a failed connect goes
// unnoticed: the exchange then simply receives nothing.
void OpenLink(LinkState& Link);
void CloseLink(LinkState& Link);

// Takes at most one datagram, waiting at most RcvTimeout ms. True when it is a whole report: a short
// datagram would leave bytes of an earlier report in the buffer, so it is shown but never decoded.
bool ReceiveReport(LinkState& Link);
// The received bytes after the length byte, as many as the length byte says.
std::string InMessageText(const LinkState& Link);
void CountReport(LinkState& Link);

void SetOutMessage(LinkState& Link, uint16_t command, const PendulumParameters& params);
// Sends the prepared datagram and counts it.
void SendOutMessage(LinkState& Link);
