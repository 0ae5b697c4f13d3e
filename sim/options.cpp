// The simulator program's options: one row each gives the reader its option and the help text its
// lines; the model's ranges come from its settings, and what depends on several options is checked here.
#include "options.h"

#include "util/physics.h"

#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <string_view>

namespace sim {

namespace {

// Printed as it stands by HelpText, never passed through fmt, so braces and percent signs need no
// escaping here. It ends with the "Options:" line and its line break because the generated option
// rows are appended directly to it. Figures such as 41293 counts, 100 ms and the datagram sizes
// are typed in by hand, so a change to the constants or the protocol does not reach this text.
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

// The line break straight after the opening parenthesis belongs to the string and sets this text
// off from the option rows before it. The one-hour decay and the drive's behaviour are described
// again in the rows for --decay and --drive, so a changed default has to be changed in both
// places.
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

// The rows break their descriptions by hand with \n, so those breaks and this column together
// decide how wide the help comes out.
constexpr size_t HelpIndent = 22; // where the options' descriptions start
// The lower limit lies above zero, so there is always some real time between two status lines.
constexpr NumberRange StatusEveryRange_s{0.05, 1e6};
// Counts real time, not pendulum time: under --lockstep a short run can cover hours of swing.
constexpr NumberRange DurationRange_s{0.0, 1e9, true};

// The lengths whose small-swing periods lie in the period's range, rounded inwards to the centimetre.
NumberRange LengthRange_m() {
    // The low limit is rounded up and the high one down, so a length at either printed limit still
    // gives a period inside PeriodRange_s; rounding to the nearest could offer one just outside.
    // For example, a period of 8 s gives 9.81 * (8 / 2 pi)^2 = 15.903 m, which would become 15.91
    // as a low limit and 15.90 as a high one.
    return {std::ceil(physics::LengthFromPeriod_m(PeriodRange_s.Low) * 100.0) / 100.0,
            std::floor(physics::LengthFromPeriod_m(PeriodRange_s.High) * 100.0) / 100.0};
}

} // namespace

// The rows do not hold values: they carry references and lambdas that write into o, so o has to
// outlive the returned vector. A row's {range} is a placeholder left for the option code to fill
// in; where a description goes through fmt::format first, as for --port, it is written {{range}}
// so that it survives that call.
std::vector<cli::Option> OptionRows(Options& o) {
    // Lambdas that capture m by reference reach o.Model itself, so they stay usable after this
    // function returns, for as long as o lives.
    Config& m = o.Model;
    return {
        cli::Text("address", "IPV4",
                  "address to listen on (default 127.0.0.1); a loopback or another address of\n"
                  "this machine, never the wildcard 0.0.0.0",
                  cli::Into(o.Address)),
        cli::Whole("port", "N", ControllerPortRange,
                   fmt::format("UDP port, {{range}} (default {}, the console's built-in port); for\n"
                               "another port start the console with --controller ADDRESS:N",
                               BuiltInControllerPort),
                   [&o](uint64_t p) { o.Port = static_cast<uint16_t>(p); }),
        cli::Flag("lockstep", "each command advances the pendulum by 100 ms", cli::Set(o.Lockstep)),
        cli::Whole("seed", "N", std::nullopt, "random seed (default: a fresh one, printed at start)",
                   [&o](uint64_t s) { o.Seed = s; }),
        cli::Number("length", "M", LengthRange_m(),
                    "string length in metres, {range}; the period follows from\n"
                    "T = 2 pi sqrt(L / g), g = 9.81 (the small-swing period; the finite swing's\n"
                    "slightly longer one comes out of the motion)",
                    cli::Into(o.GivenLength_m)),
        cli::Number("period", "S", PeriodRange_s,
                    "full swing period in seconds instead, {range} (default 8, that is 15.90 m);\n"
                    "give --length or --period, not both",
                    cli::Into(o.GivenPeriod_s)),
        cli::Number("latitude", "DEG", physics::LatitudeRange_deg,
                    "latitude, north positive, {range} (default 52)", cli::Into(m.Latitude_deg)),
        cli::Number("speedup", "F", SpeedupRange,
                    "the Earth turns F times faster, {range}, its turn below a tenth of the\n"
                    "swing's rate (default 1); the ellipse's own turn is not sped up, so it\n"
                    "shrinks in share",
                    cli::Into(m.Speedup)),
        cli::Flag("no-earth", "the Earth stands still: only the ellipse's own turn is left",
                  [&m] { m.Earth = false; }),
        cli::Number("angle", "DEG", AngleRange_deg,
                    "direction of the swing at the start, ccw from east, {range} (default 30)",
                    cli::Into(m.StartAngle_deg)),
        cli::Number("amplitude", "MM", AmplitudeRange_mm,
                    "amplitude at the start, {range} and at most a tenth of the length\n"
                    "(default 230)",
                    cli::Into(m.Amplitude_mm)),
        cli::Number("minor", "MM", MinorAxisRange_mm,
                    "signed minor axis at the start, {range} and below the amplitude: the\n"
                    "bob's distance from the centre as it passes there; positive when it runs\n"
                    "counter-clockwise (default 4)",
                    [&o](double b) {
                        // A lambda instead of cli::Into, because two things have to be stored: the
                        // value and the fact that it was given.
                        o.Model.MinorAxis_mm = b;
                        // ParseOptions needs this to refuse --minor beside --release-at-rest. The
                        // value alone cannot tell: "--minor 4" stores the same number as the
                        // default.
                        o.GivenMinor = true;
                    }),
        cli::Number("minor-drift", "MM_PER_H", MinorDriftRange_mmPerHour,
                    "while the drive runs, the minor axis moves by this much per hour of pendulum\n"
                    "time, {range} (default 0), e.g. from -10 to +10 mm over a run",
                    cli::Into(m.MinorDrift_mmPerHour)),
        cli::Flag("release-at-rest",
                  "the bob is let go from rest in the hall at the start point: the Earth's turn\n"
                  "gives the first minor axis (omega_z a / omega, counter-clockwise in the north);\n"
                  "instead of --minor",
                  cli::Set(m.ReleaseAtRest)),
        cli::Number("anisotropy", "DTT", AnisotropyRange,
                    "an uneven suspension: relative period difference (T_long - T_short) / T of\n"
                    "the two horizontal principal axes, {range} (default 0), e.g. 1e-5; a flat\n"
                    "swing then opens at -DTT (w/2) a sin 2(angle - axis)",
                    cli::Into(m.Anisotropy)),
        cli::Number("anisotropy-axis", "DEG", AngleRange_deg,
                    "direction of the long-period axis, ccw from east, {range} (default 0)",
                    cli::Into(m.AnisotropyAxis_deg)),
        cli::Choice("drive", "", {"ideal", "centre"},
                    "ideal (default): pushes along the motion at the centre pass and sideways at\n"
                    "the far ends to hold the minor axis; centre: the centre push only, so the\n"
                    "minor axis moves freely",
                    [&m](size_t i) { m.Drive = i == 0 ? DriveKind::Ideal : DriveKind::Centre; }),
        cli::Choice("drag", "", {"linear", "quadratic"},
                    "the swing's drag (default linear): the amplitude decays exponentially, or\n"
                    "as 1 / (1 + t / S) from the start amplitude",
                    [&m](size_t i) { m.Drag = i == 0 ? DragKind::Linear : DragKind::Quadratic; }),
        cli::Number("decay", "S", DecayTimeRange_s,
                    "the amplitude's e-folding time at the start amplitude, {range} s, or inf\n"
                    "for none (default 3600)",
                    cli::Into(m.DecayTime_s))
            .WithWord("inf", std::numeric_limits<double>::infinity()),
        cli::Text("hall-zero", "NS,EW",
                  fmt::format("zero offset of the two Hall pairs, in position units, each {}\n"
                              "(default 0,0)",
                              HallZeroRange.Text()),
                  [&m](const std::string& value) {
                      // Splits at the first comma: "1,-2" gives NS = 1 and EW = -2. An empty half
                      // or a second comma is not looked for here; it goes on to ReadNumber as part
                      // of the text.
                      const size_t comma = value.find(',');
                      // Without this check a lone "5" would be taken for both offsets: substr(0,
                      // npos) is the whole text, and npos + 1 wraps round to 0, so the second
                      // substr is the whole text again.
                      if (comma == std::string::npos)
                          throw UsageError(fmt::format("--hall-zero: '{}' is not NS,EW", value));
                      // A view, so that the two substr calls below copy nothing; it is used only
                      // while value is alive.
                      const std::string_view text = value;
                      // NS is stored before EW is read. If the second half is refused, m is left
                      // with the new NS beside the old EW, so settings whose parsing threw are not
                      // to be used.
                      m.HallZeroNS = cli::ReadNumber("--hall-zero", text.substr(0, comma), HallZeroRange);
                      m.HallZeroEW = cli::ReadNumber("--hall-zero", text.substr(comma + 1), HallZeroRange);
                  }),
        cli::Number("hall-noise", "N", HallNoiseRange,
                    "Hall sensor noise, standard deviation in ADC counts, {range} (default 0.3)",
                    cli::Into(m.HallNoise)),
        cli::Number("hall-nonlinearity", "K", HallNonlinearityRange,
                    "cubic term of the Hall pairs: each reads u + K u^3 of its position u,\n"
                    "{range} (default 0)",
                    cli::Into(m.HallNonlinearity)),
        cli::Number("hall-crosstalk", "K", HallCrosstalkRange,
                    "each Hall pair also sees K times the other pair's position, {range}\n"
                    "(default 0)",
                    cli::Into(m.HallCrosstalk)),
        cli::Number("miss-rate", "P", MissRateRange,
                    "probability that a centre or rim pass goes unseen, {range} (default 0)",
                    cli::Into(m.MissRate)),
        cli::Number("duration", "S", DurationRange_s, "stop after S seconds of real time, {range}",
                    cli::Into(o.Duration_s)),
        cli::Number("status-every", "S", StatusEveryRange_s,
                    "seconds of real time between status lines, {range} (default 5)",
                    cli::Into(o.StatusEvery_s)),
        cli::Flag("quiet", "print nothing but errors", cli::Set(o.Quiet)),
        cli::Flag("version", "print the version and exit", cli::Set(o.Version)),
        cli::Flag("help", "show this text and exit", cli::Set(o.Help)).WithShort('h'),
    };
}

// Builds its rows with the same function as ParseOptions, so a new row there shows up in the help
// and in the reader together.
std::string HelpText() {
    // Only gives the rows something to refer to; no option is read here, so nothing is stored in
    // it.
    Options unused;
    return Intro + cli::HelpLines(OptionRows(unused), HelpIndent) + Outro;
}

// The rows fill o first, then come the checks between options, then the period, then the model's
// own validation. --help and --version are merely recorded in the result, so the later checks run
// with them as well.
Options ParseOptions(int argc, char** argv) {
    Options o;
    // Skips the program name, which relies on argc being at least 1. With argc == 1 the list is
    // empty and the defaults stand.
    cli::Parse(OptionRows(o), std::vector<std::string>(argv + 1, argv + argc), cli::Others::Refuse);
    // Checked after parsing rather than in the rows, so the order of the two options on the
    // command line makes no difference.
    if (o.Model.ReleaseAtRest && o.GivenMinor)
        throw UsageError("--release-at-rest and --minor both set the minor axis: give one of them");
    // Has to come before the assignments below: with both given, the length would otherwise
    // silently overwrite the period.
    if (o.GivenPeriod_s && o.GivenLength_m)
        throw UsageError("--length and --period both set the swing: give one of them");
    // Tests whether the option was given, not its value; with neither option the model keeps its
    // default period.
    if (o.GivenPeriod_s)
        o.Model.Period_s = *o.GivenPeriod_s;
    // The model is given only a period, so a length is converted by the small-swing formula: 15.90
    // m becomes 2 pi sqrt(15.90 / 9.81), about 7.999 s.
    if (o.GivenLength_m)
        o.Model.Period_s = physics::PeriodFromLength_s(*o.GivenLength_m);
    try {
        // Runs last so that it judges the final settings, including a period that came from
        // --length.
        Validate(o.Model);
    } catch (const std::invalid_argument& e) {
        // Turns a refused model into the same exception type as the option errors above, keeping
        // its message, so a caller can handle both alike. Exceptions other than
        // std::invalid_argument pass through unchanged.
        throw UsageError(e.what());
    }
    return o;
}

} // namespace sim
