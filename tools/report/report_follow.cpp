#include "report_follow.h"

#include "report_chart.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <ostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace report {

namespace fs = std::filesystem;

int64_t Follower::Poll() {
    std::error_code ec;
    std::vector<fs::path> logs;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".log" && it->is_regular_file())
            logs.push_back(it->path());
    if (ec)
        throw ReportError(fmt::format("cannot read the folder {}: {}", dir_.string(), ec.message()));
    // Older sets first, so that the samples mostly arrive in time order.
    std::sort(logs.begin(), logs.end());
    int64_t lines = 0;
    for (const fs::path& file : logs) {
        FileState& state = files_[file.filename().string()];
        if (!state.Parser) {
            state.Parser = std::make_unique<FileParser>(file.filename().string(), logs_);
            ++logs_.Files;
        }
        lines += ReadNew(file, state);
    }
    return lines;
}

int64_t Follower::ReadNew(const fs::path& file, FileState& state) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0; // gone or not readable this time; tried again at the next poll
    int64_t lines = 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) >= state.Offset) {
        constexpr size_t Chunk = 1 << 20;
        std::string buffer(Chunk + MaxLineLength, '\0');
        size_t held = 0;
        for (;;) {
            const ssize_t got =
                ::pread(fd, buffer.data() + held, Chunk, static_cast<off_t>(state.Offset + held));
            if (got <= 0)
                break;
            const size_t end = held + static_cast<size_t>(got);
            size_t pos = 0;
            while (const void* nl = std::memchr(buffer.data() + pos, '\n', end - pos)) {
                const size_t at = static_cast<size_t>(static_cast<const char*>(nl) - buffer.data());
                state.Parser->Line(std::string_view(buffer.data() + pos, at - pos));
                ++lines;
                pos = at + 1;
            }
            state.Offset += pos;
            held = end - pos;
            if (held > MaxLineLength) {
                // Not a line the console writes: listed by its start, its bytes skipped.
                state.Parser->Overlong(std::string_view(buffer.data() + pos, 200));
                state.Offset += held;
                held = 0;
            } else {
                std::memmove(buffer.data(), buffer.data() + pos, held);
            }
        }
    }
    ::close(fd);
    state.Parser->Flush();
    return lines;
}

fs::path SummaryPath(const fs::path& png) {
    fs::path p = png;
    return p.replace_extension(".txt");
}

namespace {

void WriteAtomically(const fs::path& file, const std::string& text) {
    const fs::path part = file.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
            throw ReportError(fmt::format("cannot write {}", file.string()));
    }
    std::error_code ec;
    fs::rename(part, file, ec);
    if (ec)
        throw ReportError(fmt::format("cannot write {}: {}", file.string(), ec.message()));
}

} // namespace

int RunFollow(const Options& options, const volatile std::sig_atomic_t& stop, std::ostream& out,
              std::ostream& err) {
    Follower follower(*options.FollowDir);
    size_t listedMalformed = 0, listedOutliers = 0;
    int64_t countedMalformed = 0;
    const auto every = std::chrono::milliseconds(static_cast<int64_t>(options.EverySeconds * 1000));
    auto next = std::chrono::steady_clock::now();
    while (!stop) {
        follower.Poll();
        ParsedLogs& logs = follower.Logs();
        for (; listedMalformed < logs.Malformed.Shown().size(); ++listedMalformed)
            err << logs.Malformed.Shown()[listedMalformed] << "\n";
        for (; listedOutliers < logs.Outliers.Shown().size(); ++listedOutliers)
            err << logs.Outliers.Shown()[listedOutliers] << "\n";
        if (logs.Malformed.Count() > static_cast<int64_t>(ProblemsShown) &&
            logs.Malformed.Count() != countedMalformed)
            err << logs.Malformed.Count() << " malformed lines in total so far\n";
        countedMalformed = logs.Malformed.Count();
        err.flush();

        std::string line;
        std::optional<Report> r;
        try {
            r = AnalyseRun(logs, options.Analysis);
            line = FormatOneLine(*r);
        } catch (const ReportError& e) {
            line = fmt::format("waiting: {}", e.what());
        }
        if (r) {
            // A picture that cannot be written this time may be written the next.
            try {
                SaveChart(*r, options.Png);
            } catch (const ReportError& e) {
                err << "pendulum-report: " << e.what() << std::endl;
            }
        }
        out << line << std::endl;
        WriteAtomically(SummaryPath(options.Png), line + "\n");

        next += every;
        while (!stop && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

} // namespace report
