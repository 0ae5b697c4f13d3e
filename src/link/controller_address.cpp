// The controller's address from the command line.
#include "link/controller_address.h"

#include <arpa/inet.h>
#include <charconv>
#include <memory>
#include <netdb.h>
#include <stdexcept>
#include <sys/socket.h>

namespace {

[[noreturn]] void Refuse(std::string_view value, const std::string& why) {
    throw std::invalid_argument("\"" + std::string(value) + "\": " + why);
}

} // namespace

ControllerAddress ParseControllerAddress(std::string_view value) {
    const size_t colon = value.find(':');
    // Without a colon, find returns npos and substr takes the whole value as the host.
    const std::string host(value.substr(0, colon));
    if (host.empty())
        Refuse(value, "no host (HOST or HOST:PORT)");

    // Starts out with the built-in port, which stays when the value has no colon.
    ControllerAddress address;
    if (colon != std::string_view::npos) {
        const std::string_view text = value.substr(colon + 1);
        unsigned port = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
        // from_chars stops at the first non-digit, so "80x" gives 80 with end at the x; only the
        // end test refuses it, and a second colon likewise. Too large a number shows in ec.
        if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
            !ControllerPortRange.Holds(port))
            Refuse(value, "the port must be a number " + ControllerPortRange.Text());
        // Written back from the number, so "0080" becomes "80".
        address.Port = std::to_string(port);
    }

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); error != 0)
        Refuse(value, host + " does not resolve to an IPv4 address (" + ::gai_strerror(error) + ")");
    // Frees the whole result list on every way out, including an exception.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    // Only the first address found is kept.
    address.IP = text;
    return address;
}
