// The report's texts of a measured run: the summary table and the one-line summary.
#include "report_summary.h"

#include "util/physics.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace report {

std::string FormatLatitude(const Latitude& l) {
    // Two significant digits of the error, at least three decimals.
    int decimals = 3;
    if (l.Error > 0 && l.Error < 0.01)
        decimals = std::min(9, 1 - static_cast<int>(std::floor(std::log10(l.Error))));
    return fmt::format("{:.{}f} \u00b1 {:.{}f} deg", l.Degrees, decimals, l.Error, decimals);
}

namespace {

std::string ErrorText(const RateFit& f) {
    if (f.Blocks == 0)
        return fmt::format("{} (too few records for the serial-correlation check)", FormatError(f.StdError));
    return fmt::format("{} (spread over {} time blocks of {}; independent residuals would give {})",
                       FormatError(f.StdError), f.Blocks, FormatDuration((f.ToMs - f.FromMs) / f.Blocks),
                       FormatError(f.NaiveError));
}

} // namespace

std::string FormatSummary(const Report& r) {
    std::string s;
    auto row = [&s](std::string_view label, const std::string& text) {
        s += fmt::format("{:<17}{}\n", label, text);
    };
    row("Span", fmt::format("{} to {} ({})", FormatTime(r.FromMs), FormatTime(r.ToMs),
                            FormatDuration(r.ToMs - r.FromMs)));
    std::string records = fmt::format("{} from {} file{}", r.RecordCount, r.Files, Plural(r.Files));
    if (r.Duplicates > 0)
        records += fmt::format(", {} duplicate{} dropped", r.Duplicates, Plural(r.Duplicates));
    if (r.Malformed > 0)
        records += fmt::format(", {} malformed line{}", r.Malformed, Plural(r.Malformed));
    if (r.Outliers > 0)
        records += fmt::format(", {} stamp{} far outside the run left out", r.Outliers, Plural(r.Outliers));
    if (r.AngleCount != r.RecordCount)
        records += fmt::format(", {} with an angle", r.AngleCount);
    row("Records", records);
    row("Missing periods",
        fmt::format("{} record{} in {} gap{} (record interval {})", r.Gaps.Missing, Plural(r.Gaps.Missing),
                    r.Gaps.Count, Plural(r.Gaps.Count),
                    FormatDuration(static_cast<int64_t>(std::nearbyint(r.Gaps.MedianIntervalMs)))));
    if (r.Gaps.Count > 0) {
        const Gap& g = r.Gaps.Longest;
        row("Longest gap",
            fmt::format("{} {}", FormatDuration(g.ToMs - g.FromMs), FormatRange(g.FromMs, g.ToMs)));
    }
    row("Fitted", fmt::format("{} of {} angles (settling: {:g} min after the start and after long gaps)",
                              r.FittedPoints, r.AngleCount, r.Options.SettleMinutes));
    row("Rate", FormatRate(r.Fit.Rate) + " (measured)");
    row("Error", ErrorText(r.Fit));
    row("Length", r.Options.LengthM ? fmt::format("{:.3f} m (--length)", r.LengthM)
                                    : fmt::format("{:.3f} m (from the mean record interval {:.4f} s without "
                                                  "gaps, one record per full swing, g = {} m/s^2)",
                                                  r.LengthM, r.PeriodS, physics::Gravity));
    row("Ellipse",
        fmt::format("a = {:.1f} mm, b = {:+.2f} mm (means; b from the harmonics, > 0: the bob runs "
                    "counter-clockwise; logged Short {:+.2f} mm)",
                    r.MeanAmplitudeMm, r.MeanMinorMm, r.MeanShortMm));
    const double share = r.Fit.Rate != 0 ? 100 * r.Airy.Rate / r.Fit.Rate : 0;
    row("Airy", fmt::format("{} (3/8 w a b / L^2 per record; {:.1f} % of the measured rate)",
                            PlusMinus(r.Airy.Rate, r.Airy.StdError), share));
    row("Corrected", fmt::format("{} (measured minus Airy, record by record)",
                                 PlusMinus(r.Corrected.Rate, r.Corrected.StdError)));
    if (r.Theory)
        row("Theory",
            fmt::format("{} at latitude {:.4f} deg", FormatRate(*r.Theory), *r.Options.LatitudeDeg));
    else
        row("Theory", "n/a (no --latitude given)");
    if (r.Ratio)
        row("Ratio", fmt::format("{:.4f} \u00b1 {:.4f} (corrected / theory)", *r.Ratio,
                                 r.Corrected.StdError / std::abs(*r.Theory)));
    else
        row("Ratio", r.Theory ? "n/a (no turning at the equator)" : "n/a");
    if (!r.Theory) {
        if (r.Implied)
            row("Latitude", FormatLatitude(*r.Implied) + " (implied by the corrected rate)");
        else
            row("Latitude", fmt::format("none: the corrected rate exceeds the Earth's {:.3f} deg/h",
                                        physics::EarthRate_degPerHour));
    }
    row("Sense", std::string(SenseText(r.Fit.Rate)));
    if (r.Windows.empty()) {
        row("Window rates", fmt::format("n/a (no {:g} h window in this run)", r.Options.WindowHours));
    } else {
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

std::string FormatOneLine(const Report& r) {
    std::string line =
        fmt::format("{}  {} records over {}  rate {}  Airy {:+.3f} deg/h  corrected {}", FormatTime(r.ToMs),
                    r.RecordCount, FormatDuration(r.ToMs - r.FromMs), PlusMinus(r.Fit.Rate, r.Fit.StdError),
                    r.Airy.Rate, PlusMinus(r.Corrected.Rate, r.Corrected.StdError));
    if (r.Ratio)
        line += fmt::format("  ratio {:.4f}", *r.Ratio);
    else if (r.Implied)
        line += "  latitude " + FormatLatitude(*r.Implied);
    return line;
}

} // namespace report
