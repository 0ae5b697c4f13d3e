#pragma once
// The console's event-log lines as typed facts: what happened and when, by the console's own words.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace run {

enum class FactKind {
    Line,          // no stamped line of the console's: kept as it stands
    NewSet,        // the banner that opens a set of log files
    Parameters,    // a parameter block, every value in it
    TalkOn,        // the operator started the link
    TalkOff,       // and stopped it
    LinkLost,      // the controller stopped answering while talking
    LinkBack,      // its reports came again, after Seconds of silence
    MissedCenter,  // a centre pass missed
    MissedRim1,    // a pass of the rim coil's first edge missed
    MissedRim2,    // and of its second
    DriveEnabled,  // the operator ticked "Enable Drive"
    DriveDisabled, // and unticked it
    ForceResync,   // the operator asked the controller to resynchronise
    ClearCompass,  // the compass was cleared
    Heap,          // the heap's properties changed (one fact for the header and its five lines)
    Comment,       // any other message: the operator's comment
};

// The mark a fact makes on the report's time axis.
enum class Mark { None, Talk, Settings, Comment, NewFile, LinkLost };
inline constexpr int MarkKinds = 6; // None to LinkLost, for tables indexed by the mark
// What a fact does to the console's link to the controller.
enum class LinkEffect {
    None,
    Talking, // the link talks (Talk On, reports again)
    Off,     // the operator stopped it
    Lost,    // the console wrote that the controller stopped answering
    Opens,   // a set opens: a console just started waits for Talk On, one already running talks on
};
// How soon a person should look at the fact.
enum class Severity { Critical, Warning, Info };
std::string_view SeverityName(Severity s);

// What each kind of fact means, for every reader of the facts (the report's picture, the page, the
// alerts, the metrics).
struct FactMeaning {
    FactKind Kind;
    std::string_view Name; // "link_lost", "talk_off", ...
    bool Operator;         // the operator did it, as against the console or the controller on its own
    Mark Marks;
    LinkEffect Link;
    Severity Level;
};
// In the order of FactKind.
inline constexpr FactMeaning FactMeanings[] = {
    {FactKind::Line, "line", false, Mark::None, LinkEffect::None, Severity::Info},
    {FactKind::NewSet, "new_set", false, Mark::NewFile, LinkEffect::Opens, Severity::Info},
    // A set's opening block is no change: see IsOperatorAction and MarkOf.
    {FactKind::Parameters, "parameters", true, Mark::Settings, LinkEffect::None, Severity::Info},
    {FactKind::TalkOn, "talk_on", true, Mark::Talk, LinkEffect::Talking, Severity::Info},
    {FactKind::TalkOff, "talk_off", true, Mark::Talk, LinkEffect::Off, Severity::Info},
    {FactKind::LinkLost, "link_lost", false, Mark::LinkLost, LinkEffect::Lost, Severity::Critical},
    {FactKind::LinkBack, "link_back", false, Mark::None, LinkEffect::Talking, Severity::Info},
    {FactKind::MissedCenter, "missed_center", false, Mark::None, LinkEffect::None, Severity::Warning},
    {FactKind::MissedRim1, "missed_rim_1", false, Mark::None, LinkEffect::None, Severity::Warning},
    {FactKind::MissedRim2, "missed_rim_2", false, Mark::None, LinkEffect::None, Severity::Warning},
    {FactKind::DriveEnabled, "drive_enabled", true, Mark::Settings, LinkEffect::None, Severity::Info},
    {FactKind::DriveDisabled, "drive_disabled", true, Mark::Settings, LinkEffect::None, Severity::Info},
    {FactKind::ForceResync, "force_resync", true, Mark::Settings, LinkEffect::None, Severity::Info},
    {FactKind::ClearCompass, "clear_compass", false, Mark::None, LinkEffect::None, Severity::Info},
    {FactKind::Heap, "heap", false, Mark::None, LinkEffect::None, Severity::Info},
    {FactKind::Comment, "comment", true, Mark::Comment, LinkEffect::None, Severity::Info},
};
constexpr const FactMeaning& MeaningOf(FactKind kind) {
    return FactMeanings[static_cast<size_t>(kind)];
}
static_assert([] {
    for (size_t i = 0; i < std::size(FactMeanings); ++i)
        if (static_cast<size_t>(FactMeanings[i].Kind) != i)
            return false;
    return true;
}());
std::string_view KindName(FactKind kind);

struct EventFact {
    FactKind Kind = FactKind::Line;
    std::optional<int64_t> TimeMs; // the stamp, ms since 2000-01-01; none for a plain line
    std::string Text;              // the message after "stamp: ", or the whole plain line
    std::string Line;              // the fact's first line as logged, stamp and all
    double Seconds = 0;            // LinkBack: how long the controller was silent
    // Parameters: each name as logged with its value; the first block of a set is its opening one.
    std::vector<std::pair<std::string, int64_t>> Values;
    bool Opening = false; // Parameters: the block that opens a set, no change by the operator
    std::optional<int64_t> Value(std::string_view name) const;
};

// Whether the operator did it: by its kind, but a set's opening parameter block is the console's.
bool IsOperatorAction(const EventFact& fact);
// The mark it makes on the time axis; the run's first set is its start (seenBanner: that set was seen).
Mark MarkOf(const EventFact& fact, bool& seenBanner);

// Reads one event log's lines in order into facts. A parameter block and a heap block span several
// lines: their fact comes with the line that ends them, so a block split across reads stays whole.
class EventParser {
public:
    // Appends the facts this line completes (none, one, or a block cut short and the line itself).
    void Line(std::string_view line, std::vector<EventFact>& out);

private:
    std::optional<EventFact> block_; // a parameter or heap block being read
    bool afterBanner_ = false;
    int heapLines_ = 0;
};

// The parameter block's name of the amplitude the drive keeps.
inline constexpr std::string_view SetPointName = "SetPoint_Amplitude_mm";

} // namespace run
