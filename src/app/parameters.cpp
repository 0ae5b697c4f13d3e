// The pendulum parameters: boxes, the parameter file and where it lives, Defaults and Change.
#include "app/parameters.h"

#include "app/console.h"
#include "util/errors.h"
#include "util/u_numstrings.h"

#include <QFile>
#include <QSaveFile>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fmt/printf.h>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace {

// Blanks part the values; any other byte, a NUL or a control among them, belongs to the value it
// stands in and makes it no number.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// One row per parameter, in the order of the boxes and of the file's lines.
struct ParameterRow {
    Ctl box;
    const char* format;
    uint16_t PendulumParameters::*wide;  // a 16-bit parameter, or
    uint8_t PendulumParameters::*narrow; // an 8-bit one

    uint32_t Max() const { return wide ? 65535u : 255u; }
    uint32_t Get(const PendulumParameters& p) const { return wide ? p.*wide : p.*narrow; }
    void Set(PendulumParameters& p, uint32_t v) const {
        if (wide)
            p.*wide = static_cast<uint16_t>(v);
        else
            p.*narrow = static_cast<uint8_t>(v);
    }
};

using P = PendulumParameters;
const std::array<ParameterRow, 11> Rows{{
    {Ctl::TbxTStartLookForCenter, "%5d", &P::TStartLookForCenter, nullptr},
    {Ctl::TbxTMissedCenter, "%5d", &P::TMissedCenter, nullptr},
    {Ctl::TbxTStartLookForRim_1, "%5d", &P::TStartLookForRim_1, nullptr},
    {Ctl::TbxTMissedRim_1, "%5d", &P::TMissedRim_1, nullptr},
    {Ctl::TbxTStartLookForRim_2, "%5d", &P::TStartLookForRim_2, nullptr},
    {Ctl::TbxTMissedRim_2, "%5d", &P::TMissedRim_2, nullptr},
    {Ctl::TbxTMinDriveWidth, "%4d", nullptr, &P::TMinDriveWidth},
    {Ctl::TbxMaxDriveWidth, "%4d", nullptr, &P::TMaxDriveWidth},
    {Ctl::TbxTDrivePosition, "%5d", &P::TMidDrive, nullptr},
    {Ctl::TbxRimCoilRadius_mm, "%4d", &P::RimCoilRadius_mm, nullptr},
    {Ctl::TbxSetPoint_Amplitude_mm, "%4d", &P::SetPoint_Amplitude_mm, nullptr},
}};

// Eleven unsigned numbers, one per line; blank lines and text after a blank are passed over.
PendulumParameters ParseParameterFile(const std::string& text, const PendulumParameters& Params,
                                      const std::string& ParameterFileName) {
    PendulumParameters result = Params;
    size_t i = 0;
    int line = 1;
    for (const ParameterRow& row : Rows) {
        while (i < text.size() && IsBlank(text[i])) {
            if (text[i] == '\n')
                ++line;
            ++i;
        }
        if (i >= text.size())
            throw ConsoleError(fmt::format("Parameter file \"{}\" ends before the value for {} (line {})",
                                           ParameterFileName, Info(row.box).Name.substr(3), line));
        const size_t start = i;
        while (i < text.size() && !IsBlank(text[i]))
            ++i;
        const std::string token = text.substr(start, i - start);
        // Read by value, so leading zeros are harmless; anything past 65535 is out of range anyway,
        // so the value stops growing there instead of overflowing.
        uint64_t value = 0;
        bool valid = !token.empty();
        for (const char ch : token) {
            valid = valid && ch >= '0' && ch <= '9';
            if (valid)
                value = std::min<uint64_t>(value * 10 + static_cast<unsigned>(ch - '0'), row.Max() + 1);
        }
        // The file's own text is never repeated: it may be any file that was put there.
        if (!valid)
            throw ConsoleError(fmt::format(
                "Parameter file \"{}\", line {}: the value for {} is not an unsigned whole number",
                ParameterFileName, line, Info(row.box).Name.substr(3)));
        if (value > row.Max())
            throw ConsoleError(fmt::format("Parameter file \"{}\", line {}: the value for {} is beyond the "
                                           "range 0 to {}",
                                           ParameterFileName, line, Info(row.box).Name.substr(3), row.Max()));
        row.Set(result, static_cast<uint32_t>(value));
        while (i < text.size() && text[i] != '\n')
            ++i;
    }
    return result;
}

// A parameter file is eleven short lines; a larger one is not ours, and reading part of it would
// take values from a cut line.
constexpr std::uintmax_t MaxParameterFileSize = 1024 * 1024;

