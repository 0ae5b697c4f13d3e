#pragma once
// Where the controller board is: the address and port built into the program, or the HOST[:PORT] a
// technician names on the command line for a board elsewhere.
#include "util/number_range.h"

#include <cstdint>
#include <string>
#include <string_view>

// The board this build talks to unless told otherwise: its address is a build setting (CONTROLLER_IP),
// its port the firmware's.
inline constexpr std::string_view BuiltInControllerIP = PENDULUM_CONTROLLER_IP;
inline constexpr uint16_t BuiltInControllerPort = PENDULUM_CONTROLLER_PORT;
// The UDP ports a board can be reached on.
inline constexpr NumberRange ControllerPortRange{1, 65535};

struct ControllerAddress {
    std::string IP = std::string(BuiltInControllerIP); // dotted IPv4
    std::string Port = std::to_string(BuiltInControllerPort);
    std::string Text() const { return IP + ":" + Port; }
};

// "HOST[:PORT]": HOST an IPv4 address or a name, looked up here once, so that the board does not move
// under a running console (IPv4 only, as the link's socket); without PORT the built-in one. Throws
// std::invalid_argument whose message starts with the value in quotes and says what is wrong with it.
ControllerAddress ParseControllerAddress(std::string_view value);
