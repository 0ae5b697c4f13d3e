// Reading the console's data logs: stamps and record lines into samples, one file's lines at a time.
#include "run_log.h"

#include "run_clock.h"
#include "run_zone.h"
#include "util/physics.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace run {

namespace {

// Turns the text of a data log into samples and decides which of them stay. FileParser::Line
// parses a line, converts its stamp and queues the sample; Decide empties that short queue, drops
// single far stamps and appends the rest to the Samples of the ParsedLogs. DropClockFaults then
// cuts faulty runs out of that new tail and only afterwards hands records to the sink. Until
// Settle or Flush has run, the tail is unchecked and its records are held back. Nothing else may
// add to or shorten Samples meanwhile, as the tail is found by index.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Two decimal digits at pos, or -1.
int TwoDigits(std::string_view s, size_t pos) {
    // Reads s[pos + 1] unchecked, so the caller must have tested the length, as ParseStamp does
    // first.
    if (!IsDigit(s[pos]) || !IsDigit(s[pos + 1]))
        return -1;
    return (s[pos] - '0') * 10 + (s[pos + 1] - '0');
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Only the characters of a are lowered, so b must be given in lower case.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) == y;
           });
}

bool IsNonFiniteText(std::string_view s) {
    if (!s.empty() && (s.front() == '-' || s.front() == '+'))
        s.remove_prefix(1);
    return EqualsNoCase(s, "nan") || EqualsNoCase(s, "inf") || EqualsNoCase(s, "infinity");
}

LineResult Malformed(std::string reason) {
    LineResult r;
    r.Kind = LineKind::Malformed;
    r.Reason = std::move(reason);
    return r;
}

bool Far(int64_t a, int64_t b) {
    // The smaller is taken from the larger, so the order of the arguments does not matter. Exactly
    // one day is not far.
    return (a > b ? a - b : b - a) > MsPerDay;
}

} // namespace

std::optional<int64_t> ParseStamp(std::string_view s) {
    if (s.size() != StampLength || s[2] != '-' || s[5] != '-' || s[8] != '_' || s[11] != ':' ||
        s[14] != ':' || s[17] != '~')
        return std::nullopt;
    const int yy = TwoDigits(s, 0), mo = TwoDigits(s, 3), dd = TwoDigits(s, 6);
    const int hh = TwoDigits(s, 9), mi = TwoDigits(s, 12), ss = TwoDigits(s, 15);
    // TwoDigits gives -1 for anything but digits, which these lower bounds catch. The day has no
    // upper bound here, because it depends on the month and year; DaysSince2000 has the last word.
    if (yy < 0 || mo < 1 || mo > 12 || dd < 1 || hh < 0 || hh > 23 || mi < 0 || mi > 59 || ss < 0 || ss > 59)
        return std::nullopt;
    // Milliseconds: blanks, then at least one digit up to the end of the field.
    std::string_view msField = s.substr(18, 3);
    // Blanks may only lead: "  7" is 7 ms, while "7  " and three blanks are refused.
    size_t blanks = msField.find_first_not_of(' ');
    if (blanks == std::string_view::npos)
        return std::nullopt;
    int ms = 0;
    for (char c : msField.substr(blanks)) {
        if (!IsDigit(c))
            return std::nullopt;
        ms = ms * 10 + (c - '0');
    }
    // The date part repeats on every line of a day.
    thread_local char cachedDate[8] = {};
    // -1 marks an empty cache. A date is stored only after DaysSince2000 accepted it, so a hit
    // needs no second check, and each thread has its own copy.
    thread_local int64_t cachedDays = -1;
    int64_t days = 0;
    if (cachedDays >= 0 && std::memcmp(cachedDate, s.data(), 8) == 0) {
        days = cachedDays;
    } else {
        const std::optional<int64_t> d =
            stamps::DaysSince2000(2000 + yy, static_cast<unsigned>(mo), static_cast<unsigned>(dd));
        if (!d)
            return std::nullopt;
        days = *d;
        std::memcpy(cachedDate, s.data(), 8);
        cachedDays = days;
    }
    // Example: 01:02:03~  4 gives (62 * 60 + 3) * 1000 + 4 = 3723004 ms past midnight.
    return days * MsPerDay + ((hh * 60 + mi) * 60 + ss) * int64_t{1000} + ms;
}

