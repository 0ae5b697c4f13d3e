// Writes synthetic data logs in the console's exact format, for measuring the report on long runs.
// Usage: report-synth-logs DIR DAYS [--one-file] [--interval MS] [--minor MM] [--latitude DEG]
#include "logging/data_record.h"
#include "util/physics.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

// Computes one record per interval from a fixed start: the swing's angle advances at a constant
// rate with smoothed noise on top, and the logged columns are derived from that angle and the
// ellipse's two half axes. Each record is written at once, so memory does not grow with the run.
// The generator's seed is fixed, so repeated runs with the same arguments draw the same noise.
constexpr int64_t Hour = 3'600'000, Day = 24 * Hour;

// The milliseconds are padded with blanks, not zeros: 46 ms gives "25-02-03_07:04:09~ 46". The
// fields have fixed widths, and main cuts the file name out of them by position. The time must not
// be negative, since the division would then truncate towards the wrong day.
std::string Stamp(int64_t t) {
    using namespace std::chrono;
    const year_month_day date{sys_days{year{2000} / January / 1} + days{t / Day}};
    const int64_t rest = t % Day;
    return fmt::sprintf("%02d-%02u-%02u_%02d:%02d:%02d~%3d", static_cast<int>(date.year()) % 100,
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), rest / Hour,
                        rest / 60000 % 60, rest / 1000 % 60, rest % 1000);
}

// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s DIR DAYS [--one-file] [--interval MS] [--minor MM] [--latitude DEG]\n",
                     argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const double days = std::atof(argv[2]);
    bool oneFile = false;
    int64_t interval = 9000;
    double minor = 3.0, latitude = 52.0;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--one-file")
            oneFile = true;
        else if (a == "--interval" && i + 1 < argc)
            interval = std::atoll(argv[++i]);
        else if (a == "--minor" && i + 1 < argc)
            minor = std::atof(argv[++i]);
        else if (a == "--latitude" && i + 1 < argc)
            latitude = std::atof(argv[++i]);
    }
    std::filesystem::create_directories(dir);
    // 3 February 2025, 07:04:09.046.
    const int64_t start = (9165LL * Day) + 7 * Hour + 4 * 60000 + 9046;
    // DAYS may be a fraction: 0.5 at 9000 ms gives 4800 records. A part of an interval left over
    // is dropped.
    const auto count = static_cast<int64_t>(days * Day / static_cast<double>(interval));
    const double period = static_cast<double>(interval) / 1000, length = physics::LengthFromPeriod_m(period);
    const double amplitude = 230;
    // Both terms are in degrees per hour. The sum is taken once from the nominal minor axis, so
    // the noise on each record's own minor axis does not change the rate.
    const double rate = physics::FoucaultRate_degPerHour(latitude) +
                        physics::AiryRate_degPerHour(amplitude, minor, length, period);
    std::mt19937_64 rng(5);
    std::normal_distribution<double> noise(0, 0.3);
    std::unique_ptr<std::FILE, FileCloser> out;
    int64_t day = -1;
    double wobble = 0; // the console's running average: correlated over tens of records
    for (int64_t i = 0; i < count; ++i) {
        // Stamps jitter by a few ms, evenly, so the median interval stays the period.
        const int64_t t = start + i * interval + (i % 2) * 3;
        // The first record opens a file in either mode; later ones open another only when the day
        // number changes, and not with --one-file.
        if (!out || (!oneFile && t / Day != day)) {
            day = t / Day;
            // Date, hour and minute are cut from the stamp: "25-02-03_07:04:09~ 46" becomes
            // "25-02-03_0704".
            const std::string name =
                Stamp(t).substr(0, 8) + "_" + Stamp(t).substr(9, 2) + Stamp(t).substr(12, 2);
            out.reset(std::fopen((dir / (name + ".log")).c_str(), "w"));
            if (!out) {
                std::perror("fopen");
                return 1;
            }
            std::fprintf(out.get(), "%s** v 2024-08-08\n", Stamp(t).c_str());
            std::fprintf(out.get(), "%s%.*s\n", Stamp(t).c_str(), static_cast<int>(record::HeaderLine.size()),
                         record::HeaderLine.data());
        }
        // Each record keeps 0.9 of the last deviation, so about a third of it is left after ten
        // records. The spread settles near 0.3 / sqrt(1 - 0.81), about 0.69 degrees.
        wobble = 0.9 * wobble + noise(rng);
        const double deg = 30 + rate * static_cast<double>(i * interval) / Hour + wobble;
        // Brings the angle into -180 up to but not including 180: 190 becomes -170. Rounding to
        // whole degrees below can still give 180.
        const double wrapped = deg - 360 * std::floor((deg + 180) / 360);
        const double b = minor + 0.8 * noise(rng);
        // The period's harmonics of that ellipse, as the console logs them: half amplitudes in 500 mm
        // positions times 10000, phases in whole degrees.
        const double c = std::cos(deg * M_PI / 180), sn = std::sin(deg * M_PI / 180);
        // Cosine and sine parts of x and y for an ellipse turned by deg. At 0 degrees x has only
        // the cosine part, 230, and y only the sine part, b. The factor 10 below is the logged
        // scale: 230 / 2 / 500 * 10000 = 2300.
        const double xc = amplitude * c, xs = -b * sn, yc = amplitude * sn, ys = b * c;
        auto degrees = [](double y, double x) { return std::lround(std::atan2(y, x) * 180 / M_PI); };
        // One sine wave per day: 215 at midnight, 235 at 06:00, 195 at 18:00.
        const int temp = 215 + static_cast<int>(20 * std::sin(static_cast<double>(t % Day) / Day * 2 * M_PI));
        // Written numbers, in the record table's columns and formats.
        using record::Column;
        // Stat to APR2 as a console's record holds them.
        std::array<int64_t, record::ColumnCount> v{13, (i * 4487) % 65536, 4487, 187, 40112, 96, 42371, 94};
        // The enumerator's value is the index into v. Columns neither listed above nor set below
        // stay zero.
        auto set = [&v](Column c, int64_t value) { v[static_cast<size_t>(c)] = value; };
        set(Column::ARim, static_cast<int64_t>(amplitude) * record::Info(Column::ARim).Multiple());
        set(Column::Short, static_cast<int64_t>(std::nearbyint(b)));
        set(Column::Angle, static_cast<int64_t>(std::nearbyint(wrapped)));
        set(Column::TTop, 21);
        set(Column::AmplX, std::lround(std::hypot(xc, xs) * 10));
        set(Column::AmplY, std::lround(std::hypot(yc, ys) * 10));
        set(Column::AnglX, degrees(xs, xc));
        set(Column::AnglY, degrees(ys, yc));
        set(Column::Temp, temp);
        set(Column::Hygro, 48);
        set(Column::Baro, 10132);
        std::string line(record::RecordStart);
        // v must be in the order of the record table, as each value is printed with the format at
        // its own index.
        for (size_t c = 0; c < v.size(); ++c)
            line += fmt::sprintf(record::Columns[c].Format, v[c]);
        std::fprintf(out.get(), "%s%s\n", Stamp(t).c_str(), line.c_str());
    }
    return 0;
}
