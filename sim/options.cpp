// The simulator program's options through getopt_long: one table gives the parser its options and the
// help text its lines; values are checked here with the messages an operator sees.
#include "options.h"

#include "util/physics.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <getopt.h>
#include <limits>
#include <string_view>
#include <vector>

namespace sim {

namespace {

// These values are what getopt_long returns for a matched option. Numbering from 256 keeps them
// clear of characters and of getopt's own results 1, ':' and '?'. Help is 'h', so -h and --help
// give the same value.
enum Id : int {
    Help = 'h',
    Address = 256,
    Port,
    Lockstep,
    Seed,
    Length,
    Period,
    Latitude,
    Speedup,
    NoEarth,
    Angle,
    Amplitude,
    Minor,
    MinorDrift,
    Anisotropy,
    AnisotropyAxis,
    Drive,
    Drag,
    Decay,
    ReleaseAtRest,
    HallZero,
    HallNoise,
    HallNonlinearity,
    HallCrosstalk,
    MissRate,
    Duration,
    StatusEvery,
    Quiet,
    Version,
};

// One row serves the parser and the help text. Besides its row, a new option needs an Id and a
// case in Take, or its value is accepted and dropped.
struct OptionRow {
    const char* Name;
    const char* Value; // name of the value in the help text; null for a flag
    Id Which;
    // Passed through fmt as a format string: {port} is filled in, and a literal brace would have
    // to be doubled.
    const char* Help; // lines after the first go under it
};

// In the order of the help text.
constexpr OptionRow OptionRows[] = {
    {"address", "IPV4", Address,
     "address to listen on (default 127.0.0.1); a loopback or another address of\n"
     "this machine, never the wildcard 0.0.0.0"},
    {"port", "N", Port,
     "UDP port (default {port}, the console's built-in port); for another port\n"
     "start the console with --controller ADDRESS:N"},
    {"lockstep", nullptr, Lockstep, "each command advances the pendulum by 100 ms"},
    {"seed", "N", Seed, "random seed (default: a fresh one, printed at start)"},
    {"length", "M", Length,
     "string length in metres; the period follows from T = 2 pi sqrt(L / g),\n"
     "g = 9.81 (the small-swing period; the finite swing's slightly longer one\n"
     "comes out of the motion)"},
    {"period", "S", Period,
     "full swing period in seconds instead (default 8, that is 15.90 m);\n"
     "give --length or --period, not both"},
    {"latitude", "DEG", Latitude, "latitude, north positive, -90..90 (default 52)"},
    {"speedup", "F", Speedup,
     "the Earth turns F times faster (default 1); the ellipse's own turn is not\n"
     "sped up, so it shrinks in share"},
    {"no-earth", nullptr, NoEarth, "the Earth stands still: only the ellipse's own turn is left"},
    {"angle", "DEG", Angle, "direction of the swing at the start, ccw from east (default 30)"},
    {"amplitude", "MM", Amplitude, "amplitude at the start (default 230)"},
    {"minor", "MM", Minor,
     "signed minor axis at the start: the bob's distance from the centre as it\n"
     "passes there; positive when it runs counter-clockwise (default 4)"},
    {"minor-drift", "MM_PER_H", MinorDrift,
     "while the drive runs, the minor axis moves by this much per hour of pendulum\n"
     "time (default 0), e.g. from -10 to +10 mm over a run"},
    {"release-at-rest", nullptr, ReleaseAtRest,
     "the bob is let go from rest in the hall at the start point: the Earth's turn\n"
     "gives the first minor axis (omega_z a / omega, counter-clockwise in the north);\n"
     "instead of --minor"},
    {"anisotropy", "DTT", Anisotropy,
     "an uneven suspension: relative period difference (T_long - T_short) / T of\n"
     "the two horizontal principal axes, -0.01..0.01 (default 0), e.g. 1e-5; a flat\n"
     "swing then opens at -DTT (w/2) a sin 2(angle - axis)"},
    {"anisotropy-axis", "DEG", AnisotropyAxis,
     "direction of the long-period axis, ccw from east (default 0)"},
    {"drive", "ideal|centre", Drive,
     "ideal (default): pushes along the motion at the centre pass and sideways at\n"
     "the far ends to hold the minor axis; centre: the centre push only, so the\n"
     "minor axis moves freely"},
    {"drag", "linear|quadratic", Drag,
     "the swing's drag (default linear): the amplitude decays exponentially, or\n"
     "as 1 / (1 + t / S) from the start amplitude"},
    {"decay", "S", Decay,
     "the amplitude's e-folding time at the start amplitude, 60 s or more, or inf\n"
     "for none (default 3600)"},
    {"hall-zero", "NS,EW", HallZero, "zero offset of the two Hall pairs, in position units (default 0,0)"},
    {"hall-noise", "N", HallNoise,
     "Hall sensor noise, standard deviation in ADC counts, 0..50 (default 0.3)"},
    {"hall-nonlinearity", "K", HallNonlinearity,
     "cubic term of the Hall pairs: each reads u + K u^3 of its position u,\n"
     "-2..2 (default 0)"},
    {"hall-crosstalk", "K", HallCrosstalk,
     "each Hall pair also sees K times the other pair's position, -0.5..0.5\n"
     "(default 0)"},
    {"miss-rate", "P", MissRate, "probability that a centre or rim pass goes unseen, 0..1 (default 0)"},
    {"duration", "S", Duration, "stop after S seconds of real time"},
    {"status-every", "S", StatusEvery, "seconds of real time between status lines (default 5)"},
    {"quiet", nullptr, Quiet, "print nothing but errors"},
    {"version", nullptr, Version, "print the version and exit"},
    {"help", nullptr, Help, "show this text and exit"},
};

// Appended as it stands, without fmt, so braces need no doubling here. Its figures are typed in
// and have to be kept in step with the code by hand.
constexpr const char* Intro = R"(Usage: pendulum-sim [OPTION]...
Stands in for the pendulum's controller board: listens on a UDP address and port and answers every
30-byte command datagram, to the address and port it came from, with one 41-byte report.

The simulated pendulum is a bob on a string (full restoring force, not the small-swing one) in the
frame of the rotating Earth, integrated from its equations of motion with the Coriolis force; the
centrifugal force is left out. Nothing prescribes how the swing turns: the Earth's turn (360 degrees
per sidereal day times the sine of the latitude, clockwise seen from above in the north) and the turn
of an open ellipse by itself (about (3/8) w a b / L^2, in the sense the bob runs round) come out of
the motion. Passes, counters, Hall sensors and coils are reported in the controller's terms: 41293
position counts per full swing, the half-swing flag and the counter restart at each centre pass, and
the centre-pass bit sits on the report nearest the pass.

Time: with --lockstep every command advances the pendulum by exactly 100 ms, so a test runs hours of
pendulum in seconds and, with --seed, reproducibly. Without it the pendulum follows the real clock.

Options:
)";

