#pragma once
// The three log files of a set, their names and daily change, and the lines written to them.
#include "logging/data_record.h"

#include <cstdint>
#include <string>
#include <string_view>

struct PendulumParameters;
struct Report;
struct CalcState;

struct LoggingState {
    std::string LogFileName;
    std::string EventLogFileName;
    std::string HallDataLogFileName;
    std::string ExeDir;
    // The parameter file's path where it is not beside the executable; empty beside it.
    std::string ParameterFile;
    // The controller's "ip:port" where the command line named it; empty for the built-in one.
    std::string Controller;
    std::string LogStr;
};

// "%5d" of round(value), or nan/inf/-inf in the field's width for a value no integer can hold.
std::string FormatRounded(const char* format, double value);
// The record's text after the stamp: the latest report, the previous pass difference and the analysis.
std::string DataRecordText(const Report& r, int32_t TPassCenterDiff, const CalcState& c);
std::string RawHallRecordText(const Report& r);
// The memo line of a centre pass.
std::string ListDataText(uint16_t TPassCenter, int32_t TPassCenterDiff);

extern const char* const VersionString; // "v 2024-08-08"

// The link's watch: the controller went silent while talking, and answered again after a gap.
extern const char* const NoReportsText; // "No reports from the controller"
std::string ReportsAgainText(double seconds);

// Each appends one stamped line in one write and closes the file; a failure throws ConsoleError.
void AddToLog(const LoggingState& Logging, std::string_view LogString);
void AddToEventLog(const LoggingState& Logging, std::string_view EventMessage);
void AddToHallDataLog(const LoggingState& Logging, std::string_view LogString);

// Names a new set after the current minute and returns the name without extension.
std::string NameNewLogFiles(LoggingState& Logging);
// The opening lines of a new set: banners, column header, parameter block.
void StartLogFiles(LoggingState& Logging, const PendulumParameters& Params);

void LogIDs(LoggingState& Logging);
void LogData(LoggingState& Logging, const Report& r, int32_t TPassCenterDiff, const CalcState& c,
             bool screenShot);
void LogRawHallData(LoggingState& Logging, const Report& r);
void WriteParametersToEventLog(const LoggingState& Logging, const PendulumParameters& Params);
std::string BoolStr(bool V);

// Cuts a text to the 255 bytes a short string holds, before a UTF-8 character that would not fit.
std::string Short(std::string_view text);
