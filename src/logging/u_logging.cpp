#include "logging/u_logging.h"

#include "analysis/u_calc.h"
#include "app/console.h"
#include "app/flags.h"
#include "app/parameters.h"
#include "link/u_messages.h"
#include "util/errors.h"
#include "util/u_timestrings.h"
#include "util/view.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fmt/printf.h>
#include <numbers>
#include <unistd.h>

LoggingState Logging;
const char* const VersionString = "v 2024-08-08";

namespace {

[[noreturn]] void Fail(const std::string& file, const char* what, int err) {
    throw ConsoleError(fmt::format("Cannot {} log file \"{}\": {}", what, file, std::strerror(err)));
}

// One line per open-append-close; the whole line goes out in one write so no reader sees half of it.
void AppendLine(const std::string& file, const char* separator, std::string_view text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail(file, "open", errno);
    std::string line = DateTimeStamp();
    line += separator;
    line += text;
    line += '\n';
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            Fail(file, "write to", err);
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0)
        Fail(file, "close", errno);
}

} // namespace

std::string Short(std::string_view text) {
    return std::string(text.substr(0, 255));
}

void AddToLog(std::string_view LogString) {
    AppendLine(Logging.LogFileName, "", Short(LogString));
}

void AddToEventLog(std::string_view EventMessage) {
    AppendLine(Logging.EventLogFileName, ": ", Short(EventMessage));
}

void AddToHallDataLog(std::string_view LogString) {
    AppendLine(Logging.HallDataLogFileName, "", Short(LogString));
}

void NewLogFileNames() {
    const std::string base = DateTimeStamp2();
    View().SetText("TbxLogFileName", base);
    Logging.EventLogFileName = base + ".event";
    Logging.HallDataLogFileName = base + ".hall";
    Logging.LogFileName = base + ".log";
    const std::string banner = std::string("** ") + VersionString;
    AddToLog(banner);
    AddToEventLog(banner);
    AddToHallDataLog(banner);
    LogIDs();
    WriteParametersToEventLog();
}

void LogIDs() {
    Logging.LogStr =
        "**, Stat,   TPCenter,   TDiff, APC,    TPRim1, APR1,  TPRim2,  APR2,  ARim,  Short, Angle, "
        "T-Top, AmplX, AmplY, AnglX, AnglY, Temp, Hygro,  Baro,";
    AddToLog(Logging.LogStr);
}

std::string FormatRounded(const char* format, double value) {
    const double r = std::nearbyint(value);
    // Not finite, or too wide for 64 bits: the word stands in the number's field.
    if (std::isnan(r) || !(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) {
        std::string textFormat(format);
        textFormat[textFormat.find('d')] = 's';
        const char* word = std::isnan(r) ? "nan" : (r > 0 ? "inf" : "-inf");
        return fmt::sprintf(textFormat, word);
    }
    return fmt::sprintf(format, static_cast<int64_t>(r));
}

std::string DataRecordText() {
    const auto& r = Readings;
    const auto& c = Calc;
    constexpr double toDegrees = 180.0 / std::numbers::pi;
    std::string s;
    s.reserve(160);
    s += fmt::sprintf(" ,%6d, ", r.Status);
    s += fmt::sprintf("%8d, ", r.TPassCenter);
    s += fmt::sprintf("%8d, ", r.TPassCenterDiff);
    s += fmt::sprintf("%4d, ", r.APeakCenter);
    s += fmt::sprintf("%8d, ", r.TPassRim_1);
    s += fmt::sprintf("%4d, ", r.APeakRim_1);
    s += fmt::sprintf("%8d, ", r.TPassRim_2);
    s += fmt::sprintf("%4d, ", r.APeakRim_2);
    s += fmt::sprintf("%6d, ", static_cast<int32_t>(r.AmplitudeFromRim_mm) * 10);
    s += FormatRounded("%5d, ", c.EllipseShortAxis_mm);
    s += FormatRounded("%5d, ", c.PrecessionAngle_Degrees);
    s += fmt::sprintf("%5d, ", r.TemperatureTop);
    s += FormatRounded("%5d, ", c.AmplitudeX * 10000);
    s += FormatRounded("%5d, ", c.AmplitudeY * 10000);
    s += FormatRounded("%5d, ", c.AngleX * toDegrees);
    s += FormatRounded("%5d, ", c.AngleY * toDegrees);
    s += fmt::sprintf("%5d, ", r.TemperatureBME);
    s += fmt::sprintf("%5d, ", r.HygroBME);
    s += fmt::sprintf("%5d, ", r.BaroBME);
    return s;
}

void LogData() {
    Logging.LogStr = Short(DataRecordText());
    if (Flags.MadeCompassScreenshot)
        Logging.LogStr = Short(Logging.LogStr + "ScreenShot,");
    Flags.MadeCompassScreenshot = false;
    AddToLog(Logging.LogStr);
}

std::string RawHallRecordText() {
    const auto& r = Readings;
    return fmt::sprintf(" *, %3d, %3d, %3d, %3d", r.AdcHallNorth, r.AdcHallSouth, r.AdcHallEast,
                        r.AdcHallWest);
}

void LogRawHallData() {
    Logging.LogStr = RawHallRecordText();
    AddToHallDataLog(Logging.LogStr);
}

std::string ListDataText() {
    return fmt::sprintf(" %5d %5d ", Readings.TPassCenter, Readings.TPassCenterDiff);
}

void ListData() {
    if (Flags.ShowOnMemo)
        MemoAdd(ListDataText());
}

void WriteParametersToEventLog() {
    const auto& p = Params;
    AddToEventLog("Changed Settings");
    AddToEventLog(fmt::sprintf("TStartLookCenter:      %6d", p.TStartLookForCenter));
    AddToEventLog(fmt::sprintf("TMissedCenter:         %6d", p.TMissedCenter));
    AddToEventLog(fmt::sprintf("TStartLookRim_1:       %6d", p.TStartLookForRim_1));
    AddToEventLog(fmt::sprintf("TMissedRim_1:          %6d", p.TMissedRim_1));
    AddToEventLog(fmt::sprintf("TStartLookRim_2:       %6d", p.TStartLookForRim_2));
    AddToEventLog(fmt::sprintf("TMissedRim_2:          %6d", p.TMissedRim_2));
    AddToEventLog(fmt::sprintf("RimCoilRadius:         %4d", p.RimCoilRadius_mm));
    AddToEventLog(fmt::sprintf("SetPoint_Amplitude_mm: %4d", p.SetPoint_Amplitude_mm));
    AddToEventLog(fmt::sprintf("TMidDrive:             %6d", p.TMidDrive));
    AddToEventLog(fmt::sprintf("MaxDriveWidth:         %4d", p.TMaxDriveWidth));
    AddToEventLog(fmt::sprintf("MinDriveWidth:         %4d", p.TMinDriveWidth));
    AddToEventLog("****************************************");
}

std::string BoolStr(bool V) {
    return V ? "TRUE" : "False";
}
