// The pull study's runs: the world drawn, the console run against the model with the truth taken as it
// goes, the report's analysis of the logs, the pulls, and their table and statistics.
#include "support/pull_study.h"

#include "firmware.h"
#include "link/datagrams.h"
#include "pendulum_model.h"
#include "report_wobble.h"
#include "run_log.h"
#include "support/console_run.h"
#include "support/lockstep_model.h"
#include "support/test_support.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace fs = std::filesystem;

namespace pull {

namespace {

constexpr double Pi = std::numbers::pi;
// The decay time is told to the report within this share of the truth.
constexpr double DecayKnownTo = 0.1;
// The console's clock at the start; its records' stamps, read as UTC, less this are pendulum time.
constexpr LocalTime Start{2025, 3, 1, 0, 0, 0, 0};

// Writes Start as a log stamp and reads it back with the log reader's own parser. Subtracting the
// result from a record's time then gives pendulum time in ms, whatever epoch the parser counts
// from.
int64_t StartMs() {
    return *run::ParseStamp(fmt::format("{:02}-{:02}-{:02}_{:02}:{:02}:{:02}~  0", Start.Year % 100,
                                        Start.Month, Start.Day, Start.Hour, Start.Minute, Start.Second));
}

double Uniform(sim::Rng& rng, double lo, double hi) {
    return lo + (hi - lo) * rng.Uniform();
}

// Processor time of the whole process, all its threads together; time spent waiting does not
// count.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The true swing, a sample a tick: the Airy turn of the true ellipse and the suspension's law
// accumulated, and the far ends with both as they stood.
class TruthRecorder {
public:
    explicit TruthRecorder(const sim::Config& c) : cfg_(c) {}

    // Meant to be called after each step of the model, in order of time: the turns are summed from
    // one call to the next, and a far end is stored with the sums as they stand at the call that
    // first sees it.
    void Take(const sim::PendulumModel& m) {
        const double t = m.Time_s(), a = m.Amplitude_mm(), b = m.MinorAxis_mm();
        const double airy = m.AiryRate_degPerHour();
        const double suspension = physics::AnisotropyRate_degPerHour(
            cfg_.Anisotropy, a, b, cfg_.Period_s, m.TrueAngle_deg(), cfg_.AnisotropyAxis_deg);
        // The first call has no earlier rates to average with, so it only sets the starting point.
        if (started_) {
            const double hours = (t - t_) / 3600.0;
            // Trapezoid rule: rates of 2 and 4 deg/h at the two ends of a 0.1 s tick add 3 * 0.1 /
            // 3600 degrees.
            airyTurn_ += 0.5 * (airy + airy_) * hours;
            suspensionTurn_ += 0.5 * (suspension + suspension_) * hours;
        }
        started_ = true;
        t_ = t;
        airy_ = airy;
        suspension_ = suspension;
        // The far ends run a report interval ahead; what has accumulated until now stands for them.
        const auto& ends = m.FarEnds();
        // Walks back from the end of the list to the first far end later than the last one taken.
        // The list may still hold old ends, and each is stored once as long as their times rise.
        auto next = ends.end();
        while (next != ends.begin() && std::prev(next)->T > lastFarEnd_)
            --next;
        for (; next != ends.end(); ++next) {
            // The model's axis is in radians, the stored one in degrees like the two turns.
            points_.push_back({next->T, next->Axis * 180.0 / Pi, a, b, airyTurn_, suspensionTurn_});
            lastFarEnd_ = next->T;
        }
    }

