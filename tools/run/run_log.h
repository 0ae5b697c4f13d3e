#pragma once
// Reading the console's data logs: stamps, record lines, the samples kept of them, and whole lines read
// in large chunks from a file, once or as it grows.
#include "run_text.h"

#include "logging/data_record.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace run {

class LocalClock;

using record::Column;
using record::ColumnCount;

inline constexpr size_t ProblemsShown = 20;        // listed before the total
inline constexpr size_t MaxLineLength = 64 * 1024; // a longer line is no record; its bytes are not kept

// One data line as written, every column read (used one line at a time, never stored).
struct Record {
    // Wall-clock time of the stamp in milliseconds since 2000-01-01 00:00:00.000.
    int64_t TimeMs = 0;
    std::array<int64_t, ColumnCount> Values{};
    uint32_t NoValue = 0; // bit per column written as nan, inf or -inf
    bool ScreenShot = false;

    std::optional<int64_t> Value(Column c) const {
        const auto i = static_cast<unsigned>(c);
        if (NoValue & (1u << i))
            return std::nullopt;
        return Values[i];
    }
};

// What the fits and charts keep of a record: 24 bytes, so a year of records fits in little memory.
struct Sample {
    enum : uint8_t { HasAngle = 1, HasShort = 2, ScreenShot = 4, Settled = 8, HasMinor = 16 };
    int64_t TimeMs = 0;
    int32_t Short = 0; // signed minor axis as logged, mm
    int16_t Minor = 0; // signed minor axis from the period's harmonics, hundredths of mm
    int16_t Angle = 0; // precession angle as logged, -180..180 deg
    int16_t Turns = 0; // whole turns that unwrapping adds
    uint16_t ARim = 0; // amplitude, whole mm (the column holds tenths of mm)
    int16_t Temp = 0;  // column value
    uint8_t Flags = 0;

    bool Has(uint8_t f) const { return (Flags & f) != 0; }
    double Degrees() const { return Angle + 360.0 * Turns; }
    double MinorMm() const { return Minor / 100.0; }
    // The minor axis from the harmonics, else (older or damaged records) the logged Short.
    std::optional<double> MinorOrShortMm() const {
        if (Has(HasMinor))
            return MinorMm();
        if (Has(HasShort))
            return Short;
        return std::nullopt;
    }
};
static_assert(sizeof(Sample) <= 24);

Sample ToSample(const Record& r);

// A stamp "yy-mm-dd_hh:mm:ss~mmm" (milliseconds right-aligned, blank-padded) starts every line.
inline constexpr size_t StampLength = 21;
std::optional<int64_t> ParseStamp(std::string_view stamp);
// The console names a set of logs after the minute it started, by the clock that stamps its records:
// YY-MM-DD_HHMM, then the extension. That minute as a stamp's time (through clock as a sample's, when
// given); none for any other name.
std::optional<int64_t> SetNameMs(std::string_view fileName, const LocalClock* clock = nullptr);

enum class LineKind { Record, Skipped, Malformed };
struct LineResult {
    LineKind Kind = LineKind::Skipped;
    Record Rec;
    std::string Reason; // why a line is malformed
};
// Classifies one line of a data log (without its line end).
LineResult ParseLine(std::string_view line);

// The first few problems in full and the count of all; memory does not grow with the count.
class ProblemList {
public:
    void Add(std::string text);
    // The problems of a later reading after these.
    void Append(const ProblemList& later);
    int64_t Count() const { return count_; }
    const std::vector<std::string>& Shown() const { return shown_; }
    // The shown lines, then "N <what> in total" when there is any.
    std::string Listing(std::string_view what) const;

private:
    std::vector<std::string> shown_;
    int64_t count_ = 0;
};

// Takes the lines of a file one at a time.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void Line(std::string_view line) = 0;
    // A line too long to be a record, given by its start.
    virtual void Overlong(std::string_view start) = 0;
};

// The records of one log that reached the samples: how many, and the first and last in file order.
struct KeptRecords {
    int64_t Count = 0;
    int64_t FirstLine = 0, LastLine = 0;
    int64_t FirstMs = 0, LastMs = 0;
};

// A data log left out whole: a wrong clock stamped it (see JudgeLog).
struct WrongClockFile {
    enum class Why { Apart, Misnamed };
    std::string Name;
    Why Reason = Why::Apart;
    KeptRecords Kept;
};
// "FILE:FIRST-LAST: N records stamped A to B, <why>; the whole file left out"
std::string Describe(const WrongClockFile& file);
// The logs left out whole, listed as problems are.
std::string WrongClockListing(const std::vector<WrongClockFile>& files);

