#pragma once
// Feeds a byte string as a sequence of datagrams through the console: the link's receive on a real
// loopback socket, report processing, the swing analysis, both displays and the record builders.
#include <cstddef>
#include <cstdint>

// Input: repeated [control byte][length byte][payload]. Control bits switch the operator's boxes;
// bit 7 makes the payload the text of the compass scale or the averaging factor instead of a datagram.
void RunDatagramSequence(const uint8_t* data, size_t size);