// Opening a FIFO or a device would block start-up (or talk to hardware): only a regular file, or
// none, is accepted. Returns whether the file exists.
bool IsRegularParameterFile(const std::string& ParameterFileName, const char* action) {
    std::error_code ec;
    const auto status = std::filesystem::status(ParameterFileName, ec);
    if (status.type() == std::filesystem::file_type::not_found)
        return false;
    if (ec || status.type() != std::filesystem::file_type::regular)
        throw ConsoleError(fmt::format("Cannot {} parameter file \"{}\": {}", action, ParameterFileName,
                                       ec ? ec.message() : "not a regular file"));
    return true;
}

bool Writable(const std::string& path) {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

} // namespace

std::string UserParameterFile() {
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        config = xdg;
    else {
        const char* home = std::getenv("HOME");
        if (!home || !home[0]) {
            const passwd* pw = ::getpwuid(::geteuid());
            home = pw ? pw->pw_dir : "";
        }
        config = std::string(home) + "/.config";
    }
    return config + "/pendulum-console/" + ParameterFileBaseName;
}

std::string ParameterFilePath(const std::string& exeDir) {
    const std::string beside = exeDir + ParameterFileBaseName;
    if (Writable(exeDir.empty() ? "." : exeDir) || Writable(beside))
        return beside;
    return UserParameterFile();
}

void Console::WriteParametersToTextBoxes() {
    for (const ParameterRow& row : Rows)
        View.SetText(row.box, fmt::sprintf(row.format, row.Get(Params)));
}

void Console::ReadParametersFromTextBoxes() {
    for (const ParameterRow& row : Rows) {
        const std::string text = View.Text(row.box);
        const int32_t value = FIVal(text);
        if (value < 0 || static_cast<uint32_t>(value) > row.Max())
            throw ConsoleError(fmt::format("Input error in \"{}\": \"{}\" is not a number from 0 to {}",
                                           Info(row.box).Name, text, row.Max()));
        row.Set(Params, static_cast<uint32_t>(value));
    }
}

void Console::WriteParametersToFile() {
    IsRegularParameterFile(ParameterFileName, "write");
    // The user's configuration folder may not have a folder for the console yet.
    if (ParameterFileName == UserParameterFile()) {
        std::error_code ec; // a folder that cannot be made fails the write, which says why
        std::filesystem::create_directories(std::filesystem::path(ParameterFileName).parent_path(), ec);
    }
    std::string content;
    for (const ParameterRow& row : Rows)
        content += fmt::format("{}\n", row.Get(Params));
    // Written beside the target and renamed over it where the folder allows, so a crash never leaves
    // half a file.
    QSaveFile file(QString::fromStdString(ParameterFileName));
    // Where the folder takes no new files (an installed layout) the file is written in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(content.data(), static_cast<qint64>(content.size())) !=
            static_cast<qint64>(content.size()) ||
        !file.commit())
        throw ConsoleError(fmt::format("Cannot write parameter file \"{}\": {}", ParameterFileName,
                                       file.errorString().toStdString()));
}

void Console::ReadParametersFromFile() {
    // The event log names the user's own file, which is not beside the executable.
    const bool usersOwn = ParameterFileName == UserParameterFile();
    Logging.ParameterFile = usersOwn ? ParameterFileName : "";
    std::string source = ParameterFileName;
    // Until the user has a file of their own, the one an administrator put beside an installed console
    // gives the start values.
    if (!IsRegularParameterFile(source, "read")) {
        const std::string beside = Logging.ExeDir + ParameterFileBaseName;
        if (!usersOwn || !IsRegularParameterFile(beside, "read"))
            return;
        source = beside;
    }
    QFile file(QString::fromStdString(source));
    if (!file.open(QIODevice::ReadOnly))
        throw ConsoleError(
            fmt::format("Cannot read parameter file \"{}\": {}", source, file.errorString().toStdString()));
    const QByteArray bytes = file.read(static_cast<qint64>(MaxParameterFileSize) + 1);
    file.close();
    if (static_cast<std::uintmax_t>(bytes.size()) > MaxParameterFileSize)
        throw ConsoleError(fmt::format("Cannot read parameter file \"{}\": it is longer than a parameter "
                                       "file can be ({} bytes)",
                                       source, MaxParameterFileSize));
    // All eleven or none: a damaged file never leaves a mix of old and new values.
    Params = ParseParameterFile(bytes.toStdString(), Params, source);
    WriteParametersToTextBoxes();
}

void Console::ButtSetDefaultParametersClick() {
    Params = PendulumParameters{};
    WriteParametersToTextBoxes();
    WriteParametersToFile();
}

void Console::ButtChangeParametersClick() {
    ReadParametersFromTextBoxes();
    WriteParametersToFile();
    Flags.StoreInEEPROM = true;
    AddToLog(Logging, "** Changed Parameters");
    WriteParametersToEventLog(Logging, Params);
}
