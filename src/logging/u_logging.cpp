// The log files of a set and the lines written to them.
#include "logging/u_logging.h"

#include "analysis/u_calc.h"
#include "link/datagrams.h"
#include "logging/event_texts.h"
#include "logging/file_open.h"
#include "logging/line_text.h"
#include "util/errors.h"
#include "util/u_timestrings.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/printf.h>
#include <sys/stat.h>
#include <unistd.h>

// Builds the text of a set's log lines and appends them, time-stamped, to its data log, event log
// and hall data log. NameNewLogFiles has to run before StartLogFiles or any adder, since they take
// the file names from LoggingState. An adder cuts its text with Short and hands it to AppendLine,
// which opens and closes the file on each call, so no descriptor is held between lines. LogIDs,
// LogData and LogRawHallData also leave their text, without the stamp, in LogStr. A failed open,
// write or close leaves as a ConsoleError.
const char* const VersionString = "v 2024-08-08";

namespace {

// Takes the error number as an argument because the caller's clean-up calls may change errno
// before the message is built.
[[noreturn]] void Fail(const std::string& file, const char* what, int err) {
    throw ConsoleError(fmt::format("Cannot {} log file \"{}\": {}", what, file, std::strerror(err)));
}

// One line per open-append-close; the whole line goes out in one write so no reader sees half of it.
// A line that cannot be written whole leaves nothing: the file is cut back to its size before, so the
// next line starts on a line of its own once there is room again.
void AppendLine(const std::string& file, const char* separator, std::string_view text) {
    const OpenedFile opened = OpenForAppend(WorkingFolder(), file);
    if (opened.fd < 0)
        throw ConsoleError(fmt::format("Cannot open log file \"{}\": {}", file, opened.error));
    const int fd = opened.fd;
    struct stat before {};
    // Only a regular file has a size to go back to; for anything else a partly written line stays.
    const bool sized = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    std::string line = DateTimeStamp();
    line += separator;
    line += text;
    line += '\n';
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done; an interrupted call
    // that wrote nothing is simply repeated.
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so a full disk is reported for it. The number
            // is saved here, before ftruncate and close can overwrite it.
            const int err = n < 0 ? errno : ENOSPC;
            if (done > 0 && sized)
                (void)!::ftruncate(fd, before.st_size);
            ::close(fd);
            Fail(file, "write to", err);
        }
        done += static_cast<size_t>(n);
    }
    // close can still report a write error; the line is not cut back then.
    if (::close(fd) != 0)
        Fail(file, "close", errno);
}

} // namespace

// The limit covers the text alone: AppendLine adds stamp, separator and newline afterwards. A
// 256-byte text ending in a two-byte character is cut to 254 bytes, not 255.
std::string Short(std::string_view text) {
    return std::string(CutAtCharacter(text, 255));
}

void AddToLog(const LoggingState& Logging, std::string_view LogString) {
    AppendLine(Logging.LogFileName, "", Short(LogString));
}

void AddToEventLog(const LoggingState& Logging, std::string_view EventMessage) {
    AppendLine(Logging.EventLogFileName, ": ", Short(EventMessage));
}

void AddToHallDataLog(const LoggingState& Logging, std::string_view LogString) {
    AppendLine(Logging.HallDataLogFileName, "", Short(LogString));
}

std::string NameNewLogFiles(LoggingState& Logging) {
    // Read once, so the three names agree even if the clock moves on. If the same stamp comes
    // twice, the files are opened for appending and the new set continues the old ones.
    const std::string base = DateTimeStamp2();
    Logging.EventLogFileName = base + ".event";
    Logging.HallDataLogFileName = base + ".hall";
    Logging.LogFileName = base + ".log";
    return base;
}

void StartLogFiles(LoggingState& Logging, const PendulumParameters& Params) {
    // Starts with the same characters as events::MarkStart, by which a banner is recognised; keep
    // the two alike.
    const std::string banner = std::string("** ") + VersionString;
    AddToLog(Logging, banner);
    AddToEventLog(Logging, banner);
    AddToHallDataLog(Logging, banner);
    LogIDs(Logging);
    WriteParametersToEventLog(Logging, Params);
}

void LogIDs(LoggingState& Logging) {
    Logging.LogStr = record::HeaderLine;
    AddToLog(Logging, Logging.LogStr);
}

