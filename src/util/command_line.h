#pragma once
// One command-line reader for the programs: each option is one row (its names, its value, its help and
// for a number its range), and the same rows give the help text's option lines, so that what the help
// says a number may be is what is checked. GNU style: "--name VALUE", "--name=VALUE", "-x VALUE", "--"
// ends the options; no abbreviations and no clusters of letters.
#include "util/number_range.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

// Something the command line cannot be read as; the message names the option as it was written.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What an option was given: its text, and the number or the choice's index read from it.
struct Given {
    std::string Text;
    double Number = 0;
    uint64_t Whole = 0;
};

struct Option {
    enum class Kind { Flag, Text, Number, Whole, Choice };
    Kind Of = Kind::Flag;
    std::string Name;  // the long name, without "--"
    char Short = 0;    // the letter after "-"; 0 for none
    std::string Value; // the value's name in the help; empty for a flag
    // The help's lines, later ones under the first; "{range}" stands for the range's text.
    std::string Help;
    std::optional<NumberRange> Range;                  // a number's; a whole number without one: any
    std::vector<std::string> Choices;                  // a choice's words; without a value name they give it
    std::vector<std::pair<std::string, double>> Words; // what a number may also be given as ("inf")
    std::function<void(const Given&)> Take;            // called as the option is read, in order

    Option WithShort(char letter) &&;
    Option WithWord(std::string word, double number) &&;
};

Option Flag(std::string name, std::string help, std::function<void()> take);
Option Text(std::string name, std::string value, std::string help,
            std::function<void(const std::string&)> take);
Option Number(std::string name, std::string value, NumberRange range, std::string help,
              std::function<void(double)> take);
// Decimal digits only; within the range when there is one, else any 64-bit unsigned number.
Option Whole(std::string name, std::string value, std::optional<NumberRange> range, std::string help,
             std::function<void(uint64_t)> take);
// One of the words, taken as its index; an empty value name shows them as "a|b".
Option Choice(std::string name, std::string value, std::vector<std::string> choices, std::string help,
              std::function<void(size_t)> take);

// Takes that store the value where it belongs.
std::function<void()> Set(bool& flag);
std::function<void(double)> Into(double& number);
std::function<void(double)> Into(std::optional<double>& number);
std::function<void(const std::string&)> Into(std::string& text);

// What is done with an argument that is none of the rows' options.
enum class Others {
    Refuse,   // every one is an unknown option, "--" and plain words too
    Operands, // words and whatever follows "--" are the program's operands; an unknown option is refused
    PassOn,   // left in order for another reader (the toolkit's options), "--" and what follows too
};

// Reads the arguments after the program's name; every row's Take is called as its option is read.
// Returns the operands, or with PassOn everything left. Throws UsageError.
std::vector<std::string> Parse(const std::vector<Option>& options, const std::vector<std::string>& args,
                               Others others);

// The help text's lines of the options, in the rows' order: "  -x, --name VALUE", then the help from
// the column on (on a line of its own when the names leave less than two blanks).
std::string HelpLines(const std::vector<Option>& options, size_t column);

// A number in a range as an option's value; the messages the rows' numbers give. option is the name as
// written, for a value inside a text ("--hall-zero" for each of NS,EW).
double ReadNumber(std::string_view option, std::string_view text, const NumberRange& range);
uint64_t ReadWhole(std::string_view option, std::string_view text, const std::optional<NumberRange>& range);

} // namespace cli
