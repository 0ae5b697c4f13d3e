#pragma once
// Texts made fit for one line of a log: no line breaks inside, and no character cut in half.
#include <string>
#include <string_view>

// Every control character, and the Unicode line and paragraph breaks (U+0085, U+2028, U+2029),
// becomes a blank, so a text cannot start a second, forged line.
std::string OneLine(std::string_view text);

// At most maxBytes bytes of text, cut before a UTF-8 character that would not fit whole.
std::string_view CutAtCharacter(std::string_view text, size_t maxBytes);