std::optional<int64_t> SetNameMs(std::string_view name, const LocalClock* clock) {
    constexpr size_t Base = 13; // YY-MM-DD_HHMM
    // The length is tested before the fixed positions are read. What follows the dot is not looked
    // at; ConsoleLogKind checks the extension.
    if (name.size() <= Base || name[Base] != '.' || name[8] != '_')
        return std::nullopt;
    // The stamp of that minute's start, read as any stamp is.
    const std::optional<int64_t> ms =
        ParseStamp(fmt::format("{}_{}:{}:00~  0", name.substr(0, 8), name.substr(9, 2), name.substr(11, 2)));
    if (!ms || !clock)
        return ms;
    // Left empty: a name is converted on its own, with no earlier stamp to help place it.
    std::optional<int64_t> previous;
    return clock->ToUtc(*ms, previous);
}

namespace {

// The columns of a record as the console writes them: integers with blanks, each closed by a comma.
// Anything else (non-finite words, errors) is left to the general parser, which also explains.
bool ParseColumnsFast(std::string_view text, Record& rec) {
    const char* p = text.data();
    const char* const end = p + text.size();
    for (size_t c = 0; c < ColumnCount; ++c) {
        while (p < end && *p == ' ')
            ++p;
        bool negative = false;
        if (p < end && *p == '-') {
            negative = true;
            ++p;
        }
        const char* digits = p;
        int64_t v = 0;
        // At most 18 digits are taken, so v cannot overflow. A 19th digit then fails the test for
        // a blank or comma below, and the line goes to the general parser.
        while (p < end && IsDigit(*p) && p - digits < 18)
            v = v * 10 + (*p++ - '0');
        if (p == digits || p == end || (*p != ' ' && *p != ','))
            return false;
        while (p < end && *p == ' ')
            ++p;
        if (p == end || *p != ',')
            return false;
        ++p;
        v = negative ? -v : v;
        const record::ColumnInfo& range = record::Columns[c];
        // The same limits as in ParseLine, but without a reason: failing here only means that the
        // slower path looks again and names the column.
        if (v < range.Min || v > range.Max || v % range.Multiple() != 0)
            return false;
        // A later failure leaves the earlier columns written. That does no harm: the general
        // parser writes them again, and a column with a non-finite word is one this loop never got
        // past, so its value is still untouched.
        rec.Values[c] = v;
    }
    // After the last comma: nothing, or blanks only.
    for (; p < end; ++p)
        if (*p != ' ')
            return false;
    return true;
}

} // namespace

