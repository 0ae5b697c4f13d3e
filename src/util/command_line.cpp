// The command-line reader and the help's option lines.
#include "util/command_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace cli {

namespace {

// HelpOf replaces this placeholder with the row's own range text, so the limits that the help
// prints and the limits that ReadNumber and ReadWhole enforce come from one NumberRange.
constexpr std::string_view RangeMark = "{range}";

// Parse relies on this never returning: the statements after its calls handle the case where the
// argument is kept.
[[noreturn]] void Refuse(std::string_view written) {
    throw UsageError(fmt::format("unknown option '{}'", written));
}

// Three words give "a, b or c", two give "a or b". The first word is tested for before the last,
// so a single word gets no joint.
std::string Alternatives(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}

// The option read with its value; written is the option as the command line has it, without the value.
void Apply(const Option& o, std::string_view written, const std::string& text) {
    Given given{text};
    switch (o.Of) {
    case Option::Kind::Flag:
    case Option::Kind::Text:
        break;
    case Option::Kind::Number: {
        // The row's special words are tried before the text is read as a number, so they need not
        // be numeric, and their numbers are not checked against the range.
        const auto word =
            std::find_if(o.Words.begin(), o.Words.end(), [&](const auto& w) { return w.first == text; });
        // The range is dereferenced without a test: a row of this kind must have one, which
        // Number() sees to.
        given.Number = word != o.Words.end() ? word->second : ReadNumber(written, text, *o.Range);
        break;
    }
    case Option::Kind::Whole:
        given.Whole = ReadWhole(written, text, o.Range);
        break;
    case Option::Kind::Choice: {
        const auto at = std::find(o.Choices.begin(), o.Choices.end(), text);
        if (at == o.Choices.end())
            throw UsageError(fmt::format("{}: '{}' is not {}", written, text, Alternatives(o.Choices)));
        // The choice travels as its position in Choices, so the third word arrives as 2.
        // Reordering the list changes what the callback receives.
        given.Whole = static_cast<uint64_t>(at - o.Choices.begin());
        break;
    }
    }
    // Reached only once the value has been accepted: a refused one throws above and leaves its
    // target untouched. Options applied earlier on the command line stay applied.
    o.Take(given);
}

std::string ValueName(const Option& o) {
    if (o.Value.empty() && o.Of == Option::Kind::Choice) {
        std::string names;
        for (const std::string& c : o.Choices)
            names += (names.empty() ? "" : "|") + c;
        return names;
    }
    return o.Value;
}

// The row's help with its range put in; a range that the help does not show is a mistake of the table.
std::string HelpOf(const Option& o) {
    std::string help = o.Help;
    const size_t mark = help.find(RangeMark);
    // Both present or both absent passes, so mark is a valid position wherever a range exists. The
    // user cannot cause a mismatch, hence a logic_error and not a UsageError.
    if (o.Range.has_value() != (mark != std::string::npos))
        throw std::logic_error(
            fmt::format("--{}: a range and \"{}\" in the help go together", o.Name, RangeMark));
    if (o.Range)
        help.replace(mark, RangeMark.size(), o.Range->Text());
    return help;
}

Option Row(Option::Kind kind, std::string name, std::string value, std::string help,
           std::function<void(const Given&)> take) {
    Option o;
    o.Of = kind;
    o.Name = std::move(name);
    o.Value = std::move(value);
    o.Help = std::move(help);
    o.Take = std::move(take);
    return o;
}

} // namespace

// Callable only on a temporary or moved row, so it chains straight onto a builder such as
// Flag(...). A letter of 0 means that the row has no short form.
Option Option::WithShort(char letter) && {
    Short = letter;
    return std::move(*this);
}

Option Option::WithWord(std::string word, double number) && {
    Words.emplace_back(std::move(word), number);
    return std::move(*this);
}

Option Flag(std::string name, std::string help, std::function<void()> take) {
    return Row(Option::Kind::Flag, std::move(name), {}, std::move(help),
               [take = std::move(take)](const Given&) { take(); });
}

Option Text(std::string name, std::string value, std::string help,
            std::function<void(const std::string&)> take) {
    return Row(Option::Kind::Text, std::move(name), std::move(value), std::move(help),
               [take = std::move(take)](const Given& g) { take(g.Text); });
}

Option Number(std::string name, std::string value, NumberRange range, std::string help,
              std::function<void(double)> take) {
    Option o = Row(Option::Kind::Number, std::move(name), std::move(value), std::move(help),
                   [take = std::move(take)](const Given& g) { take(g.Number); });
    o.Range = range;
    return o;
}

// Without a range, any value that fits uint64_t is accepted, and the help must then not contain
// the range mark.
Option Whole(std::string name, std::string value, std::optional<NumberRange> range, std::string help,
             std::function<void(uint64_t)> take) {
    Option o = Row(Option::Kind::Whole, std::move(name), std::move(value), std::move(help),
                   [take = std::move(take)](const Given& g) { take(g.Whole); });
    o.Range = range;
    return o;
}

Option Choice(std::string name, std::string value, std::vector<std::string> choices, std::string help,
              std::function<void(size_t)> take) {
    Option o = Row(Option::Kind::Choice, std::move(name), std::move(value), std::move(help),
                   [take = std::move(take)](const Given& g) { take(static_cast<size_t>(g.Whole)); });
    o.Choices = std::move(choices);
    return o;
}

// The callback keeps a reference, as those from Into do, so the variable must outlive every Parse
// that uses the row.
std::function<void()> Set(bool& flag) {
    return [&flag] { flag = true; };
}

