#pragma once
// Tolerant number reading and byte lists.
#include <cstdint>
#include <string>
#include <string_view>

// Whole text as an integer literal (blanks/tabs, sign, $ x 0x % & prefixes); anything else gives 0.
int32_t FIVal(std::string_view text);
// Whole text as a real literal with "." whatever the locale, or Inf/Nan; anything else gives 0.0.
double FRVal(std::string_view text);
// "ddd: " per byte for the first count bytes.
std::string BytesView(std::string_view text, int32_t count);
// "HH:" per byte for the first count bytes.
std::string BytesViewHex(std::string_view text, int32_t count);