struct ParsedLogs {
    std::vector<Sample> Samples;
    ProblemList Malformed;   // "file:line: reason: text"
    ProblemList Outliers;    // stamps more than a day from their neighbours in the file
    ProblemList ClockFaults; // runs of stamps from a wrong clock, one line per run
    int64_t ClockFaultRecords = 0;
    std::vector<WrongClockFile> WrongClockFiles; // in the order they were read
    int64_t Files = 0;
    int64_t Lines = 0;
    int64_t SkippedLines = 0;          // banners, headers, operator lines, blank lines
    const LocalClock* Clock = nullptr; // reads the stamps as local time in its zone; none: as UTC
};

// The reading's counts and problems without its samples: what a measurement states beside its result.
ParsedLogs CountsOf(const ParsedLogs& logs);

// Feeds the lines of one data log into ParsedLogs. A record whose stamp lies more than a day from
// its neighbours in the file is left out; deciding that needs up to two later records, so records
// reach the samples after a short delay. Flush decides the rest as at the end of the file; Settle
// decides only what no later line can change (a record near the one kept before), so a file read in
// pieces keeps what it keeps when read at once. Both also leave out the runs of records a wrong clock
// stamped among those kept since the last time (see FindClockFaults).
class FileParser : public LineSink {
public:
    FileParser(std::string name, ParsedLogs& into) : name_(std::move(name)), into_(&into) {}
    void Line(std::string_view line) override;
    void Overlong(std::string_view start) override;
    void Flush();
    void Settle();
    int64_t LineCount() const { return line_; }
    const KeptRecords& Kept() const { return kept_; }
    // Every record kept from now on, whole, as it is decided (its time as the sample's).
    void SetSink(std::function<void(const Record&)> sink) { sink_ = std::move(sink); }

private:
    enum class Until { More, Settled, End };
    struct Pending {
        Sample S;
        int64_t Line = 0;
        Record Rec; // only with a sink
    };
    void Decide(Until until);
    void DropClockFaults();
    int64_t LineOf(size_t index) const;
    void AddMalformed(std::string_view reason, std::string_view text);
    std::string name_;
    ParsedLogs* into_;
    int64_t line_ = 0;
    std::optional<int64_t> keptMs_;
    // The samples kept since the last Flush: from checkFrom_ in into_->Samples, their line numbers
    // as (index since checkFrom_, line) wherever they stop running on by one.
    bool checking_ = false;
    size_t checkFrom_ = 0;
    std::optional<int64_t> checkedMs_;
    KeptRecords kept_;
    std::vector<std::pair<size_t, int64_t>> lineMarks_;
    std::optional<int64_t> lastUtc_; // the file's last stamp in UTC, for the repeated autumn hour
    std::array<Pending, 3> pending_{};
    size_t pendingCount_ = 0;
    std::function<void(const Record&)> sink_;
    std::vector<Record> held_; // with a sink: the records of the samples from checkFrom_ on
};

// Whole lines from a file descriptor's current position on, read in large chunks and handed to a sink;
// a line longer than MaxLineLength goes to Overlong by its start and its bytes are skipped unread.
struct LinesRead {
    uint64_t Consumed = 0;   // bytes of the lines handed over, including skipped ones
    int64_t Lines = 0;       // lines handed to LineSink::Line
    int Error = 0;           // errno of a failed read; the lines before it are handed over
    bool More = false;       // stopped at the byte budget with more of the file left to read
    bool InOverlong = false; // stopped inside a line too long to be a record: the next read skips on
};
// The unfinished last line at the end is handed over when takeUnfinished, else left unconsumed for a
// later read (a line still being written).
// At most about budget bytes are consumed (whole chunks, ending at a line's end); More says the rest
// is left for another call from the offset reached, also inside an overlong line (inOverlong: the read
// starts inside one, as the last stopped), so that a newline-free or sparse file never holds a reader
// past its budget.
LinesRead ReadLines(int fd, LineSink& sink, bool takeUnfinished,
                    uint64_t budget = std::numeric_limits<uint64_t>::max(), bool inOverlong = false);

// Reserves room for the samples of these files from their sizes, so that reading them grows no copies.
void ReserveSamples(ParsedLogs& logs, const std::vector<std::filesystem::path>& files);
// Appends the records of one data log and returns those kept; throws Error when the file cannot
// be read.
KeptRecords ReadLog(const std::filesystem::path& file, ParsedLogs& into);
// The records of a set of logs, without the logs a wrong clock stamped whole (WrongClockFiles).
ParsedLogs ReadLogs(const std::vector<std::filesystem::path>& files, const LocalClock* clock = nullptr);
// Reads the files in order on a second thread and hands each file's samples to take on this one as soon as
// the file is read and judged, so that what takes them works while the next file is read; returns the
// counts and problems without the samples. The console's logs are judged as they are read; among logs of
// other names, all are read first. A file that cannot be read throws Error after the files before it
// that were judged were taken.
ParsedLogs ReadLogsInto(const std::vector<std::filesystem::path>& files, const LocalClock* clock,
                        const std::function<void(const std::vector<Sample>&)>& take);

} // namespace run