LineResult ParseLine(std::string_view line) {
    line = Trim(line);
    if (line.empty())
        return {};
    if (line.size() < StampLength)
        return Malformed("no time stamp");
    // The stamp is read before the kind of line is known, so a "**" line without a valid stamp is
    // malformed too.
    const std::optional<int64_t> time = ParseStamp(line.substr(0, StampLength));
    if (!time)
        return Malformed("bad time stamp");
    std::string_view text = line.substr(StampLength);
    // Banner, column header and operator marks.
    if (text.starts_with("**"))
        return {};
    if (!text.starts_with(record::RecordStart))
        return Malformed("neither a data record nor a \"**\" line");
    text.remove_prefix(record::RecordStart.size());

    LineResult r;
    r.Kind = LineKind::Record;
    r.Rec.TimeMs = *time;
    // The mark is cut off before the columns are read; left in place it would stand after the last
    // comma and make the line look unclosed.
    if (text.ends_with(record::ScreenShotMark)) {
        r.Rec.ScreenShot = true;
        text.remove_suffix(record::ScreenShotMark.size());
    }
    if (ParseColumnsFast(text, r.Rec))
        return r;
    // Every column ends in its own comma, so 19 columns leave a blank (or nothing) after the last.
    std::array<std::string_view, ColumnCount + 1> fields;
    size_t count = 0, start = 0;
    std::string_view last;
    for (bool more = true; more;) {
        const size_t comma = text.find(',', start);
        more = comma != std::string_view::npos;
        last = more ? text.substr(start, comma - start) : text.substr(start);
        if (count < fields.size())
            fields[count] = last;
        // Counts on past the array's end, so that the message below gives the true number of
        // columns.
        ++count;
        start = comma + 1;
    }
    const bool closed = Trim(last).empty();
    // Example: 19 closed columns give 20 fields, the last one blank, so 19 columns. 19 fields with
    // text in the last also count as 19, but are not closed and get their own message.
    const size_t columns = closed ? count - 1 : count;
    if (columns != ColumnCount || !closed) {
        if (columns == ColumnCount)
            return Malformed("last column not closed by a comma");
        return Malformed(fmt::format("{} column{} instead of {}", columns,
                                     Plural(static_cast<int64_t>(columns)), ColumnCount));
    }
    for (size_t c = 0; c < ColumnCount; ++c) {
        const record::ColumnInfo& range = record::Columns[c];
        const std::string_view field = Trim(fields[c]);
        if (field.empty())
            return Malformed(fmt::format("column {} is empty", range.Name));
        int64_t value = 0;
        const char* end = field.data() + field.size();
        auto [ptr, ec] = std::from_chars(field.data(), end, value);
        // from_chars accepts no leading blank or plus sign, hence the Trim above. ptr != end
        // catches text such as 12x, and a number too big for 64 bits sets ec, so it too is called
        // no whole number.
        if (ec != std::errc{} || ptr != end) {
            if (range.Real() && IsNonFiniteText(field)) {
                // The record stays, with this column's bit set to say it holds no value. Only Real
                // columns may do so; elsewhere the word makes the line malformed.
                r.Rec.NoValue |= 1u << c;
                continue;
            }
            return Malformed(fmt::format("column {} is not a whole number", range.Name));
        }
        if (value < range.Min || value > range.Max)
            return Malformed(
                fmt::format("column {} is {}, outside {}..{}", range.Name, value, range.Min, range.Max));
        if (value % range.Multiple() != 0)
            return Malformed(
                fmt::format("column {} is {}, not a multiple of {}", range.Name, value, range.Multiple()));
        r.Rec.Values[c] = value;
    }
    return r;
}

Sample ToSample(const Record& r) {
    // The casts below do not check for themselves: they rest on ParseLine having held each column
    // to its Min..Max, and on those ranges fitting the fields of Sample.
    Sample s;
    s.TimeMs = r.TimeMs;
    if (const auto a = r.Value(Column::Angle)) {
        s.Angle = static_cast<int16_t>(*a);
        s.Flags |= Sample::HasAngle;
    }
    if (const auto b = r.Value(Column::Short)) {
        s.Short = static_cast<int32_t>(*b);
        s.Flags |= Sample::HasShort;
    }
    // The column holds tenths of mm.
    const int64_t aRim = r.Values[static_cast<size_t>(Column::ARim)];
    s.ARim = static_cast<uint16_t>(aRim / record::Info(Column::ARim).Multiple());
    const auto ax = r.Value(Column::AmplX), ay = r.Value(Column::AmplY);
    const auto px = r.Value(Column::AnglX), py = r.Value(Column::AnglY);
    // The minor axis needs all four harmonics; if one has no value, the sample goes without
    // HasMinor.
    if (ax && ay && px && py) {
        const auto b = physics::MinorFromHarmonics_mm(
            static_cast<double>(*ax), static_cast<double>(*ay), static_cast<double>(*px),
            static_cast<double>(*py), static_cast<double>(aRim) / record::Info(Column::ARim).Scale);
        // Minor is stored in hundredths in 16 bits: just under 327 rounds to 32700 at most, below
        // the limit of 32767. Example: 1.234 is stored as 123.
        if (b && std::fabs(*b) < 327) {
            s.Minor = static_cast<int16_t>(std::lround(*b * 100));
            s.Flags |= Sample::HasMinor;
        }
    }
    s.Temp = static_cast<int16_t>(r.Values[static_cast<size_t>(Column::Temp)]);
    if (r.ScreenShot)
        s.Flags |= Sample::ScreenShot;
    return s;
}

