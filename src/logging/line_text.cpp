// Texts made fit for one line of a log.
#include "logging/line_text.h"

#include <array>

std::string OneLine(std::string_view text) {
    // UTF-8 of U+0085, U+2028 and U+2029: each becomes one blank.
    constexpr std::array<std::string_view, 3> breaks = {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto ch = static_cast<unsigned char>(text[i]);
        if (ch < 0x20 || ch == 0x7F) {
            out += ' ';
            ++i;
            continue;
        }
        bool isBreak = false;
        for (const std::string_view b : breaks)
            if (text.substr(i).starts_with(b)) {
                out += ' ';
                i += b.size();
                isBreak = true;
                break;
            }
        if (!isBreak)
            out += text[i++];
    }
    return out;
}

std::string_view CutAtCharacter(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    auto continuation = [&text](size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
    // Back over the continuation bytes (at most three) to the start of the character that does not fit.
    size_t end = maxBytes;
    while (end > 0 && maxBytes - end < 3 && continuation(end))
        --end;
    // Bytes that are no UTF-8 are cut where the limit says.
    if (end != maxBytes && (static_cast<unsigned char>(text[end]) & 0xC0) != 0xC0)
        end = maxBytes;
    return text.substr(0, end);
}
