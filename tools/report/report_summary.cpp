// The report's words for a measured run: the sense of turning, the suspension's verdict, the error budget,
// the summary table and the one-line summary.
#include "report_summary.h"

#include "util/physics.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

namespace report {

namespace {

// Decimals that show an error to two significant digits.
int Decimals(double error) {
    // Written as a negated comparison so that NaN lands here too, along with zero and negative
    // errors. An infinite error must not go on either: its logarithm cannot be cast to int.
    if (!(error > 0.0) || !std::isfinite(error))
        return 4;
    // An error of 0.034 has a logarithm of about -1.47, floored to -2, so 1 + 2 = 3 decimals print
    // it as 0.034. An error of 12 would give 0 decimals and is raised to 1; very small errors stop
    // at 6.
    return std::clamp(1 - static_cast<int>(std::floor(std::log10(error))), 1, 6);
}

// "1.02·10⁻⁵ ± 0.05·10⁻⁵": both in the power of ten of the larger.
std::string PowerOfTen(double value, double error) {
    // The larger magnitude sets the exponent, so an error bigger than its value still reads
    // naturally and both numbers share one power.
    const double top = std::max(std::fabs(value), std::fabs(error));
    // With both at zero, or the larger one infinite, there is no exponent to take, so plain
    // two-digit formatting is used.
    if (!(top > 0.0) || !std::isfinite(top))
        return fmt::format("{:.2g} \u00b1 {:.2g}", value, error);
    // For a value of 1.02e-5 the logarithm is about -4.99, floored to -5; the scale below is then
    // 1e5 and the value prints as 1.02.
    const int e = static_cast<int>(std::floor(std::log10(top)));
    // Strings and not single characters, because each superscript takes several bytes in UTF-8.
    // The table is needed since superscript 1, 2 and 3 do not lie beside the other digits in
    // Unicode.
    static const char* const Digits[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                         "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
    // The sign is put down here and the loop below works on the absolute exponent: a minus
    // character would index outside the digit table.
    std::string power = e < 0 ? "\u207b" : "";
    for (const char c : std::to_string(std::abs(e)))
        power += Digits[c - '0'];
    const double scale = std::pow(10.0, -e);
    // The error to two significant digits, at least two decimals.
    const double e2 = std::fabs(error) * scale;
    // Works on the scaled error: 0.05 gives 1 + 2 = 3 decimals, 0.3 gives 2. A zero or NaN error
    // fails the comparison and gets 2 decimals, which keeps the logarithm away from it.
    const int decimals = e2 > 0.0 ? std::clamp(1 - static_cast<int>(std::floor(std::log10(e2))), 2, 4) : 2;
    return fmt::format("{:.{}f}\u00b710{} \u00b1 {:.{}f}\u00b710{}", value * scale, decimals, power, e2,
                       decimals, power);
}

} // namespace

// The sign convention for every rate in the report: negative is clockwise. Only a rate that is
// neither below nor above zero reads as no turning, so a tiny rate within its error still gets a
// sense.
std::string_view SenseText(double rate) {
    if (rate < 0)
        return "clockwise seen from above";
    if (rate > 0)
        return "counter-clockwise seen from above";
    return "no turning";
}

// Goes from the weakest finding to the strongest: no diagnosis, nothing significant, then an
// uneven suspension with its axis and its effect on the rate. The last two both carry the size of
// dT/T and the drag assumed.
std::string SuspensionText(const SuspensionFit& f) {
    if (!f.Enough) {
        // Too few windows is named before too little turning, so a run that fails on both counts
        // is called too short.
        if (f.Windows < SuspensionMinWindows)
            return fmt::format("not diagnosed: too short a run ({} window{} of the minor axis's slope)",
                               f.Windows, f.Windows == 1 ? "" : "s");
        return fmt::format("not diagnosed: the swing turned {:.0f} deg, half a turn is needed", f.TurnDeg);
    }
    const std::string dtt = PowerOfTen(f.DTT, f.DTTError);
    // An axis error of a degree or more makes a decimal of the angle meaningless, so both the
    // angle and its error are then rounded to whole degrees.
    const int axisDecimals = f.AxisError < 1.0 ? 1 : 0;
    // Infinite hours stand for no damping and are tested first, or the text would print them as a
    // number. The # in the formats keeps trailing zeros, so 20 hours reads 20.0 and shows its
    // precision.
    const std::string drag =
        std::isinf(f.RelaxHours) ? "the minor axis taken as undamped (--decay gives the drag that closes it)"
        : f.RelaxErrorHours > 0  ? fmt::format("drag closing the minor axis in {:#.3g} h \u00b1 {:#.2g} h, "
                                                "carried into the errors",
                                               f.RelaxHours, f.RelaxErrorHours)
                                 : fmt::format("drag closing the minor axis in {:#.3g} h", f.RelaxHours);
    // The measured size is still given when it is not significant, so that the reader sees how
    // small an anisotropy this run could have shown.
    if (!f.Significant())
        return fmt::format("no significant anisotropy (dT/T = {} over {:.0f} deg of turn; {})", dtt,
                           f.TurnDeg, drag);
    return fmt::format(
        "an uneven suspension: dT/T = {}, long axis at {:.{}f}\u00b0 \u00b1 {:.{}f}\u00b0; it makes "
        "the swing elliptical (its minor axis moves by {:.2f} mm/h on average); the Airy correction "
        "takes out its effect on the rate to within {:.4f} deg/h; {}",
        dtt, f.AxisDeg, axisDecimals, f.AxisError, axisDecimals, f.MeanAbsMinorGrowth,
        std::fabs(f.LeftInRate), drag);
}

// Prints the rate, its errors and their parts with one shared number of decimals, so that the
// columns of figures can be compared and added by eye. The shares already taken out of the rate
// follow, each only when there is one.
std::string BudgetText(const Budget& b) {
    // The smaller nonzero error sets the decimals: 0.012 (stat) beside 0.3 (sys) gives 3. If one
    // error is zero, both arguments become the other one; if both are zero, Decimals falls back to
    // 4.
    const int d = Decimals(std::min(b.Stat > 0 ? b.Stat : b.Sys, b.Sys > 0 ? b.Sys : b.Stat));
    std::string text = fmt::format(
        "{:+.{}f} \u00b1 {:.{}f} (stat) \u00b1 {:.{}f} (sys) deg/h, total \u00b1 {:.{}f} (amplitude "
        "{:.{}f}, g {:.{}f}, suspension {:.{}f}, sensors {:.{}f}, console {:.{}f})",
        b.Rate, d, b.Stat, d, b.Sys, d, b.Total, d, b.Amplitude, d, b.Gravity, d, b.Suspension, d, b.Sensors,
        d, b.Console, d);
    // Exactly zero means that nothing was taken out, so the clause is left off. Any other share is
    // shown with its sign, even if it rounds to zero at these decimals.
    if (b.SuspensionOut != 0.0)
        text += fmt::format("; the suspension's own turn {:+.{}f} taken out", b.SuspensionOut, d);
    if (b.SensorsOut != 0.0)
        text += fmt::format("; the Hall sensors' wobble {:+.{}f} taken out", b.SensorsOut, d);
    if (b.FarEndOut != 0.0)
        text += fmt::format("; the far end's lead {:+.{}f} taken out", b.FarEndOut, d);
    if (!b.MinorAveraged)
        text += fmt::format("; the swing turned {:.0f}\u00b0, too little to average the minor axis's "
                            "whole-degree phases",
                            b.TurnDeg);
    return text;
}

// Amplitudes are given for the terms at two and at four times the swing's direction. Once the
// wobble is significant, the text names the causes the fit supports and ends with the share of the
// rate taken out.
std::string SensorsText(const WobbleFit& f) {
    if (!f.Enough)
        return fmt::format("not diagnosed: the swing turned {:.0f} deg, half a turn is needed", f.TurnDeg);
    auto wobble = [](double a, double error, int times) {
        return fmt::format("\u00b1{:.2f}\u00b0 \u00b1 {:.2f}\u00b0 with {} times the swing's direction", a,
                           error, times);
    };
    if (!f.Significant())
        return fmt::format("no significant wobble of the angle ({}; {})", wobble(f.A2, f.A2Error, 2),
                           wobble(f.A4, f.A4Error, 4));
    std::string text;
    // The wobble as a whole can be significant while neither term is strong enough by itself to
    // point to a cause.
    if (!f.Twofold() && !f.Nonlinearity())
        text = fmt::format("a wobble of the angle too small to name a fault of the sensors ({}; {})",
                           wobble(f.A2, f.A2Error, 2), wobble(f.A4, f.A4Error, 4));
    // Crosstalk is tested before the general twofold case because it names one cause; the other
    // branch has to leave the cause open between the sensors and the suspension.
    if (f.Crosstalk())
        text = "crosstalk between the Hall sensors: the angle wobbles " + wobble(f.A2, f.A2Error, 2);
    else if (f.Twofold())
        text = "the angle wobbles " + wobble(f.A2, f.A2Error, 2) +
               ", which crosstalk between the Hall sensors and the suspension's law beyond its first order "
               "both give";
    // Appends where the twofold branches assign, since both faults can be present; the separator
    // goes in only when there is text before it.
    if (f.Nonlinearity())
        text += std::string(text.empty() ? "" : "; ") + "a non-linear Hall response: the angle wobbles " +
                wobble(f.A4, f.A4Error, 4);
    return text + fmt::format("; the wobble adds {:+.4f} \u00b1 {:.4f} deg/h to the rate, taken out",
                              f.RateShare, f.RateShareError);
}

// Completes the "First order" row, which FormatSummary adds only when BeyondFirstOrder is set. At
// least one of the two limits below has to be exceeded, or the reason in the sentence stays empty.
std::string FirstOrderText(const Budget& b) {
    std::string why;
    if (b.MaxMinorRatio > FirstOrderMinorRatio)
        why = fmt::format("b/a reaches {:.2f} (the laws need it under {:g})", b.MaxMinorRatio,
                          FirstOrderMinorRatio);
    // OwnShare is a fraction: 0.25 prints as 25 %. When b/a is over its limit as well, the two
    // reasons are joined with "and".
    if (b.OwnShare > FirstOrderOwnShare)
        why +=
            fmt::format("{}the suspension's own turn is {:.0f} % of the rate (the laws need under {:.0f} %)",
                        why.empty() ? "" : " and ", 100 * b.OwnShare, 100 * FirstOrderOwnShare);
    // With no suspension turn taken out there is no figure to quote, so the warning stays general.
    // Otherwise the budget's suspension error is quoted as the size of the possible offset.
    if (b.SuspensionOut == 0.0)
        return fmt::format("do not hold: {}; the suspension's diagnosis leans on them, and the result may be "
                           "off by more than its errors",
                           why);
    return fmt::format(
        "do not hold: {}; the suspension's whole own turn, {:.4f} deg/h, is kept as its error: "
        "the result may be off by that much",
        why, b.Suspension);
}

// Chooses decimals as BudgetText does, from the smaller nonzero error. Statistical and systematic
// parts stay apart here, while FormatLatitude gives one combined error for the one-line summary.
std::string LatitudeText(const Latitude& l) {
    const int d = Decimals(std::min(l.Stat > 0 ? l.Stat : l.Sys, l.Sys > 0 ? l.Sys : l.Stat));
    return fmt::format("{:.{}f} \u00b1 {:.{}f} (stat) \u00b1 {:.{}f} (sys) deg", l.Degrees, d, l.Stat, d,
                       l.Sys, d);
}

std::string FinalText(const FinalRate& f) {
    const int d = Decimals(std::min(f.Stat > 0 ? f.Stat : f.Sys, f.Sys > 0 ? f.Sys : f.Stat));
    return fmt::format("{:+.{}f} \u00b1 {:.{}f} (stat) \u00b1 {:.{}f} (sys) deg/h, total \u00b1 {:.{}f} (the "
                       "corrected rate less the shares taken out)",
                       f.Rate, d, f.Stat, d, f.Sys, d, f.Total, d);
}

// Returns the end of a sentence that begins with "the final rate"; "it" is the theory's rate named
// just before in the row.
std::string CheckText(const FinalRate& f) {
    switch (f.Check) {
    case TheoryCheck::Agrees:
        return fmt::format("agrees with it within {:g} total errors", AgreementErrors);
    case TheoryCheck::Disagrees:
        // Needs a theory and a nonzero total error, so Disagrees may only be set when both exist.
        // A rate of -11.5 against -11.0 with a total error of 0.2 reads 2.5 total errors.
        return fmt::format("disagrees with it by {:.1f} total errors",
                           std::fabs(f.Rate - *f.Theory) / f.Total);
    case TheoryCheck::Uncertain:
        return fmt::format("is not known well enough to check it (its total error is over {:g} % of it)",
                           100 * KnownShare);
    case TheoryCheck::None:
        break;
    }
    return "is not checked";
}

std::string FormatLatitude(const Latitude& l) {
    // Two significant digits of the error, at least three decimals.
    int decimals = 3;
    const double error = l.Error();
    // An error of 0.004 gives 1 + 3 = 4 decimals and prints as 0.0040. From 0.01 upwards the three
    // decimals already show two digits; a zero error also keeps three, as it has no logarithm.
    if (error > 0 && error < 0.01)
        decimals = std::min(9, 1 - static_cast<int>(std::floor(std::log10(error))));
    return fmt::format("{:.{}f} \u00b1 {:.{}f} deg", l.Degrees, decimals, error, decimals);
}

namespace {

std::string ErrorText(const RateFit& f) {
    // Zero blocks means that the spread could not be estimated. It also has to return here because
    // the block length below divides by the count.
    if (f.Blocks == 0)
        return fmt::format("{} (too few records for the serial-correlation check)", FormatError(f.StdError));
    return fmt::format("{} (spread over {} time blocks of {}; independent residuals would give {})",
                       FormatError(f.StdError), f.Blocks, FormatDuration((f.ToMs - f.FromMs) / f.Blocks),
                       FormatError(f.NaiveError));
}

} // namespace

// Builds the table from top to bottom, one line per row call, so the order of the calls is the
// order of the rows. It only words what the report holds, apart from small figures such as the
// Airy share. Rows about the time zone, wrong clocks, the longest gap and the first order appear
// only when they apply.
std::string FormatSummary(const RunReport& r) {
    std::string s;
    // The label is padded to 17 columns so that the texts line up; a longer label would push its
    // own text to the right.
    auto row = [&s](std::string_view label, const std::string& text) {
        s += fmt::format("{:<17}{}\n", label, text);
    };
    row("Span", fmt::format("{} to {} ({})", FormatTime(r.FromMs), FormatTime(r.ToMs),
                            FormatDuration(r.ToMs - r.FromMs)));
    if (!r.TimeZone.empty())
        row("Time zone", fmt::format("{} (stamps read as local time there, times here in UTC; {} clock "
                                     "change{} in the run)",
                                     r.TimeZone, r.ClockChanges, Plural(r.ClockChanges)));
    // Starts with the count that is always shown and adds a clause for each kind of dropped or odd
    // record, so a run without any of them reads as one short phrase.
    std::string records = fmt::format("{} from {} file{}", r.RecordCount, r.Files, Plural(r.Files));
    if (r.Duplicates > 0)
        records += fmt::format(", {} duplicate{} dropped", r.Duplicates, Plural(r.Duplicates));
    if (r.Malformed > 0)
        records += fmt::format(", {} malformed line{}", r.Malformed, Plural(r.Malformed));
    if (r.Outliers > 0)
        records += fmt::format(", {} stamp{} far outside the run left out", r.Outliers, Plural(r.Outliers));
    if (r.ClockFaultRuns > 0)
        records += fmt::format(", {} record{} in {} run{} of a wrong clock left out", r.ClockFaultRecords,
                               Plural(r.ClockFaultRecords), r.ClockFaultRuns, Plural(r.ClockFaultRuns));
    const auto wrongFiles = static_cast<int64_t>(r.WrongClockFiles.size());
    if (wrongFiles > 0)
        records +=
            fmt::format(", {} record{} in {} file{} of a wrong clock left out", r.WrongClockFileRecords,
                        Plural(r.WrongClockFileRecords), wrongFiles, Plural(wrongFiles));
    // Said only when some records lack an angle, since those cannot enter the fit.
    if (r.AngleCount != r.RecordCount)
        records += fmt::format(", {} with an angle", r.AngleCount);
    row("Records", records);
    if (wrongFiles > 0) {
        std::string names;
        // Lists bare file names without folders, up to ProblemsShown of them; the rest become a
        // count, so three files over the limit end the row with "and 3 more".
        for (size_t i = 0; i < std::min(r.WrongClockFiles.size(), ProblemsShown); ++i)
            names += (i > 0 ? ", " : "") + std::filesystem::path(r.WrongClockFiles[i]).filename().string();
        if (r.WrongClockFiles.size() > ProblemsShown)
            names += fmt::format(" and {} more", r.WrongClockFiles.size() - ProblemsShown);
        row("Wrong clock", names + " (left out whole)");
    }
    // Uses the summary's Count and not the size of its gap list, which stops growing when there
    // are very many gaps. The median can fall between two intervals, such as 7101.5 ms, and is
    // rounded to whole milliseconds for FormatDuration.
    row("Missing periods",
        fmt::format("{} record{} in {} gap{} (record interval {})", r.Gaps.Missing, Plural(r.Gaps.Missing),
                    r.Gaps.Count, Plural(r.Gaps.Count),
                    FormatDuration(static_cast<int64_t>(std::nearbyint(r.Gaps.MedianIntervalMs)))));
    // Without a gap, Longest still holds its zero defaults and would print as a meaningless range.
    if (r.Gaps.Count > 0) {
        const Gap& g = r.Gaps.Longest;
        row("Longest gap",
            fmt::format("{} {}", FormatDuration(g.ToMs - g.FromMs), FormatRange(g.FromMs, g.ToMs)));
    }
    row("Fitted", fmt::format("{} of {} angles (settling: {:g} min after the start and after long gaps)",
                              r.FittedPoints, r.AngleCount, r.Options.SettleMinutes));
    row("Rate", FormatRate(r.Fit.Rate) + " (measured)");
    row("Error", ErrorText(r.Fit));
    // Says where the length comes from, as it enters the Airy correction: given by the user, or
    // derived from the swing period. Only the derived one depends on g, so only that text shows g
    // and whether it was set by --gravity.
    row("Length", r.Options.LengthM
                      ? fmt::format("{:.3f} m (--length)", r.LengthM)
                      : fmt::format("{:.3f} m (from the mean record interval {:.4f} s without "
                                    "gaps, one record per full swing, g = {} m/s^2{})",
                                    r.LengthM, r.PeriodS, r.Options.Gravity.value_or(physics::Gravity),
                                    r.Options.Gravity ? ", --gravity" : ""));
    row("Ellipse",
        fmt::format("a = {:.1f} mm, b = {:+.2f} mm (means; b from the harmonics, > 0: the bob runs "
                    "counter-clockwise; logged Short {:+.2f} mm)",
                    r.MeanAmplitudeMm, r.MeanMinorMm, r.MeanShortMm));
    // A measured rate of exactly zero would divide by zero, so the share is then shown as 0. For
    // -0.30 of -11.00 it is 2.7 %; a negative share means that the Airy term opposes the measured
    // rate.
    const double share = r.Fit.Rate != 0 ? 100 * r.Airy.Rate / r.Fit.Rate : 0;
    row("Airy", fmt::format("{} (3/8 w a b / L^2 per record; {} % of the measured rate)",
                            PlusMinus(r.Airy.Rate, r.Airy.StdError), Fixed(share, 1)));
    row("Corrected", fmt::format("{} (measured minus Airy, record by record)",
                                 PlusMinus(r.Corrected.Rate, r.Corrected.StdError)));
    row("Budget", BudgetText(r.Errors));
    if (r.Errors.BeyondFirstOrder)
        row("First order", FirstOrderText(r.Errors));
    const FinalRate& f = r.Final;
    row("Final", FinalText(f));
    // A theory rate is present only with a latitude, which the row reads without a further check;
    // whatever fills in the report must keep the two together.
    if (f.Theory)
        row("Theory", fmt::format("{} at latitude {:.4f} deg; the final rate {}", FormatRate(*f.Theory),
                                  *r.Options.LatitudeDeg, CheckText(f)));
    else
        row("Theory", "n/a (no --latitude given)");
    // RatioError has to be set whenever Ratio is, as it is read here unchecked.
    if (f.Ratio) {
        // At least four decimals; more when the error would round to zero.
        const int decimals = std::max(4, DecimalsFor(*f.RatioError));
        row("Ratio", fmt::format("{} \u00b1 {} (final / theory)", Fixed(*f.Ratio, decimals),
                                 Fixed(*f.RatioError, decimals)));
    } else {
        // A theory without a ratio means that the expected rate is zero, as at the equator, and
        // cannot be divided by.
        row("Ratio", f.Theory ? "n/a (no turning at the equator)" : "n/a");
    }
    // The expected rate is the Earth's rate times the sine of the latitude, so a final rate larger
    // than the Earth's own has no latitude to match.
    if (f.Implied)
        row("Latitude", LatitudeText(*f.Implied) + " (implied by the final rate)");
    else
        row("Latitude", fmt::format("none: the final rate exceeds the Earth's {:.3f} deg/h",
                                    physics::EarthRate_degPerHour));
    row("Suspension", SuspensionText(r.Suspension));
    row("Hall sensors", SensorsText(r.Wobble));
    // Takes the sign of the measured rate, before any correction.
    row("Sense", std::string(SenseText(r.Fit.Rate)));
    // An empty list has no smallest or largest element, and the iterators used below could not be
    // dereferenced.
    if (r.Windows.empty()) {
        row("Window rates", fmt::format("n/a (no {:g} h window in this run)", r.Options.WindowHours));
    } else {
        // Compares signed rates: of -11.4 and -10.9 the minimum is -11.4, so for a clockwise swing
        // "Window min" is the fastest window.
        auto [lo, hi] =
            std::minmax_element(r.Windows.begin(), r.Windows.end(),
                                [](const WindowRate& a, const WindowRate& b) { return a.Rate < b.Rate; });
        row("Window rates", fmt::format("{} windows of {:g} h", r.Windows.size(), r.Options.WindowHours));
        row("Window min", fmt::format("{} (error {}) {}", FormatRate(lo->Rate), FormatError(lo->StdError),
                                      FormatRange(lo->FromMs, lo->ToMs)));
        row("Window max", fmt::format("{} (error {}) {}", FormatRate(hi->Rate), FormatError(hi->StdError),
                                      FormatRange(hi->FromMs, hi->ToMs)));
    }
    return s;
}

// Puts the end of the run and its main results on one line. With nowMs the line also tells how old
// the last record is; without it that part is left off.
std::string FormatOneLine(const RunReport& r, std::optional<int64_t> nowMs) {
    std::string line =
        fmt::format("{}  {} records over {}  rate {}  Airy {} deg/h  corrected {}", FormatTime(r.ToMs),
                    r.RecordCount, FormatDuration(r.ToMs - r.FromMs), PlusMinus(r.Fit.Rate, r.Fit.StdError),
                    Signed(r.Airy.Rate, 3), PlusMinus(r.Corrected.Rate, r.Corrected.StdError));
    line += "  final " + PlusMinus(r.Final.Rate, r.Final.Total);
    if (r.Final.Ratio)
        line += fmt::format("  ratio {:.4f}", *r.Final.Ratio);
    if (r.Final.Implied)
        line += "  latitude " + FormatLatitude(*r.Final.Implied);
    if (nowMs) {
        // A console clock running ahead of this machine's would give a negative age, which is
        // shown as zero.
        const int64_t age = std::max<int64_t>(0, *nowMs - r.ToMs);
        // A few swings late is normal; a minute and several periods without a record is not.
        const double stale = std::max(60'000.0, 5 * r.Gaps.MedianIntervalMs);
        // With a record every 7.1 s, five periods are 35.5 s, so the one-minute floor decides;
        // with one every 20 s the limit is 100 s. The floor also means that the whole minutes
        // printed are at least 1.
        if (static_cast<double>(age) > stale)
            line += fmt::format("  no new records for {} min", age / 60'000);
        else
            line += fmt::format("  last record {} ago", FormatDuration(age));
    }
    // Returned without a line break, unlike FormatSummary's rows, so the caller has to end the
    // line.
    return line;
}

} // namespace report