std::function<void(double)> Into(double& number) {
    return [&number](double v) { number = v; };
}

// The optional stays as it was unless the option is given, so a caller can tell an absent option
// from any value.
std::function<void(double)> Into(std::optional<double>& number) {
    return [&number](double v) { number = v; };
}

std::function<void(const std::string&)> Into(std::string& text) {
    return [&text](const std::string& v) { text = v; };
}

double ReadNumber(std::string_view option, std::string_view text, const NumberRange& range) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character it cannot use, so the end test refuses "12abc". It
    // does accept "inf" and "nan", which isfinite turns away.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v))
        throw UsageError(fmt::format("{}: '{}' is not a number", option, text));
    if (!range.Holds(v))
        throw UsageError(fmt::format("{}: must be {}, not '{}'", option, range.Text(), text));
    return v;
}

uint64_t ReadWhole(std::string_view option, std::string_view text, const std::optional<NumberRange>& range) {
    // The sign is split off so that "-5" is reported as outside the limits and not as no number at
    // all. "-0" reads as 0.
    const bool negative = text.starts_with('-');
    const std::string_view digits = text.substr(negative ? 1 : 0);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw UsageError(fmt::format("{}: '{}' is not a whole number", option, text));
    uint64_t v = 0;
    // With only digits left, overflow is the one way this can fail. v then stays 0, which is why
    // big is tested beside v in the next line.
    const bool big = std::from_chars(digits.data(), digits.data() + digits.size(), v).ec != std::errc{};
    const bool below = negative && (big || v != 0);
    if (range ? below || big || !range->Holds(static_cast<double>(v)) : below || big)
        throw UsageError(fmt::format(
            "{}: must be {}, not '{}'", option,
            range ? range->Text() : fmt::format("0..{}", std::numeric_limits<uint64_t>::max()), text));
    return v;
}

// Works from left to right, applying each option as it is met, so with Into the last of several
// repeats wins. Returns the arguments that no row claimed, in their order.
std::vector<std::string> Parse(const std::vector<Option>& options, const std::vector<std::string>& args,
                               Others others) {
    std::vector<std::string> left;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            if (others == Others::Refuse)
                Refuse(arg);
            // The comparison adds 1 for Operands, which drops the "--" itself; when passing on, it
            // is kept for the next reader. From "a -- -b", Operands returns "a", "-b" and PassOn
            // returns "a", "--", "-b".
            left.insert(left.end(),
                        args.begin() + static_cast<std::ptrdiff_t>(i) + (others == Others::Operands),
                        args.end());
            break;
        }
        const bool isLong = arg.starts_with("--");
        const bool isShort = !isLong && arg.size() == 2 && arg[0] == '-';
        // Something like "-abc" is neither long nor short but still goes on to the lookup, where
        // it matches no row: short options cannot be bundled.
        if (!isLong && !isShort && !(arg.starts_with('-') && arg.size() > 1)) {
            if (others == Others::Refuse)
                Refuse(arg);
            left.push_back(arg); // a word, or "-" for standard input
            continue;
        }
        // Only the first "=" of a long option splits it, so "--name=a=b" has the value "a=b".
        const size_t equals = isLong ? arg.find('=') : std::string::npos;
        const std::string written = arg.substr(0, equals);
        const auto row = std::find_if(options.begin(), options.end(), [&](const Option& o) {
            return isLong ? written.substr(2) == o.Name : isShort && o.Short != 0 && arg[1] == o.Short;
        });
        if (row == options.end()) {
            if (others != Others::PassOn)
                Refuse(written);
            // The whole argument is kept, with any "=value". A value written separately is looked
            // at in the next round as an argument of its own.
            left.push_back(arg);
            continue;
        }
        if (row->Of == Option::Kind::Flag) {
            if (equals != std::string::npos)
                throw UsageError(fmt::format("{} takes no value", written));
            Apply(*row, written, {});
        } else if (equals != std::string::npos) {
            // "--name=" gives an empty text, which a Text row accepts and the number readers
            // refuse.
            Apply(*row, written, arg.substr(equals + 1));
        } else {
            if (i + 1 == args.size())
                throw UsageError(fmt::format("{} needs a value", written));
            // The next argument is taken whatever it looks like, so "-5" or even "--" can be a
            // value; advancing i keeps it from being read again as an option.
            Apply(*row, written, args[++i]);
        }
    }
    return left;
}

std::string HelpLines(const std::vector<Option>& options, size_t column) {
    std::string text;
    for (const Option& o : options) {
        std::string head = o.Short != 0 ? fmt::format("-{}, --{}", o.Short, o.Name) : "--" + o.Name;
        if (const std::string value = ValueName(o); !value.empty())
            head += " " + value;
        // The 4 is the indent of two and at least two blanks before the help. With column 24, a
        // head of 20 characters shares the line and one of 21 gets its own. A column below 4
        // always ends up here, so column - 2 cannot wrap.
        if (head.size() + 4 > column)
            text += fmt::format("  {}\n{:{}}", head, "", column);
        else
            text += fmt::format("  {:{}}", head, column - 2);
        const std::string help = HelpOf(o);
        // Each further line of the help is indented to the same column. The text is written before
        // the end test, so even an empty help closes its line.
        for (std::string_view rest = help;;) {
            const size_t nl = rest.find('\n');
            text += rest.substr(0, nl);
            text += '\n';
            if (nl == std::string_view::npos)
                break;
            rest.remove_prefix(nl + 1);
            text += std::string(column, ' ');
        }
    }
    return text;
}

} // namespace cli