std::string Describe(const WrongClockFile& f) {
    const KeptRecords& k = f.Kept;
    return fmt::format(
        "{}:{}-{}: {} record{} stamped {} to {}, {}; the whole file left out", f.Name, k.FirstLine,
        k.LastLine, k.Count, Plural(k.Count), FormatTime(k.FirstMs), FormatTime(k.LastMs),
        f.Reason == WrongClockFile::Why::Apart
            ? "more than a year from the run (a wrong clock)"
            : "more than a day from the time its name gives (a wrong clock, or a renamed file)");
}

std::string WrongClockListing(const std::vector<WrongClockFile>& files) {
    ProblemList list;
    for (const WrongClockFile& f : files)
        list.Add(Describe(f));
    return list.Listing("file of a wrong clock");
}

void ProblemList::Add(std::string text) {
    // Beyond the limit the text is dropped but still counted, which is why callers may pass an
    // empty text once the list is full.
    if (shown_.size() < ProblemsShown)
        shown_.push_back(std::move(text));
    ++count_;
}

void ProblemList::Append(const ProblemList& later) {
    for (const std::string& text : later.shown_)
        if (shown_.size() < ProblemsShown)
            shown_.push_back(text);
    // Adds the whole count of the later list, including what it had not shown itself. The earlier
    // list's lines keep their place at the front.
    count_ += later.count_;
}

std::string ProblemList::Listing(std::string_view what) const {
    std::string s;
    for (const std::string& line : shown_)
        s += line + "\n";
    if (count_ > 0)
        s += fmt::format("{} {}{} in total{}\n", count_, what, Plural(count_),
                         count_ > static_cast<int64_t>(shown_.size())
                             ? fmt::format(", the first {} shown", shown_.size())
                             : "");
    return s;
}

void FileParser::Line(std::string_view text) {
    // Counts every line, skipped and malformed ones too, so that messages give the line's real
    // place in the file.
    ++line_;
    ++into_->Lines;
    LineResult r = ParseLine(text);
    switch (r.Kind) {
    case LineKind::Record: {
        Sample sample = ToSample(r.Rec);
        // Converted before queueing, so all later comparisons are made in UTC. lastUtc_ goes from
        // line to line, so lines must arrive in file order.
        if (into_->Clock)
            sample.TimeMs = into_->Clock->ToUtc(sample.TimeMs, lastUtc_);
        // Decide(Until::More) leaves at most two samples waiting, so this is at most the third
        // slot.
        Pending& p = pending_[pendingCount_++];
        p.S = sample;
        p.Line = line_;
        if (sink_) {
            p.Rec = r.Rec;
            p.Rec.TimeMs = sample.TimeMs;
        }
        Decide(Until::More);
        break;
    }
    case LineKind::Skipped:
        ++into_->SkippedLines;
        break;
    case LineKind::Malformed:
        AddMalformed(r.Reason, text);
        break;
    }
}

void FileParser::Overlong(std::string_view start) {
    ++line_;
    ++into_->Lines;
    AddMalformed(fmt::format("longer than {} bytes", MaxLineLength), start);
}

void FileParser::AddMalformed(std::string_view reason, std::string_view text) {
    // Only the listed lines are formatted.
    if (into_->Malformed.Count() < static_cast<int64_t>(ProblemsShown))
        into_->Malformed.Add(fmt::format("{}:{}: {}: \"{}\"", name_, line_, reason, Printable(text)));
    else
        into_->Malformed.Add({});
}

