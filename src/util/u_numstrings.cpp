// Tolerant number reading and byte lists.
#include "util/u_numstrings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Any character that is no hex digit gives 99, above every base used here, so the one test against
// the base in FIVal rejects strangers and digits too high for the base alike, such as 8 after &.
int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// The casts to unsigned char matter: tolower is undefined for a negative char other than EOF.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// Reads in fixed order: blanks, one sign, one base prefix, then digits to the very end. A blank
// after the number therefore spoils it: "12 " gives 0, while " -12" gives -12. A sign after the
// prefix, as in "$-5", gives 0 too.
int32_t FIVal(std::string_view text) {
    // A NUL ends the text.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The prefix is looked for after the sign, so "-$10" is -16. "0x" is tested before the single
    // characters because it takes two places; a plain leading 0 stays decimal, so "010" is 10.
    unsigned base = 10;
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("0x") || rest.starts_with("0X")) {
        base = 16;
        i += 2;
    } else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
        base = 16;
        ++i;
    } else if (!rest.empty() && rest[0] == '%') {
        base = 2;
        ++i;
    } else if (!rest.empty() && rest[0] == '&') {
        base = 8;
        ++i;
    }
    // Nothing is left after the sign or prefix: an empty text, "-" or "0x" ends here.
    if (i >= text.size())
        return 0;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = DigitValue(text[i]);
        if (d >= static_cast<int>(base))
            return 0;
        if (base == 10) {
            // The range check after every digit also keeps the 64-bit value far from overflowing,
            // however long the text. The negative limit is one higher: "-2147483648" is read,
            // "2147483648" gives 0.
            value = value * 10 + static_cast<unsigned>(d);
            // Out of the 32-bit range: not a valid literal.
            if (value > (negative ? 2147483648ull : 2147483647ull))
                return 0;
        } else {
            // Prefixed numbers are bit patterns: they keep their low 32 bits instead of being
            // refused, so "$FFFFFFFF" is -1 and "$100000001" is 1.
            value = ((value * base) + static_cast<unsigned>(d)) & 0xFFFFFFFFull;
        }
    }
    // Negated in 64 bits, since 2147483648 has no positive 32-bit counterpart.
    if (base == 10)
        return negative ? static_cast<int32_t>(-static_cast<int64_t>(value)) : static_cast<int32_t>(value);
    const auto bits = static_cast<uint32_t>(value);
    const auto signedValue = static_cast<int32_t>(bits);
    // Unsigned subtraction wraps instead of overflowing: for "-$1", 0 - 1 is FFFFFFFF, which is
    // -1.
    return negative ? static_cast<int32_t>(0u - bits) : signedValue;
}

// Checks the whole shape by hand first and converts after, because from_chars would stop quietly
// at trailing characters. Only spaces are skipped in front, not tabs as in FIVal.
double FRVal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::string_view body = text.substr(i);
    // The whole rest must match, in any case of letters: "-INF" is minus infinity, but "infinity"
    // has no digits and falls through to 0.0. The sign of a NaN is dropped.
    if (EqualsNoCase(body, "inf"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (EqualsNoCase(body, "nan"))
        return std::numeric_limits<double>::quiet_NaN();
    // Mantissa: digits, optional point and digits (at least one digit in all); optional exponent.
    size_t j = 0;
    // Counted on both sides of the point, so "5." and ".5" pass and "." alone does not.
    size_t digits = 0;
    while (j < body.size() && std::isdigit(static_cast<unsigned char>(body[j]))) {
        ++j;
        ++digits;
    }
    if (j < body.size() && body[j] == '.') {
        ++j;
        while (j < body.size() && std::isdigit(static_cast<unsigned char>(body[j]))) {
            ++j;
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0;
    if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
        ++j;
        if (j < body.size() && (body[j] == '+' || body[j] == '-'))
            ++j;
        size_t expDigits = 0;
        while (j < body.size() && std::isdigit(static_cast<unsigned char>(body[j]))) {
            ++j;
            ++expDigits;
        }
        // An exponent mark without digits, "1e" or "1e+", spoils the whole text rather than
        // reading as 1.
        if (expDigits == 0)
            return 0.0;
    }
    if (j != body.size())
        return 0.0;
    // from_chars does not take a leading '+' and never looks at the locale.
    std::string clean(body);
    // front() is valid here, as at least one digit was counted above.
    if (clean.front() == '.')
        clean.insert(clean.begin(), '0');
    double value = 0.0;
    const auto res = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity, underflow as zero, like the classic reader.
        const bool tiny = clean.find_first_of("123456789") == std::string::npos ||
                          clean.find("e-") != std::string::npos || clean.find("E-") != std::string::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (res.ec != std::errc{}) {
        return 0.0;
    }
    // The sign was cut off before the conversion and comes back here; "-0" gives negative zero.
    return negative ? -value : value;
}

// A count beyond the text is cut to its length; zero or less gives an empty string.
std::string BytesView(std::string_view text, int32_t count) {
    std::string out;
    if (count <= 0)
        return out;
    const auto n = std::min<size_t>(static_cast<size_t>(count), text.size());
    // Five characters per byte: three digits, colon and space. Byte 7 becomes "007: ", and the
    // last entry keeps its separator as well.
    out.reserve(n * 5);
    for (size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        out += static_cast<char>('0' + b / 100);
        out += static_cast<char>('0' + (b / 10) % 10);
        out += static_cast<char>('0' + b % 10);
        out += ": ";
    }
    return out;
}

// Three characters per byte, high half first: byte 10 becomes "0A:", with the colon kept after the
// last one.
std::string BytesViewHex(std::string_view text, int32_t count) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    if (count <= 0)
        return out;
    const auto n = std::min<size_t>(static_cast<size_t>(count), text.size());
    out.reserve(n * 3);
    for (size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        out += hex[b >> 4];
        out += hex[b & 15];
        out += ':';
    }
    return out;
}
