// Event-log lines read into typed facts by the console's own messages.
#include "event_facts.h"

#include "logging/event_texts.h"
#include "run_log.h"

#include <charconv>

namespace run {

namespace {

constexpr std::string_view StampEnd = ": ";

// "Name:   value" of a parameter block.
std::optional<std::pair<std::string, int64_t>> NameValue(std::string_view m) {
    // The first colon splits the line, so a value may hold further colons but a name cannot. A
    // line with no colon, or with nothing before it, gives none.
    const size_t colon = m.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    const std::string_view text = Trim(m.substr(colon + 1));
    int64_t v = 0;
    // The whole trimmed text must be one integer: "Name:   120" gives {"Name", 120}, while "12.5",
    // "12 mm", an empty value or one too large for int64_t gives none.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || ptr != text.data() + text.size())
        return std::nullopt;
    return std::pair{std::string(Trim(m.substr(0, colon))), v};
}

// "Reports again after 12.3 s": the seconds, or none for any other message.
std::optional<double> SilenceSeconds(std::string_view m) {
    if (!m.starts_with(events::ReportsAgain) || !m.ends_with(events::ReportsAgainUnit))
        return std::nullopt;
    m.remove_prefix(events::ReportsAgain.size());
    m.remove_suffix(events::ReportsAgainUnit.size());
    double s = 0;
    const auto [ptr, ec] = std::from_chars(m.data(), m.data() + m.size(), s);
    if (ec != std::errc{} || ptr != m.data() + m.size())
        return std::nullopt;
    return s;
}

FactKind KindOf(std::string_view m) {
    struct Word {
        std::string_view Text;
        FactKind Kind;
    };
    static constexpr Word words[] = {
        {events::TalkOn, FactKind::TalkOn},
        {events::TalkOff, FactKind::TalkOff},
        {events::NoReports, FactKind::LinkLost},
        {events::MissedCenter, FactKind::MissedCenter},
        {events::MissedRim1, FactKind::MissedRim1},
        {events::MissedRim2, FactKind::MissedRim2},
        {events::DriveEnabled, FactKind::DriveEnabled},
        {events::DriveDisabled, FactKind::DriveDisabled},
        {events::ForceResync, FactKind::ForceResync},
        {events::ClearCompass, FactKind::ClearCompass},
    };
    // Whole messages are compared, so a known text with even one word added falls through to
    // Comment.
    for (const Word& w : words)
        if (m == w.Text)
            return w.Kind;
    return FactKind::Comment;
}

} // namespace

std::string_view SeverityName(Severity s) {
    switch (s) {
    case Severity::Critical:
        return "critical";
    case Severity::Warning:
        return "warning";
    case Severity::Info:
        break;
    }
    return "info";
}

std::string_view KindName(FactKind kind) {
    return MeaningOf(kind).Name;
}

bool IsOperatorAction(const EventFact& fact) {
    return MeaningOf(fact.Kind).Operator && !(fact.Kind == FactKind::Parameters && fact.Opening);
}

Mark MarkOf(const EventFact& fact, bool& seenBanner) {
    // Without a time there is no place on the axis. This return comes before the banner test, so
    // such a fact leaves seenBanner as it was.
    if (!fact.TimeMs || (fact.Kind == FactKind::Parameters && fact.Opening))
        return Mark::None;
    const Mark m = MeaningOf(fact.Kind).Marks;
    // The exchange runs only for a NewFile mark: the first banner sets the flag and gives None,
    // the second finds it set and gives NewFile. The caller must therefore keep one flag for the
    // whole run and pass the facts in order.
    if (m == Mark::NewFile && !std::exchange(seenBanner, true))
        return Mark::None;
    return m;
}

std::optional<int64_t> EventFact::Value(std::string_view name) const {
    // If a name was logged twice in the block, its first value is returned.
    for (const auto& [n, v] : Values)
        if (n == name)
            return v;
    return std::nullopt;
}

void EventParser::Line(std::string_view line, std::vector<EventFact>& out) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    std::optional<int64_t> time;
    // The size is tested first because substr throws when it starts past the end. A stamp followed
    // by ": " and nothing else still passes, with an empty message.
    if (line.size() >= StampLength + StampEnd.size() && line.substr(StampLength, StampEnd.size()) == StampEnd)
        time = ParseStamp(line.substr(0, StampLength));
    // An unstamped line goes out at once and leaves an open block and afterBanner_ untouched, so
    // its fact can precede that of a block begun earlier.
    if (!time) {
        if (Trim(line).empty())
            return;
        EventFact plain;
        plain.Text = std::string(line);
        plain.Line = plain.Text;
        out.push_back(std::move(plain));
        return;
    }
    const std::string_view m = line.substr(StampLength + StampEnd.size());
    // The flag lasts for one stamped line: only a settings block starting right after the banner
    // counts as opening.
    const bool afterBanner = std::exchange(afterBanner_, false);

    if (block_ && block_->Kind == FactKind::Parameters) {
        if (m == events::SettingsEnd) {
            out.push_back(std::move(*block_));
            // Moving the fact out leaves the optional engaged; without the reset the next line
            // would still be taken for part of this block.
            block_.reset();
        } else if (const auto nv = NameValue(m)) {
            block_->Values.push_back(*nv);
        }
        return; // the parameter file's name and the like are no values
    }
    if (block_ && block_->Kind == FactKind::Heap) {
        if (m.find(" was:") != std::string_view::npos && m.find(" diff:") != std::string_view::npos) {
            block_->Text += "\n";
            block_->Text += m;
            // The count started from 0 at the header, so the last expected line sends the fact
            // without waiting for another.
            if (++heapLines_ == events::HeapLines) {
                out.push_back(std::move(*block_));
                block_.reset();
            }
            return;
        }
        // Cut short: the block as far as it went, and this line on its own below.
        out.push_back(std::move(*block_));
        block_.reset();
    }

    EventFact f;
    f.TimeMs = time;
    f.Text = std::string(m);
    f.Line = std::string(line);
    if (m.starts_with(events::MarkStart)) {
        afterBanner_ = true;
        f.Kind = FactKind::NewSet;
        out.push_back(std::move(f));
        return;
    }
    if (m == events::SettingsStart) {
        f.Kind = FactKind::Parameters;
        f.Opening = afterBanner; // a set opens with its settings; a later block is the operator's
        block_ = std::move(f);
        return;
    }
    if (m == events::HeapChanged) {
        f.Kind = FactKind::Heap;
        heapLines_ = 0;
        block_ = std::move(f);
        return;
    }
    if (const auto seconds = SilenceSeconds(m)) {
        f.Kind = FactKind::LinkBack;
        f.Seconds = *seconds;
        out.push_back(std::move(f));
        return;
    }
    // An empty stamped message makes no fact, yet by now it has ended an open heap block and used
    // up afterBanner_.
    if (Trim(m).empty())
        return;
    f.Kind = KindOf(m);
    out.push_back(std::move(f));
}

} // namespace run
