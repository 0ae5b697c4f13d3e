/*
 * Checks the number readers FIVal and FRVal and the byte dumps BytesView and BytesViewHex against
 * tables of input and expected result; refused text yields 0 instead of an error.
 */
#include "util/u_numstrings.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(NumStrings, FIValReadsWholeLiteralsOnly) {
    // $ and x start hexadecimal, % binary and & octal, so "&17" is 8 + 7 = 15. Hexadecimal may
    // fill all 32 bits, "$FFFFFFFF" giving -1, while a decimal beyond int32_t gives 0; an embedded
    // NUL ends the text.
    const std::pair<std::string, int32_t> cases[] = {
        {"22000", 22000},
        {" 42", 42},
        {"\t 600", 600},
        {"-7", -7},
        {"+5", 5},
        {"$1F", 31},
        {"x1f", 31},
        {"0x10", 16},
        {"%101", 5},
        {"&17", 15},
        {"$FFFFFFFF", -1},
        {"-$10", -16},
        {"12a", 0},
        {"1.5", 0},
        {"42 ", 0},
        {"", 0},
        {"-", 0},
        {"$", 0},
        {"0x", 0},
        {"%2", 0},
        {"&8", 0},
        {"1e3", 0},
        {"99999999999", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {std::string("12\0x", 4), 12},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(FIVal(text), value) << '"' << text << '"';
}

TEST(NumStrings, FRValReadsPointDecimalsWhateverTheLocale) {
    const std::pair<std::string, double> cases[] = {
        {"0.1", 0.1}, {"2.5e3", 2500.0}, {"-.5", -0.5},  {"0,1", 0.0}, {"abc", 0.0},
        {" 1", 1.0},  {"\t1", 0.0},      {"5.", 5.0},    {".", 0.0},   {"1e", 0.0},
        {"+3", 3.0},  {"1 ", 0.0},       {"1E-2", 0.01}, {"", 0.0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_DOUBLE_EQ(FRVal(text), value) << '"' << text << '"';
    EXPECT_TRUE(std::isinf(FRVal("Inf")));
    EXPECT_LT(FRVal("-INF"), 0);
    EXPECT_TRUE(std::isnan(FRVal("nan")));
    // Overflow gives infinity here, not the 0 of refused text.
    EXPECT_TRUE(std::isinf(FRVal("1e999")));
}

TEST(NumStrings, ByteViews) {
    const std::string bytes("\x28\x01\xFF", 3);
    EXPECT_EQ(BytesView(bytes, 3), "040: 001: 255: ");
    EXPECT_EQ(BytesViewHex(bytes, 3), "28:01:FF:");
    EXPECT_EQ(BytesView("\x07", 1), "007: ");
    EXPECT_EQ(BytesViewHex("\x07", 1), "07:");
    EXPECT_EQ(BytesView(bytes, 0), "");
    EXPECT_EQ(BytesView(bytes, -3), "");
    // Each byte takes five characters, three digits, a colon and a blank, so 30 bytes give 150.
    EXPECT_EQ(BytesView(std::string(30, '\0'), 30).size(), 150u);
    EXPECT_EQ(BytesView(std::string(40, 'a'), 40).size(), 200u);
}

} // namespace
