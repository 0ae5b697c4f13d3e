#pragma once
// The pull study of the report's stated errors: runs of the real console against the simulator's model in
// this process, drawn at random or fixed, measured by the report's own analysis and set against the
// model's truth. A pull is (measured - truth) / stated error; errors that mean what they say give pulls
// of the unit normal.
#include "config.h"
#include "report_analysis.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pull {

// One run's world, and what the report is told of it.
struct RunParameters {
    std::string Name;
    uint64_t Seed = 1;
    double Hours = 24;
    double Latitude_deg = 52;
    double Length_m = 15.9;
    double Gravity = physics::Gravity; // the local g
    bool GravityGiven = false;         // the report is told it (--gravity)
    double Amplitude_mm = 230;         // the console's set point and the swing's start
    double Minor_mm = 0;               // at the start; the ideal drive holds it
    double StartAngle_deg = 30;
    double DTT = 0, Axis_deg = 0; // the suspension: dT/T, not negative, and its long axis
    sim::DriveKind Drive = sim::DriveKind::Ideal;
    sim::DragKind Drag = sim::DragKind::Linear;
    double Decay_s = 3600;      // the free swing's true decay time
    double DecayGiven_s = 3600; // what the report is told (--decay)
    double HallNoise = 0.3, HallCrosstalk = 0, HallNonlinearity = 0;
    double CalibrationPct = 0; // the amplitude's calibration error the report is told, 1 sigma
    double CalibrationOff = 0; // the logged amplitude's true relative error: the rim coil is elsewhere
};

// Run index of a study: the same seed draws the same runs whatever their number. Latitude 20..70 degrees
// north or south, length 6..25 m, amplitude 215..248 mm (the rim coil's default windows), minor axis
// -8..8 mm, dT/T 0..3e-5 along any axis, either drive and drag, decay 0.5..3 h told within 10 %, Hall
// noise 0..2 counts, crosstalk -0.02..0.02, cubic term -0.2..0.2, a calibration error of 0..1.5 %
// (its truth drawn from it), g of the latitude. Without hours, each run lasts 1.1 to 2 half turns
// of the Earth's turn at its latitude.
RunParameters Draw(uint64_t studySeed, int index, std::optional<double> hours);

// The local g at a latitude (the international gravity formula of 1980), m/s^2.
double GravityAt(double latitude_deg);

sim::Config SimConfig(const RunParameters& p);
report::AnalysisOptions ReportOptions(const RunParameters& p);

// The swing's truth over the report's fitted span, from the model.
struct Truth {
    double FromS = 0, ToS = 0; // pendulum time
    int64_t FarEnds = 0;
    double Turn = 0;       // least squares of the far ends' axis, deg/h
    double Airy = 0;       // least squares of the true ellipse's Airy turn, accumulated, at the far ends
    double Suspension = 0; // the same of the suspension's law on the true swing
    double Earth = 0;
    double AxisAtMid = 0; // deg, the far ends' line in the middle of the span
    // What the console's amplitude calibration and the logs' g make of an Airy rate: the report's Airy
    // correction is this times the true one.
    double AiryScale = 1;
    // What the report's corrected rate (measured less Airy) is in truth: the Earth's turn and what the
    // report does not correct (the suspension's own turn, a finite swing's, the Airy turn its
    // calibration misses).
    double Corrected() const { return Turn - AiryScale * Airy; }
};

// A stated error against the truth; absent where the report states none.
struct Pull {
    bool Present = false;
    double Measured = 0, Truth = 0, Error = 0;
    double Value() const;
};

enum Quantity { Rate, Latitude, DTT, Axis };
inline constexpr std::array<const char*, 4> QuantityNames{"final rate", "latitude", "dT/T", "long axis"};

struct RunResult {
    RunParameters P;
    Truth T;
    report::RunReport R;
    std::array<Pull, 4> Pulls;
    std::vector<std::string> ConsoleErrors;
    double Seconds = 0; // of CPU
};

// One run in a fresh working folder; keep names a folder that keeps its logs.
RunResult MakeRun(const RunParameters& p, const std::filesystem::path& keep = {});

// How far the logged angle runs behind the swing's far ends, in periods of the swing.
double LagPeriods(const RunResult& r);

std::string TableHeader();
std::string TableLine(const RunResult& r);
// A run's drive and pulls back from its table line (a study made in parts is summed up from its
// tables); none for a line that is not a run's.
std::optional<RunResult> FromTableLine(const std::string& line);

struct PullStats {
    int N = 0;
    double Mean = 0, Rms = 0, Within1 = 0, Within2 = 0; // shares 0..1
};
// The runs whose pulls of a quantity count: all, or for the diagnosis (dT/T, the axis) those under the
// centre drive only, since the ideal drive holds the minor axis, which then cannot show the suspension.
std::optional<sim::DriveKind> CountedDrive(Quantity q);
// Of the runs with the given drive, or all.
PullStats Stats(const std::vector<RunResult>& runs, Quantity q, std::optional<sim::DriveKind> drive = {});
// Each quantity's statistics, of all runs and by drive, and a text histogram against the unit normal.
std::string Summary(const std::vector<RunResult>& runs);
// The pulls' histograms against the unit normal, one panel a quantity, the drives stacked; an empty string
// or why not.
std::string SaveHistograms(const std::vector<RunResult>& runs, const std::filesystem::path& png);

} // namespace pull