// Starts with a line break, which leaves an empty line after the last option.
constexpr const char* Outro = R"(
The swing decays by itself (amplitude e-folding time one hour unless --decay). With Enable Drive
the controller pushes the bob at each centre pass to hold the set-point amplitude, and (with the
ideal drive) small sideways impulses at the far ends hold the minor axis on its course (start value
plus drift), against an uneven suspension too; --drive centre leaves the minor axis free. Inconsistent
parameters (a look-for window that closes before it opens, minimum drive width above maximum) raise
the general-error bit. Every few seconds a status line shows the commands taken, the reports sent,
the true precession angle (direction of the farthest point of the half swing that carries the
half-swing flag, degrees ccw from east, as the console measures it), the turn rate measured from the
motion over the last 10 minutes of pendulum time with the Airy formula's value beside it, and the
true minor axis; until the first command it says that it waits for the console. Ctrl-C or SIGTERM
stops it cleanly. Exit code 2 for a bad option or an address or port that cannot be used.
)";

// Both the padding and the test for a heading that is too long in HelpText use this, so the column
// can be moved here alone.
constexpr size_t HelpIndent = 22; // where the options' descriptions start

// Matches whole names exactly. ParseOptions relies on the null for an abbreviation such as "lat",
// which getopt_long itself would accept for latitude.
const OptionRow* Find(std::string_view name) {
    for (const OptionRow& s : OptionRows)
        if (name == s.Name)
            return &s;
    return nullptr;
}