void FileParser::Flush() {
    // Until::End empties the queue, so the check after it covers the file's last records. The
    // other way round they would be appended unchecked.
    Decide(Until::End);
    DropClockFaults();
}

void FileParser::Settle() {
    // Unlike Flush, this may leave one record queued: one far from the last kept, which needs its
    // successor to be judged.
    Decide(Until::Settled);
    DropClockFaults();
}

int64_t FileParser::LineOf(size_t index) const {
    const auto mark = std::prev(std::upper_bound(lineMarks_.begin(), lineMarks_.end(),
                                                 std::pair{index, std::numeric_limits<int64_t>::max()}));
    return mark->second + static_cast<int64_t>(index - mark->first);
}

void FileParser::DropClockFaults() {
    if (!checking_)
        return;
    checking_ = false;
    std::vector<Sample>& s = into_->Samples;
    // Indices in faults, held_ and lineMarks_ count from checkFrom_, not from the start of
    // Samples.
    const size_t n = s.size() - checkFrom_;
    const std::vector<ClockRun> faults = FindClockFaults(s.data() + checkFrom_, n, checkedMs_, kept_.Count);
    // Kept samples move down in place. Example with checkFrom_ 0: of 10 samples with fault 3..5,
    // samples 6..9 move to 3..6 and 7 remain. Writing never passes the reading position, so the
    // stamps of later faults are still intact when their message is made.
    size_t kept = checkFrom_, from = 0;
    for (const ClockRun& f : faults) {
        const int64_t count = static_cast<int64_t>(f.Last - f.First + 1);
        into_->ClockFaultRecords += count;
        into_->ClockFaults.Add(fmt::format(
            "{}:{}-{}: {} record{} stamped {} to {} break the run's time order (a wrong clock); left out",
            name_, LineOf(f.First), LineOf(f.Last), count, Plural(count),
            FormatTime(s[checkFrom_ + f.First].TimeMs), FormatTime(s[checkFrom_ + f.Last].TimeMs)));
        for (; from < f.First; ++from)
            s[kept++] = s[checkFrom_ + from];
        from = f.Last + 1;
    }
    for (; from < n && !faults.empty(); ++from)
        s[kept++] = s[checkFrom_ + from];
    if (!faults.empty())
        s.resize(kept);
    if (sink_) {
        // held_ has one record per sample of the block, faulty ones included, so fault indices fit
        // it unchanged. This needs the sink to be set before the block's first record.
        size_t fault = 0;
        for (size_t i = 0; i < held_.size(); ++i) {
            while (fault < faults.size() && faults[fault].Last < i)
                ++fault;
            if (fault == faults.size() || i < faults[fault].First)
                sink_(held_[i]);
        }
        // Its room goes too: a follower keeps a parser for every log of the run, and a closed log's
        // records would hold a day's worth of room each for good.
        std::vector<Record>().swap(held_);
    }
    if (s.size() > checkFrom_) {
        // Faults lie apart, in order: the kept ones begin after those at the start and end before
        // those at the end.
        size_t first = 0, end = n;
        // Example: with n = 10 and faults 0..2, 3..4 and 8..9, first becomes 5 and end becomes 8,
        // so the last kept line is that of index 7.
        for (const ClockRun& f : faults)
            if (f.First == first)
                first = f.Last + 1;
        for (auto f = faults.rbegin(); f != faults.rend(); ++f)
            if (f->Last + 1 == end)
                end = f->First;
        if (kept_.Count == 0) {
            kept_.FirstLine = LineOf(first);
            kept_.FirstMs = s[checkFrom_].TimeMs;
        }
        kept_.LastLine = LineOf(end - 1);
        kept_.LastMs = s.back().TimeMs;
        kept_.Count += static_cast<int64_t>(s.size() - checkFrom_);
    }
    // Decide has moved keptMs_ along with samples that may just have been removed. If the whole
    // block went, it returns to the stamp from before the block, or the next records would be
    // compared with a wrong clock.
    keptMs_ = s.size() > checkFrom_ ? std::optional(s.back().TimeMs) : checkedMs_;
    // Cleared last, since LineOf is still needed above.
    lineMarks_.clear();
}

