// The exchange with the controller and its counts.
#include "link/exchange.h"

void OpenLink(LinkState& Link) {
    // Assigning a new socket destroys one still held, and its destructor closes the descriptor.
    Link.UDP = std::make_unique<UdpBlockSocket>();
    Link.UDP->Connect(Link.ArduinoIP, Link.ArduinoPort);
}

void CloseLink(LinkState& Link) {
    // Makes closing a link that is not open, or closing it twice, do nothing.
    if (!Link.UDP)
        return;
    Link.UDP->CloseSocket();
    Link.UDP.reset();
}

bool ReceiveReport(LinkState& Link) {
    // Without this, a timeout would leave the previous report's length byte in place and its text
    // would be shown again.
    Link.InMessage[0] = 0;
    const int received = Link.UDP->RecvBufferEx(Link.InMessage.data(), InMessageSize + 1, RcvTimeout);
    return Link.InMessage[0] == InMessageSize && received >= InMessageSize + 1;
}

std::string InMessageText(const LinkState& Link) {
    // The length byte is at most 255, so the text ends within the 256-byte buffer.
    return std::string(reinterpret_cast<const char*>(Link.InMessage.data()) + 1, Link.InMessage[0]);
}

void CountReport(LinkState& Link) {
    Link.InCount = static_cast<uint8_t>(Link.InCount + 1);
}

void SetOutMessage(LinkState& Link, uint16_t command, const PendulumParameters& params) {
    Link.Command = command;
    const CommandDatagram bytes = EncodeCommand(command, params);
    // The size is passed explicitly because the datagram contains zero bytes, which would end a C
    // string.
    Link.OutMessage.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void SendOutMessage(LinkState& Link) {
    Link.UDP->SendString(Link.OutMessage);
    Link.OutCount = static_cast<uint8_t>(Link.OutCount + 1);
}