// The whole text must be a number: "12mm", an empty text and a leading plus or space are refused,
// while "1e-5" passes. from_chars reads "inf" and "nan", so isfinite is needed to turn them away.
// The decimal point does not depend on the locale.
double ParseDouble(std::string_view name, std::string_view text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v))
        throw UsageError(fmt::format("{}: '{}' is not a number", name, text));
    return v;
}

// from_chars takes no minus sign for an unsigned type, so "-1" fails instead of wrapping round.
// Numbers too large for 64 bits are caught by ec, smaller ones above the limit by the comparison
// with max.
uint64_t ParseUnsigned(std::string_view name, std::string_view text, uint64_t max) {
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || v > max)
        throw UsageError(fmt::format("{}: '{}' is not a whole number 0..{}", name, text, max));
    return v;
}

// Takes one option's value into the options; name is the option as written, without its value.
void Take(Options& o, Id which, const std::string& name, std::string_view value,
          std::optional<double>& period, std::optional<double>& length) {
    // An option given twice keeps its last value. Rules that involve two options wait for
    // ParseOptions, which also has Validate check the finished model, so many cases here test no
    // more than that the text is a number.
    switch (which) {
    case Help:
        o.Help = true;
        break;
    case Version:
        o.Version = true;
        break;
    case NoEarth:
        o.Model.Earth = false;
        break;
    case Lockstep:
        o.Lockstep = true;
        break;
    case Quiet:
        o.Quiet = true;
        break;
    case Address:
        o.Address = value;
        break;
    case Port: {
        const auto p = ParseUnsigned(name, value, 65535);
        // ParseUnsigned lets 0 through, and bind would take it as a request for a port of the
        // system's choosing. The limit of 65535 above keeps the cast from cutting the value.
        if (p == 0)
            throw UsageError("--port: must be 1..65535");
        o.Port = static_cast<uint16_t>(p);
        break;
    }
    case Seed:
        o.Seed = ParseUnsigned(name, value, UINT64_MAX);
        break;
    case Speedup:
        o.Model.Speedup = ParseDouble(name, value);
        break;
    case Latitude:
        o.Model.Latitude_deg = ParseDouble(name, value);
        break;
    case Period:
        // Kept apart from the model, whose period has a default: the filled optional tells
        // ParseOptions that the option was given.
        period = ParseDouble(name, value);
        break;
    case Length: {
        const double l = ParseDouble(name, value);
        // Zero or a negative length has no period under the square root, so it is refused before
        // the conversion in ParseOptions.
        if (!(l > 0.0))
            throw UsageError("--length: must be above 0 m");
        length = l;
        break;
    }
    case Angle:
        o.Model.StartAngle_deg = ParseDouble(name, value);
        break;
    case Amplitude:
        o.Model.Amplitude_mm = ParseDouble(name, value);
        break;
    case Minor:
        o.Model.MinorAxis_mm = ParseDouble(name, value);
        break;
    case MinorDrift:
        o.Model.MinorDrift_mmPerHour = ParseDouble(name, value);
        break;
    case StatusEvery: {
        const double d = ParseDouble(name, value);
        // The upper limit keeps the conversion to clock ticks in range: 1e6 s are 1e15 ns. Written
        // as a negated comparison, the first test would also refuse a NaN.
        if (!(d >= 0.05) || d > 1e6)
            throw UsageError("--status-every: must be 0.05 s or more");
        o.StatusEvery_s = d;
        break;
    }
    case HallZero: {
        // Splits at the first comma: "0.02,-0.01" gives 0.02 for NS and -0.01 for EW. An empty
        // half or a second comma fails in ParseDouble.
        const auto comma = value.find(',');
        if (comma == std::string_view::npos)
            throw UsageError(fmt::format("--hall-zero: '{}' is not NS,EW", value));
        o.Model.HallZeroNS = ParseDouble(name, value.substr(0, comma));
        o.Model.HallZeroEW = ParseDouble(name, value.substr(comma + 1));
        break;
    }
    case Anisotropy:
        o.Model.Anisotropy = ParseDouble(name, value);
        break;
    case AnisotropyAxis:
        o.Model.AnisotropyAxis_deg = ParseDouble(name, value);
        break;
    case Drive:
        // The words are compared exactly, so "Ideal" is refused.
        if (value == "ideal")
            o.Model.Drive = DriveKind::Ideal;
        else if (value == "centre")
            o.Model.Drive = DriveKind::Centre;
        else
            throw UsageError(fmt::format("--drive: '{}' is not ideal or centre", value));
        break;
    case Drag:
        if (value == "linear")
            o.Model.Drag = DragKind::Linear;
        else if (value == "quadratic")
            o.Model.Drag = DragKind::Quadratic;
        else
            throw UsageError(fmt::format("--drag: '{}' is not linear or quadratic", value));
        break;
    case Decay: {
        // ParseDouble refuses infinity, so the one spelling "inf" is picked out before it;
        // "infinity" is still an error. Infinity then passes the lower limit and means no decay.
        const double d = value == "inf" ? std::numeric_limits<double>::infinity() : ParseDouble(name, value);
        if (!(d >= 60.0))
            throw UsageError("--decay: must be 60 s or more, or inf");
        o.Model.DecayTime_s = d;
        break;
    }
    case ReleaseAtRest:
        o.Model.ReleaseAtRest = true;
        break;
    case HallNonlinearity:
        o.Model.HallNonlinearity = ParseDouble(name, value);
        break;
    case HallCrosstalk:
        o.Model.HallCrosstalk = ParseDouble(name, value);
        break;
    case HallNoise:
        o.Model.HallNoise = ParseDouble(name, value);
        break;
    case MissRate:
        o.Model.MissRate = ParseDouble(name, value);
        break;
    case Duration: {
        const double d = ParseDouble(name, value);
        // 1e9 s are 1e18 ns, which still fits a signed 64-bit count of nanoseconds (about 9.2e18)
        // when the deadline is worked out.
        if (!(d > 0.0) || d > 1e9)
            throw UsageError("--duration: must be above 0 seconds");
        o.Duration_s = d;
        break;
    }
    }
}

} // namespace

