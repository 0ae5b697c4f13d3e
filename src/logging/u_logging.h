#pragma once
// The three log files of a set, their names and daily change, and every record written to them.
#include <string>
#include <string_view>

struct LoggingState {
    std::string LogFileName;
    std::string EventLogFileName;
    std::string HallDataLogFileName;
    std::string ExeDir;
    std::string LogStr;
};
extern LoggingState Logging;

extern const char* const VersionString; // "v 2024-08-08"

// Each appends one stamped line in one write and closes the file; a failure throws ConsoleError.
void AddToLog(std::string_view LogString);
void AddToEventLog(std::string_view EventMessage);
void AddToHallDataLog(std::string_view LogString);
void NewLogFileNames();

void LogIDs();
void LogData();
void LogRawHallData();
void ListData();
void WriteParametersToEventLog();
std::string BoolStr(bool V);

// Record texts, values in, text out.
std::string FormatRounded(const char* format, double value); // "%5d" of round(value), or nan/inf in the width
std::string DataRecordText();
std::string RawHallRecordText();
std::string ListDataText();

// Cuts a text to the 255 characters a short string holds.
std::string Short(std::string_view text);