void FileParser::Decide(Until until) {
    const bool final = until == Until::End;
    while (pendingCount_ > 0) {
        Pending& f = pending_[0];
        const bool haveNext = pendingCount_ >= 2;
        bool outlier = false;
        // Example: after a kept record of day 10, day 40 followed by day 10 is far from both and
        // goes. Day 40 followed by day 40 stays here, and FindClockFaults judges the run as a
        // whole.
        if (keptMs_) {
            // Far from the record before and from the one after: a stamp out of the run.
            if (haveNext)
                outlier = Far(f.S.TimeMs, *keptMs_) && Far(pending_[1].S.TimeMs, f.S.TimeMs);
            else if (final)
                outlier = Far(f.S.TimeMs, *keptMs_);
            else if (until == Until::Settled && !Far(f.S.TimeMs, *keptMs_))
                outlier = false; // whatever follows, a record near the one before stays
            else
                break;
        } else if (haveNext && !Far(pending_[1].S.TimeMs, f.S.TimeMs)) {
            outlier = false;
        } else if (pendingCount_ >= 3) {
            // The file's first record, far from the second: out if the second and third agree.
            outlier = !Far(pending_[2].S.TimeMs, pending_[1].S.TimeMs);
        } else if (until == Until::More) {
            // Two records that disagree do not show which is wrong; a third is awaited. Settle and
            // Flush do not wait and keep the first.
            break;
        }
        // A set's first record, followed, is taken at once, as at the end of the file.
        if (outlier) {
            if (into_->Outliers.Count() < static_cast<int64_t>(ProblemsShown))
                into_->Outliers.Add(
                    fmt::format("{}:{}: time stamp {} lies more than a day from its neighbours", name_,
                                f.Line, FormatTime(f.S.TimeMs)));
            else
                into_->Outliers.Add({});
        } else {
            std::vector<Sample>& s = into_->Samples;
            // Gentle growth: doubling a vector of millions of records would double the peak.
            if (s.size() == s.capacity())
                s.reserve(s.capacity() + s.capacity() / 4 + 4096);
            // The first sample after a check opens a new block and notes where it starts and the
            // last stamp kept before it, which DropClockFaults needs to judge it and to fall back
            // on.
            if (!checking_) {
                checking_ = true;
                checkFrom_ = s.size();
                checkedMs_ = keptMs_;
            }
            const size_t index = s.size() - checkFrom_;
            // A new mark is needed where a skipped, malformed or dropped line breaks the
            // numbering. lineMarks_ is empty just when index is 0, so index - 1 does not wrap.
            if (lineMarks_.empty() || LineOf(index - 1) + 1 != f.Line)
                lineMarks_.emplace_back(index, f.Line);
            s.push_back(f.S);
            if (sink_)
                held_.push_back(std::move(f.Rec));
            keptMs_ = f.S.TimeMs;
        }
        // f refers to slot 0 and names another record after this shift, so it must not be used
        // below.
        std::move(pending_.begin() + 1, pending_.begin() + static_cast<std::ptrdiff_t>(pendingCount_),
                  pending_.begin());
        --pendingCount_;
    }
}

ParsedLogs CountsOf(const ParsedLogs& logs) {
    // Samples is not copied and stays empty in the result. A count added to ParsedLogs has to be
    // added here as well, or it stays at its default.
    ParsedLogs counts;
    counts.Malformed = logs.Malformed;
    counts.Outliers = logs.Outliers;
    counts.ClockFaults = logs.ClockFaults;
    counts.ClockFaultRecords = logs.ClockFaultRecords;
    counts.WrongClockFiles = logs.WrongClockFiles;
    counts.Files = logs.Files;
    counts.Lines = logs.Lines;
    counts.SkippedLines = logs.SkippedLines;
    counts.Clock = logs.Clock;
    return counts;
}

} // namespace run
