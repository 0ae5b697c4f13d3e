#pragma once
// The console's event-log lines as typed facts: what happened and when, by the console's own words.
#include <cstdint>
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

// Whether the operator did it (a mark on the report's time axis), as against what the console or
// the controller reported on its own.
bool IsOperatorAction(FactKind kind);
std::string_view KindName(FactKind kind); // "link_lost", "talk_off", ...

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