// The first letter d in format must be its conversion, because that one is swapped for s when a
// word has to be printed: "%5d" becomes "%5s" and NaN gives "  nan".
std::string FormatRounded(const char* format, double value) {
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(value);
    // Not finite, or too wide for 64 bits: the word stands in the number's field.
    if (std::isnan(r) || !(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) {
        std::string textFormat(format);
        textFormat[textFormat.find('d')] = 's';
        const char* word = std::isnan(r) ? "nan" : (r > 0 ? "inf" : "-inf");
        return fmt::sprintf(textFormat, word);
    }
    // The range check above makes this cast defined; 2^63 itself is excluded because the largest
    // int64_t is one less.
    return fmt::sprintf(format, static_cast<int64_t>(r));
}

namespace {

// The values of one record, each in its column's unit before the table's scale.
std::array<double, record::ColumnCount> DataRecordValues(const Report& r, int32_t TPassCenterDiff,
                                                         const CalcState& c) {
    using record::Column;
    // Starts at zero, so a column without a set call below is logged as 0. Values are placed by
    // enumerator, which must match the column's position in record::Columns; the order of the
    // calls is free.
    std::array<double, record::ColumnCount> v{};
    auto set = [&v](Column column, double value) { v[static_cast<size_t>(column)] = value; };
    set(Column::Stat, r.Status);
    set(Column::TPCenter, r.TPassCenter);
    set(Column::TDiff, TPassCenterDiff);
    set(Column::APC, r.APeakCenter);
    set(Column::TPRim1, r.TPassRim_1);
    set(Column::APR1, r.APeakRim_1);
    set(Column::TPRim2, r.TPassRim_2);
    set(Column::APR2, r.APeakRim_2);
    set(Column::ARim, static_cast<int32_t>(r.AmplitudeFromRim_mm)); // whole mm
    set(Column::Short, c.EllipseShortAxis_mm);
    set(Column::Angle, c.PrecessionAngle_Degrees);
    set(Column::TTop, r.TemperatureTop);
    set(Column::AmplX, c.AmplitudeX);
    set(Column::AmplY, c.AmplitudeY);
    set(Column::AnglX, c.AngleX);
    set(Column::AnglY, c.AngleY);
    set(Column::Temp, r.TemperatureBME);
    set(Column::Hygro, r.HygroBME);
    set(Column::Baro, r.BaroBME);
    return v;
}

} // namespace

std::string DataRecordText(const Report& r, int32_t TPassCenterDiff, const CalcState& c) {
    const auto values = DataRecordValues(r, TPassCenterDiff, c);
    std::string s(record::RecordStart);
    s.reserve(160);
    for (size_t i = 0; i < record::Columns.size(); ++i) {
        const record::ColumnInfo& column = record::Columns[i];
        // A real column is scaled before rounding, so with a Scale of 10 the value 12.34 becomes
        // 123.4 and prints as 123.
        if (column.Real())
            s += FormatRounded(column.Format, values[i] * column.Scale);
        else // whole readings: exact in a double, scaled in integers
            s += fmt::sprintf(column.Format, static_cast<int64_t>(values[i]) * column.Multiple());
    }
    return s;
}

void LogData(LoggingState& Logging, const Report& r, int32_t TPassCenterDiff, const CalcState& c,
             bool screenShot) {
    // Cut once before the mark is added and again after it, so the mark appears only as far as the
    // 255 bytes leave room.
    Logging.LogStr = Short(DataRecordText(r, TPassCenterDiff, c));
    if (screenShot)
        Logging.LogStr = Short(Logging.LogStr + std::string(record::ScreenShotMark));
    AddToLog(Logging, Logging.LogStr);
}

std::string RawHallRecordText(const Report& r) {
    // The widths are minimums: 7, 1023, 45, 512 gives " *,   7, 1023,  45, 512".
    return fmt::sprintf(" *, %3d, %3d, %3d, %3d", r.AdcHallNorth, r.AdcHallSouth, r.AdcHallEast,
                        r.AdcHallWest);
}

void LogRawHallData(LoggingState& Logging, const Report& r) {
    Logging.LogStr = RawHallRecordText(r);
    AddToHallDataLog(Logging, Logging.LogStr);
}

std::string ListDataText(uint16_t TPassCenter, int32_t TPassCenterDiff) {
    return fmt::sprintf(" %5d %5d ", TPassCenter, TPassCenterDiff);
}

// Each line is a separate append, so an error part way throws and leaves a block without its
// closing stars.
void WriteParametersToEventLog(const LoggingState& Logging, const PendulumParameters& Params) {
    const auto& p = Params;
    AddToEventLog(Logging, events::SettingsStart);
    AddToEventLog(Logging, fmt::sprintf("TStartLookCenter:      %6d", p.TStartLookForCenter));
    AddToEventLog(Logging, fmt::sprintf("TMissedCenter:         %6d", p.TMissedCenter));
    AddToEventLog(Logging, fmt::sprintf("TStartLookRim_1:       %6d", p.TStartLookForRim_1));
    AddToEventLog(Logging, fmt::sprintf("TMissedRim_1:          %6d", p.TMissedRim_1));
    AddToEventLog(Logging, fmt::sprintf("TStartLookRim_2:       %6d", p.TStartLookForRim_2));
    AddToEventLog(Logging, fmt::sprintf("TMissedRim_2:          %6d", p.TMissedRim_2));
    AddToEventLog(Logging, fmt::sprintf("RimCoilRadius:         %4d", p.RimCoilRadius_mm));
    AddToEventLog(Logging, fmt::sprintf("SetPoint_Amplitude_mm: %4d", p.SetPoint_Amplitude_mm));
    AddToEventLog(Logging, fmt::sprintf("TMidDrive:             %6d", p.TMidDrive));
    AddToEventLog(Logging, fmt::sprintf("MaxDriveWidth:         %4d", p.TMaxDriveWidth));
    AddToEventLog(Logging, fmt::sprintf("MinDriveWidth:         %4d", p.TMinDriveWidth));
    // A path may contain a newline, which would split the entry; OneLine blanks it before Short
    // measures the text.
    if (!Logging.ParameterFile.empty())
        AddToEventLog(Logging, Short("Parameter file: " + OneLine(Logging.ParameterFile)));
    // Inside the block, where the log's readers pass over a line that holds no number: on its own
    // after the banner it would read as the operator's comment.
    if (!Logging.Controller.empty())
        AddToEventLog(Logging, "Controller: " + Logging.Controller);
    AddToEventLog(Logging, events::SettingsEnd);
}

std::string BoolStr(bool V) {
    return V ? "TRUE" : "False";
}

// data() serves as a C string here only because the view covers a whole literal, whose terminating
// zero follows it.
const char* const NoReportsText = events::NoReports.data();

// Rounded to one decimal: 0.96 gives "Reports again after 1.0 s".
std::string ReportsAgainText(double seconds) {
    return fmt::format("{}{}{}", events::ReportsAgain, fmt::sprintf("%.1f", seconds),
                       events::ReportsAgainUnit);
}
