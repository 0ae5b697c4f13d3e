// The report's CSV files and the samples' columns that pendulum-web's series.csv shares.
#include "report_csv.h"

#include "util/replace_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <ostream>
#include <unistd.h>

namespace report {

namespace {

// Pieces of about this size reach put: few writes, little memory.
constexpr size_t PieceBytes = 1 << 20;

// Takes the unit from the record table through CsvUnit, so the word for a column in "mm" ends in
// _mm.
std::string Word(std::string_view quantity, Column c) {
    return fmt::format("{}_{}", quantity, CsvUnit(c));
}

// Lines gathered and handed on a piece at a time.
class Pieces {
public:
    // Keeps a reference to put, which must outlive this object. The spare 256 bytes leave room for
    // the line that carries the text past PieceBytes.
    explicit Pieces(const CsvPut& put) : put_(put) { text_.reserve(PieceBytes + 256); }
    std::string& Text() { return text_; }
    // The size is checked only once a line is complete, so a piece ends at a line end and may run
    // over PieceBytes.
    void LineDone() {
        text_ += CsvLineEnd;
        if (text_.size() >= PieceBytes)
            Flush();
    }
    // Callers flush once more after their last line, since no destructor does it and the tail
    // would be lost. The text is cleared right after put returns, so put must be done with the
    // view by then.
    void Flush() {
        if (!text_.empty())
            put_(text_);
        text_.clear();
    }

private:
    const CsvPut& put_;
    std::string text_;
};

} // namespace

std::string CsvUnit(Column c) {
    std::string word;
    // Goes byte by byte: both UTF-8 bytes of "°" fail the letter tests, and setting bit 0x20
    // lowers "C" to "c".
    for (const char ch : record::Info(c).Unit) {
        if (ch == '%')
            word += "pct";
        else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))
            word += static_cast<char>(ch | 0x20);
        // "°" of "°C" is no part of a header word.
    }
    return word;
}

// The order of the words must match the fields of AppendSampleCsv; reportColumns here goes with a
// fitted value there.
std::string SampleCsvHeader(bool reportColumns) {
    std::string header =
        fmt::format("time,{},{},{},{}", Word("angle", Column::Angle), Word("amplitude", Column::ARim),
                    Word("minor", Column::Short), Word("temperature", Column::Temp));
    if (reportColumns)
        header += fmt::format(",{},fitted", Word("logged_angle", Column::Angle));
    return header;
}

std::string WindowsCsvHeader() {
    // The one argument fills all four {0}, giving each rate column the same unit.
    return fmt::format("from,to,rate_{0},error_{0},airy_{0},corrected_{0},records",
                       CsvUnit(Column::Angle) + "_per_h");
}

// Appends five fields, or seven with fitted, and no line end. The commas stand outside the
// conditions, so a missing angle or minor axis leaves an empty field and later columns stay in
// place.
void AppendSampleCsv(std::string& out, std::string_view time, const Sample& s, std::optional<bool> fitted) {
    const bool angle = s.Has(Sample::HasAngle);
    const std::optional<double> minor = s.MinorOrShortMm();
    auto it = std::back_inserter(out);
    it = fmt::format_to(it, "{},", time);
    if (angle)
        it = fmt::format_to(it, "{}", s.Degrees());
    it = fmt::format_to(it, ",{},", s.ARim);
    if (minor)
        it = fmt::format_to(it, "{}", *minor);
    it = fmt::format_to(it, ",{}", record::Quantity(Column::Temp, s.Temp));
    // Tests whether a value was given, not the value: fitted holding false still writes both
    // columns.
    if (!fitted)
        return;
    it = fmt::format_to(it, ",");
    if (angle)
        it = fmt::format_to(it, "{}", s.Angle);
    // The d format prints the bool as 1 or 0 instead of true or false.
    fmt::format_to(it, ",{:d}", *fitted);
}

std::string UtcCsvTime(int64_t utcMs) {
    const stamps::Civil c = stamps::ToCivil(utcMs);
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}Z", c.Year, c.Month, c.Day, c.Hour,
                       c.Minute, c.Second, c.Milli);
}

void WriteSamplesCsv(const SeriesView& series, const CsvPut& put) {
    Pieces out(put);
    out.Text() = SampleCsvHeader(true);
    out.LineDone();
    for (size_t i = 0; i < series.size(); ++i) {
        const Sample& s = series[i];
        // The header above has the report's columns, so a line without a fitted value would be two
        // fields short.
        AppendSampleCsv(out.Text(), UtcCsvTime(s.TimeMs), s, series.Fitted(s));
        out.LineDone();
    }
    out.Flush();
}

void WriteWindowsCsv(const std::vector<WindowRate>& windows, const CsvPut& put) {
    Pieces out(put);
    out.Text() = WindowsCsvHeader();
    out.LineDone();
    for (const WindowRate& w : windows) {
        // The fields follow the order of WindowsCsvHeader and must change with it.
        fmt::format_to(std::back_inserter(out.Text()), "{},{},{},{},{},{},{}", UtcCsvTime(w.FromMs),
                       UtcCsvTime(w.ToMs), w.Rate, w.StdError, w.Airy, w.Corrected, w.Count);
        out.LineDone();
    }
    out.Flush();
}

void SaveCsv(const std::filesystem::path& file, const std::function<void(const CsvPut&)>& write,
             std::ostream& out) {
    if (file == "-") {
        write([&](std::string_view text) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        });
        // The stream keeps its failed state, so this one check after the flush covers the earlier
        // pieces too.
        if (!out.flush())
            throw ReportError("cannot write the CSV to stdout");
        return;
    }
    const std::string error = ReplaceFile(file.string(), [&](int fd) {
        // Lives across the pieces: after one failure the remaining pieces are skipped, and the
        // text returned makes SaveCsv throw.
        std::string failed;
        write([&](std::string_view text) {
            // One write may take only part of the text, so done moves on by what was taken; an
            // interrupted call changes nothing and is tried again.
            for (size_t done = 0; failed.empty() && done < text.size();) {
                const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
                if (n < 0 && errno != EINTR)
                    failed = std::strerror(errno);
                if (n > 0)
                    done += static_cast<size_t>(n);
            }
        });
        return failed;
    });
    if (!error.empty())
        throw ReportError(fmt::format("cannot write {}: {}", file.string(), error));
}

} // namespace report