// Puts the options between Intro and Outro in table order, with the descriptions aligned at
// HelpIndent.
std::string HelpText() {
    std::string text = Intro;
    for (const OptionRow& s : OptionRows) {
        std::string head = fmt::format("--{}", s.Name);
        if (s.Value != nullptr)
            head += fmt::format(" {}", s.Value);
        // A long option and value get a line of their own.
        if (head.size() + 4 > HelpIndent)
            text += fmt::format("  {}\n{:{}}", head, "", HelpIndent);
        else
            text += fmt::format("  {:{}}", head, HelpIndent - 2);
        // fmt::runtime is needed because the format string comes from the table and is not a
        // constant at this call.
        const std::string help = fmt::format(fmt::runtime(s.Help), fmt::arg("port", BuiltInControllerPort));
        // The first line goes behind the heading, later ones behind an indent. On the last line nl
        // is npos and substr takes the rest. rest points into help, which must therefore live as
        // long as the loop.
        for (std::string_view rest = help;;) {
            const auto nl = rest.find('\n');
            text += rest.substr(0, nl);
            text += '\n';
            if (nl == std::string_view::npos)
                break;
            rest.remove_prefix(nl + 1);
            text += std::string(HelpIndent, ' ');
        }
    }
    return text + Outro;
}

// getopt_long splits the arguments, the table lookup decides whether the name is accepted, and
// Take stores the value; checks across options follow after the loop. getopt keeps its position in
// the global optind, which is not reset here, so this is meant to run once per process.
Options ParseOptions(int argc, char** argv) {
    std::vector<option> table;
    // With a null flag pointer getopt_long returns the row's Id instead of storing it.
    for (const OptionRow& s : OptionRows)
        table.push_back({s.Name, s.Value != nullptr ? required_argument : no_argument, nullptr, s.Which});
    // getopt_long finds the end of the table by this all-zero row.
    table.push_back({});

    Options o;
    std::optional<double> period, length;
    bool minorGiven = false;
    // Silences getopt's own messages; errors are reported through UsageError instead.
    opterr = 0;
    // "-": every argument in order, the ones that are no option too; ":": a missing value is told apart.
    for (;;) {
        // Taken before the call, which moves optind on: this is the index of the argument about to
        // be read, and the messages quote it.
        const int at = optind;
        const int got = getopt_long(argc, argv, "-:h", table.data(), nullptr);
        if (got == -1) {
            // At the real end at equals argc. If it is smaller, getopt stopped at "--", which is
            // refused like an unknown option.
            if (at < argc) // "--", which getopt takes as the end of the options
                throw UsageError(fmt::format("unknown option '{}'", argv[at]));
            break;
        }
        // The option as written, without its value; getopt would take an abbreviation or a cluster.
        const std::string_view written = argv[at];
        // "--port=5000" becomes "--port". Without an equals sign find returns npos and the whole
        // argument is kept, as it is for anything that does not start with two dashes; "-hx" thus
        // stays whole and matches no row.
        const std::string name(
            written.substr(0, written.starts_with("--") ? written.find('=') : written.size()));
        const OptionRow* row = name == "-h"             ? Find("help")
                               : name.starts_with("--") ? Find(name.substr(2))
                                                        : nullptr;
        // Has to come before the next two tests. getopt returns '?' for unknown and ambiguous
        // names as well as for a value given to a flag; once the name is known to be in the table,
        // the flag case is what remains, as in "--quiet=1". A got of 1 is an argument that is no
        // option.
        if (row == nullptr || got == 1)
            throw UsageError(fmt::format("unknown option '{}'", name));
        if (got == ':')
            throw UsageError(fmt::format("{} needs a value", name));
        if (got == '?')
            throw UsageError(fmt::format("{} takes no value", name));
        // Records that the option was given, whatever its value: "--minor 4" equals the default
        // and could not be told from it later.
        minorGiven = minorGiven || row->Which == Minor;
        // optarg is null for a flag, and a string_view must not be built from a null pointer.
        Take(o, row->Which, name, optarg != nullptr ? std::string_view(optarg) : std::string_view(), period,
             length);
    }
    // Tested after the loop, so the order of the two options does not matter.
    if (o.Model.ReleaseAtRest && minorGiven)
        throw UsageError("--release-at-rest and --minor both set the minor axis: give one of them");
    if (period && length)
        throw UsageError("--length and --period both set the swing: give one of them");
    if (period)
        o.Model.Period_s = *period;
    if (length) {
        // The model knows the swing by its period alone. By the formula in the help text, 15.90 m
        // gives 2 pi sqrt(15.90 / 9.81), about 8 s.
        o.Model.Period_s = physics::PeriodFromLength_s(*length);
        // The limits are on the period, but the message turns them back into lengths, the unit the
        // operator typed: about 0.25 m for 1 s and 895 m for 60 s.
        if (!(o.Model.Period_s >= 1.0 && o.Model.Period_s <= 60.0))
            throw UsageError(fmt::format("--length: must be {:.2f}..{:.0f} m (a period of 1..60 s)",
                                         physics::LengthFromPeriod_m(1.0),
                                         physics::LengthFromPeriod_m(60.0)));
    }
    // Runs last, when the period is settled. Rethrowing as UsageError makes main exit with the
    // code for bad options instead of 1.
    try {
        Validate(o.Model);
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    }
    return o;
}

} // namespace sim