    // Slopes over the far ends between from_s and to_s, deg/h.
    Truth Over(double from_s, double to_s) const {
        Truth t;
        t.FromS = from_s;
        t.ToS = to_s;
        double n = 0, st = 0, stt = 0, s[3] = {}, sty[3] = {};
        double t0 = 0, y0[3] = {};
        for (const Point& p : points_) {
            if (p.T < from_s || p.T > to_s)
                continue;
            // Three straight lines are fitted at once over the same times: the axis, the Airy turn
            // and the suspension's turn.
            const double y[3] = {p.Axis, p.Airy, p.Suspension};
            // Times and values count from the first far end in the span. That leaves the slopes as
            // they are and keeps the sums small, so that less is lost to rounding.
            if (n == 0) {
                t0 = p.T;
                std::copy(y, y + 3, y0);
            }
            const double x = (p.T - t0) / 3600.0;
            n += 1;
            st += x;
            stt += x * x;
            for (int k = 0; k < 3; ++k) {
                s[k] += y[k] - y0[k];
                sty[k] += x * (y[k] - y0[k]);
            }
        }
        t.FarEnds = static_cast<int64_t>(n);
        // This is zero when all the times are equal, and a slope would then divide by zero. With
        // that, or with fewer than three far ends, the exception ends the run without a result.
        const double d = n * stt - st * st;
        if (n < 3 || !(d > 0))
            throw std::runtime_error("too few far ends in the fitted span");
        // The least squares slope in deg/h. For the points (0, 0), (1, 2) and (2, 4): n = 3, st =
        // 3, stt = 5, d = 6, s = 6 and sty = 10, so (3 * 10 - 3 * 6) / 6 = 2.
        t.Turn = (n * sty[0] - st * s[0]) / d;
        t.Airy = (n * sty[1] - st * s[1]) / d;
        t.Suspension = (n * sty[2] - st * s[2]) / d;
        const double mid = 0.5 * (from_s + to_s);
        // The fitted line's value at t0, with the first axis added back, plus the slope times the
        // hours from t0 to the middle.
        t.AxisAtMid = y0[0] + (s[0] - t.Turn * st) / n + t.Turn * (mid - t0) / 3600.0;
        t.Earth = sim::FoucaultRate_degPerHour(cfg_);
        return t;
    }

private:
    struct Point {
        double T, Axis, A, B, Airy, Suspension;
    };
    sim::Config cfg_;
    bool started_ = false;
    // The time and rates of the last call, for the next trapezoid, and the turns in degrees summed
    // since the first.
    double t_ = 0, airy_ = 0, suspension_ = 0, airyTurn_ = 0, suspensionTurn_ = 0;
    // Earlier than any pendulum time, so that the very first far end is taken.
    double lastFarEnd_ = -1e300;
    std::vector<Point> points_;
};

// The console's parameter file beside it: the defaults with the run's set point.
void WriteParameterFile(const fs::path& folder, const RunParameters& p) {
    PendulumParameters q;
    q.SetPoint_Amplitude_mm = static_cast<uint16_t>(std::lround(p.Amplitude_mm));
    std::ofstream out(folder / "Parameters.txt");
    // The file holds bare numbers, one a line, so their order alone tells them apart and must stay
    // as it is.
    for (const int v : std::initializer_list<int>{
             q.TStartLookForCenter, q.TMissedCenter, q.TStartLookForRim_1, q.TMissedRim_1,
             q.TStartLookForRim_2, q.TMissedRim_2, int(q.TMinDriveWidth), int(q.TMaxDriveWidth), q.TMidDrive,
             q.RimCoilRadius_mm, q.SetPoint_Amplitude_mm})
        out << v << "\n";
}

Pull Make(double measured, double truth, double error) {
    return {true, measured, truth, error};
}

} // namespace

// Measured 10.5 against a truth of 10 with an error of 0.25 gives a pull of 2. An error that is
// not positive gives infinity, so such a run still counts, outside both the 1 and the 2 sigma
// shares.
double Pull::Value() const {
    return Error > 0 ? (Measured - Truth) / Error : std::numeric_limits<double>::infinity();
}

// Both sines enter squared, so north and south give the same g: about 9.780 at the equator and
// 9.832 at the poles.
double GravityAt(double latitude_deg) {
    const double s = std::sin(latitude_deg * Pi / 180.0), s2 = std::sin(2.0 * latitude_deg * Pi / 180.0);
    return 9.780327 * (1.0 + 0.0053024 * s * s - 0.0000058 * s2 * s2);
}

RunParameters Draw(uint64_t studySeed, int index, std::optional<double> hours) {
    // Every run's draws come from a stream of its own.
    sim::Rng rng(studySeed * 1000003u + static_cast<uint64_t>(index));
    RunParameters p;
    p.Name = fmt::format("{:03}", index);
    p.Seed = rng.Next();
    p.Latitude_deg = (rng.Uniform() < 0.5 ? -1 : 1) * Uniform(rng, 20, 70);
    p.Gravity = GravityAt(p.Latitude_deg);
    p.Length_m = Uniform(rng, 6, 25);
    p.Amplitude_mm = std::round(Uniform(rng, 215, 248));
    p.Minor_mm = Uniform(rng, -8, 8);
    p.StartAngle_deg = Uniform(rng, 0, 180);
    p.DTT = Uniform(rng, 0, 3e-5);
    p.Axis_deg = Uniform(rng, 0, 180);
    p.Drive = rng.Uniform() < 0.5 ? sim::DriveKind::Ideal : sim::DriveKind::Centre;
    p.Drag = rng.Uniform() < 0.5 ? sim::DragKind::Linear : sim::DragKind::Quadratic;
    // Even in the logarithm, from 1800 s to 1800 * 6 = 10800 s: a draw of 0.5 gives 1800 * sqrt 6,
    // about 4409 s.
    p.Decay_s = 1800 * std::exp(std::log(6.0) * rng.Uniform());
    p.DecayGiven_s = p.Decay_s * Uniform(rng, 1 - DecayKnownTo, 1 + DecayKnownTo);
    p.HallNoise = Uniform(rng, 0, 2);
    p.HallCrosstalk = Uniform(rng, -0.02, 0.02);
    p.HallNonlinearity = Uniform(rng, -0.2, 0.2);
    // The report is told this sigma; the true offset is then drawn from it. At the largest sigma
    // of 1.5 % and the limit of 3 sigma the logged amplitude is off by 4.5 %.
    p.CalibrationPct = Uniform(rng, 0, 1.5);
    // Within 3 sigma, so that the rim coil stays inside the console's windows.
    p.CalibrationOff = std::clamp(rng.Gauss(), -3.0, 3.0) * p.CalibrationPct / 100;
    // The hours in which the Earth's turn makes 180 degrees: about 24 at a latitude of 30 degrees.
    // The drawn latitudes stay 20 degrees away from the equator, where the rate would go to zero
    // and the hours without bound.
    const double halfTurn = 180.0 / std::fabs(physics::FoucaultRate_degPerHour(p.Latitude_deg));
    const double halfTurns = Uniform(rng, 1.1, 2.0);
    // Rounded up to a tenth of an hour, 26.31 h becoming 26.4 h, so the run never falls short of
    // the drawn number of half turns.
    p.Hours = hours ? *hours : std::ceil(halfTurns * halfTurn * 10) / 10;
    return p;
}

sim::Config SimConfig(const RunParameters& p) {
    sim::Config c;
    c.Seed = p.Seed;
    c.Gravity = p.Gravity;
    // The small swing's period: 15.9 m at 9.81 m/s^2 gives about 8.0 s.
    c.Period_s = 2 * Pi * std::sqrt(p.Length_m / p.Gravity);
    c.Latitude_deg = p.Latitude_deg;
    c.Amplitude_mm = p.Amplitude_mm;
    c.MinorAxis_mm = p.Minor_mm;
    c.StartAngle_deg = p.StartAngle_deg;
    c.Anisotropy = p.DTT;
    c.AnisotropyAxis_deg = p.Axis_deg;
    c.Drive = p.Drive;
    c.Drag = p.Drag;
    c.DecayTime_s = p.Decay_s;
    c.HallNoise = p.HallNoise;
    c.HallCrosstalk = p.HallCrosstalk;
    c.HallNonlinearity = p.HallNonlinearity;
    // The console takes the rim coil at its parameter's radius: where the coil truly is sets the
    // logged amplitude's calibration.
    c.RimRadius_mm = PendulumParameters{}.RimCoilRadius_mm / (1 + p.CalibrationOff);
    return c;
}

report::AnalysisOptions ReportOptions(const RunParameters& p) {
    report::AnalysisOptions o;
    // The centre drive lets drag close the ellipse, and the report is told the decay as the operator
    // knows it: within 10 %, evenly, which is 10 % / sqrt 3 as one sigma. The ideal drive holds the
    // ellipse: nothing relaxes, and there is no decay to tell.
    if (p.Drive == sim::DriveKind::Centre) {
        o.DecayS = p.DecayGiven_s;
        // For 3600 s told this is 0.1 * 3600 / 1.732, about 208 s.
        o.DecayErrorS = DecayKnownTo * p.DecayGiven_s / std::sqrt(3.0);
    }
    o.QuadraticDrag = p.Drag == sim::DragKind::Quadratic;
    o.AmplitudeErrorPct = p.CalibrationPct;
    // Left unset otherwise; MakeRun then reckons its AiryScale with physics::Gravity.
    if (p.GravityGiven)
        o.Gravity = p.Gravity;
    return o;
}

RunResult MakeRun(const RunParameters& p, const fs::path& keep) {
    const double cpu = CpuSeconds();
    RunResult out;
    out.P = p;
    const sim::Config cfg = SimConfig(p);
    {
        // The run, the copying and the reading of the logs all need this folder, so they share its
        // scope; only what is stored in out leaves it.
        TempWorkDir dir;
        WriteParameterFile(dir.Path(), p);
        FixedClock clock(Start);
        ErrorRecorder errors;
        LockstepModel model(cfg);
        TruthRecorder truth(cfg);
        // Each tick the console sends its command, Answer() steps the model, and then the truth is
        // sampled. Sampled before the answer, it would be a tick old.
        RunConsole(dir.Path(), model.Port(), clock, p.Hours, false, [&] {
            // Without a command the model stands still while the clock goes on, and the logs' time
            // would no longer be pendulum time, so the run is given up.
            if (!model.Answer())
                throw std::runtime_error("the console sent no command");
            truth.Take(model.Model());
        });
        out.ConsoleErrors = errors.Messages;

        std::vector<fs::path> logs;
        for (const auto& e : fs::directory_iterator(dir.Path()))
            if (e.path().extension() == ".log")
                logs.push_back(e.path());
        // The directory's order is not set, so sorting by name makes the order of reading the same
        // each time.
        std::sort(logs.begin(), logs.end());
        // The whole folder is copied, the parameter file with the logs; files of the same name
        // already in keep are replaced.
        if (!keep.empty()) {
            fs::create_directories(keep);
            for (const auto& e : fs::directory_iterator(dir.Path()))
                fs::copy(e.path(), keep / e.path().filename(), fs::copy_options::overwrite_existing);
        }
        out.R = report::AnalyseRun(run::ReadLogs(logs), ReportOptions(p));
        const int64_t startMs = StartMs();
        // The truth is fitted over the very span the report fitted, turned from the logs' ms into
        // seconds of pendulum time, so that both rates speak of the same stretch of the swing.
        out.T = truth.Over(static_cast<double>(out.R.Corrected.FromMs - startMs) / 1000.0,
                           static_cast<double>(out.R.Corrected.ToMs - startMs) / 1000.0);
    }
    const double gravityUsed = p.GravityGiven ? p.Gravity : physics::Gravity;
    // The Airy rate goes with the product of the two half axes and inversely with the length
    // squared, and the length follows from the period and g. An amplitude logged 1 % high at the
    // right g therefore gives 1.01 squared, 1.0201.
    out.T.AiryScale = std::pow((1 + p.CalibrationOff) * p.Gravity / gravityUsed, 2);

    const report::RunReport& r = out.R;
    // What the report states, against the simulator's own truth: the final rate is the Earth's turn,
    // and the latitude the one the simulator swings at.
    const report::FinalRate& f = r.Final;
    // A pull not set here or below stays absent, and the table and statistics pass over it. The
    // rate gets one in every finished run, the others only where the report states a value.
    out.Pulls[Rate] = Make(f.Rate, out.T.Earth, f.Total);
    if (f.Implied)
        out.Pulls[Latitude] = Make(f.Implied->Degrees, p.Latitude_deg, f.Implied->Error());
    if (r.Suspension.Significant()) {
        out.Pulls[DTT] = Make(r.Suspension.DTT, p.DTT, r.Suspension.DTTError);
        // The axis is a direction modulo a half turn: the measured one nearest the truth.
        const double truth = std::fmod(std::fmod(p.Axis_deg, 180.0) + 180.0, 180.0);
        // The remainder lies within -90..90. A measured 179 against a truth of 2 differs by 177,
        // which becomes -3: it is stored as -1, and the error is 3 degrees rather than 177.
        out.Pulls[Axis] =
            Make(truth + std::remainder(r.Suspension.AxisDeg - truth, 180.0), truth, r.Suspension.AxisError);
    }
    out.Seconds = CpuSeconds() - cpu;
    return out;
}

// The widths follow those in TableLine, and the bars part the groups that FromTableLine counts, so
// a change of columns concerns all three functions.
std::string TableHeader() {
    return fmt::format(
        "{:<5} {:>6} {:>5} {:>4} {:>5} {:>5} {:>4} {:>2} {:>2} {:>4} {:>5} {:>4} {:>6} {:>5} {:>4} "
        "{:>5} {:>5} | {:>9} {:>9} {:>7} {:>6} | {:>8} {:>6} {:>6} | {:>5} {:>5} {:>6} | {:>5} "
        "{:>5} {:>6} | {:>8} {:>8} {:>8} {:>8} {:>8} {:>8} | {:>7} {:>7} {:>7} {:>7} {:>7} {:>5} | {:>7} "
        "{:>7} "
        "{:>5} {:>5}\n",
        "run", "lat", "L", "a", "b0", "dT/T", "axis", "dr", "dg", "tau", "told", "noi", "Kx", "K3", "cal",
        "off", "hours", "corr", "truth", "error", "pull", "lat", "error", "pull", "dT/T", "error", "pull",
        "axis", "error", "pull", "earth", "beyond", "airy", "airyRep", "suspLaw", "suspRep", "stat", "amp",
        "g", "susp", "console", "lag", "sensOut", "leadOut", "A2", "A4");
}

double LagPeriods(const RunResult& x) {
    // Half the sum of the two ends, times 1000 ms a second, makes the factor 500: the middle of
    // the span on the logs' time.
    const int64_t midMs = StartMs() + std::llround(500.0 * (x.T.FromS + x.T.ToS));
    // Both angles are lines without a direction, so the difference is taken modulo a half turn.
    const double behind = std::remainder(x.T.AxisAtMid - x.R.Fit.At(midMs), 180.0);
    // Degrees over deg/h are hours, then seconds, then periods: 0.01 degrees at 10 deg/h is 3.6 s,
    // or 0.45 of an 8 s period. Dividing by the signed turn makes a lag positive for either sense
    // of turning. Without a turn there is no lag to tell, and 0 is returned.
    return x.T.Turn != 0 ? behind / x.T.Turn * 3600.0 / x.R.PeriodS : 0.0;
}

std::string TableLine(const RunResult& x) {
    const RunParameters& p = x.P;
    const Truth& t = x.T;
    auto pull = [&](Quantity q, const char* format, double scale) {
        const Pull& u = x.Pulls[q];
        // Dashes take the widths of the numbers they stand for, the latitude's being wider, so the
        // columns stay aligned and FromTableLine still finds three words.
        if (!u.Present)
            return fmt::format("{:>{}} {:>{}} {:>6}", "-", q == Latitude ? 8 : 5, "-", q == Latitude ? 6 : 5,
                               "-");
        return fmt::format(fmt::runtime(format), u.Measured * scale, u.Error * scale, u.Value());
    };
    // The drive's letter has to stay the eighth word of the first group, where FromTableLine looks
    // for it.
    return fmt::format(
        "{:<5} {:+6.1f} {:5.1f} {:4.0f} {:+5.1f} {:5.2f} {:4.0f} {:>2} {:>2} {:4.2f} {:5.2f} {:4.2f} "
        "{:+6.3f} "
        "{:+5.2f} {:4.2f} {:+5.2f} {:5.1f} | {:+9.4f} {:+9.4f} {:7.4f} {:+6.2f} | {} | {} | {} | {:+8.4f} "
        "{:+8.4f} {:+8.4f} {:+8.4f} {:+8.4f} {:+8.4f} | {:7.4f} {:7.4f} {:7.4f} {:7.4f} {:7.4f} {:5.2f} | "
        "{:+7.4f} {:+7.4f} {:5.2f} {:5.2f}",
        p.Name, p.Latitude_deg, p.Length_m, p.Amplitude_mm, p.Minor_mm, p.DTT * 1e5, p.Axis_deg,
        p.Drive == sim::DriveKind::Ideal ? "I" : "C", p.Drag == sim::DragKind::Linear ? "L" : "Q",
        p.Decay_s / 3600, p.DecayGiven_s / p.Decay_s, p.HallNoise, p.HallCrosstalk, p.HallNonlinearity,
        p.CalibrationPct, p.CalibrationOff * 100, p.Hours, x.Pulls[Rate].Measured, x.Pulls[Rate].Truth,
        x.Pulls[Rate].Error, x.Pulls[Rate].Value(), pull(Latitude, "{:+8.3f} {:6.3f} {:+6.2f}", 1),
        pull(DTT, "{:5.2f} {:5.2f} {:+6.2f}", 1e5), pull(Axis, "{:5.1f} {:5.1f} {:+6.2f}", 1), t.Earth,
        t.Turn - t.Earth - t.Airy, t.Airy, x.R.Airy.Rate, t.Suspension,
        x.R.Suspension.Significant() ? x.R.Suspension.LeftInRate : 0.0, x.R.Errors.Stat, x.R.Errors.Amplitude,
        x.R.Errors.Gravity, x.R.Errors.Suspension, x.R.Errors.Console, LagPeriods(x), x.R.Errors.SensorsOut,
        x.R.Errors.FarEndOut, x.R.Wobble.A2, x.R.Wobble.A4);
}

std::optional<RunResult> FromTableLine(const std::string& line) {
    // One list of words for each group between bars: the parameters come first, then the four
    // pulls in the order of Quantity.
    std::vector<std::vector<std::string>> parts(1);
    std::string word;
    auto flush = [&] {
        if (!word.empty())
            parts.back().push_back(word);
        word.clear();
    };
    for (const char c : line) {
        if (c == '|') {
            flush();
            parts.emplace_back();
        } else if (c == ' ' || c == '\n') {
            flush();
        } else {
            word.push_back(c);
        }
    }
    flush();
    // The run's parameters, then the four pulls: value, error and pull each, or dashes.
    if (parts.size() < 5 || parts[0].size() < 17 ||
        parts[0][0].find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // The name had to be all digits, as Draw's "007" is, so the header line with its "run" has
    // been turned away by now.
    RunResult r;
    r.P.Name = parts[0][0];
    r.P.Drive = parts[0][7] == "I" ? sim::DriveKind::Ideal : sim::DriveKind::Centre;
    for (size_t q = 0; q < QuantityNames.size(); ++q) {
        const std::vector<std::string>& f = parts[q + 1];
        if (f.size() < 3 || f.back() == "-")
            continue;
        // A truth of 0 and an error of 1 make Value() give back the printed pull itself, to the
        // table's two decimals. The measured value, truth and error are not restored, so such a
        // result serves for statistics and histograms only.
        r.Pulls[q] = Make(std::stod(f.back()), 0, 1);
    }
    return r;
}

std::optional<sim::DriveKind> CountedDrive(Quantity q) {
    if (q == DTT || q == Axis)
        return sim::DriveKind::Centre;
    return std::nullopt;
}

PullStats Stats(const std::vector<RunResult>& runs, Quantity q, std::optional<sim::DriveKind> drive) {
    PullStats s;
    double sum = 0, squares = 0;
    for (const RunResult& r : runs) {
        const Pull& u = r.Pulls[q];
        if (!u.Present || (drive && r.P.Drive != *drive))
            continue;
        const double v = u.Value();
        ++s.N;
        sum += v;
        squares += v * v;
        // Strictly less: a pull of exactly 1 counts within 2 but not within 1.
        s.Within1 += std::fabs(v) < 1;
        s.Within2 += std::fabs(v) < 2;
    }
    // With no pull counted the figures stay 0 instead of dividing by zero.
    if (s.N > 0) {
        s.Mean = sum / s.N;
        // Taken about 0 and not about the mean, so a bias raises it as well: pulls of 1 and 3 have
        // the mean 2 and an RMS of sqrt 5, about 2.24.
        s.Rms = std::sqrt(squares / s.N);
        s.Within1 /= s.N;
        s.Within2 /= s.N;
    }
    return s;
}

std::string Summary(const std::vector<RunResult>& runs) {
    std::string text = fmt::format("{:<15} {:>3} {:>7} {:>7} {:>8} {:>8}   (unit normal: mean 0, RMS 1, 68 % "
                                   "and 95 %)\n",
                                   "pulls", "N", "mean", "RMS", "|p| < 1", "|p| < 2");
    for (size_t q = 0; q < QuantityNames.size(); ++q) {
        // The diagnosis's pulls of the ideal drive are shown apart.
        const std::optional<sim::DriveKind> counted = CountedDrive(static_cast<Quantity>(q));
        // The first row covers the runs that count for the quantity. For dT/T and the axis those
        // are the centre drive's, so the first and third rows show the same figures.
        const std::pair<const char*, std::optional<sim::DriveKind>> rows[] = {
            {QuantityNames[q], counted},
            {counted ? "  ideal (apart)" : "  ideal drive", sim::DriveKind::Ideal},
            {"  centre drive", sim::DriveKind::Centre}};
        for (const auto& [name, drive] : rows) {
            const PullStats s = Stats(runs, static_cast<Quantity>(q), drive);
            text += fmt::format("{:<15} {:>3} {:>+7.2f} {:>7.2f} {:>7.0f}% {:>7.0f}%\n", name, s.N, s.Mean,
                                s.Rms, 100 * s.Within1, 100 * s.Within2);
        }
    }
    // Bins of a half from -4 to 4, the rest at the ends; the unit normal's expectation beside each.
    constexpr int Bins = 16;
    constexpr double Width = 0.5, Low = -4.0;
    auto normalShare = [](double lo, double hi) {
        return 0.5 * (std::erf(hi / std::sqrt(2.0)) - std::erf(lo / std::sqrt(2.0)));
    };
    for (size_t q = 0; q < QuantityNames.size(); ++q) {
        std::array<int, Bins + 2> count{};
        int n = 0;
        for (const RunResult& r : runs)
            if (const auto counted = CountedDrive(static_cast<Quantity>(q));
                r.Pulls[q].Present && (!counted || r.P.Drive == *counted)) {
                const double v = r.Pulls[q].Value();
                // Bin 0 takes what is below -4, bin 17 what is 4 or more, infinity included. A
                // pull of 0.3 gives 1 + int(4.3 / 0.5) = 9, printed as +0.0 .. +0.5.
                const int bin = v < Low ? 0 : v >= -Low ? Bins + 1 : 1 + static_cast<int>((v - Low) / Width);
                ++count[static_cast<size_t>(std::clamp(bin, 0, Bins + 1))];
                ++n;
            }
        text +=
            fmt::format("\n{} pulls ({} runs): bin, count, unit normal's expectation\n", QuantityNames[q], n);
        for (int b = 0; b < Bins + 2; ++b) {
            // The end bins reach to infinity, so the expected counts of all 18 add up to n.
            const double lo = b == 0 ? -INFINITY : Low + (b - 1) * Width;
            const double hi = b == Bins + 1 ? INFINITY : Low + b * Width;
            const std::string label = b == 0          ? fmt::format("      < {:+.1f}", Low)
                                      : b == Bins + 1 ? fmt::format("     >= {:+.1f}", -Low)
                                                      : fmt::format("{:+.1f} .. {:+.1f}", lo, hi);
            // The bar has one mark for each run and is not scaled.
            text += fmt::format("  {:<13} {:>3} {:5.1f} {}\n", label, count[static_cast<size_t>(b)],
                                n * normalShare(lo, hi),
                                std::string(static_cast<size_t>(count[static_cast<size_t>(b)]), '#'));
        }
    }
    return text;
}

} // namespace pull
