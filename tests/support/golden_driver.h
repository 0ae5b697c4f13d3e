#pragma once
// Drives the real window as the event loop would, for the golden run: the operator's actions on the
// catalogue's controls (addressed by their Ctl identifiers), the timers and the link settings.
#include "app/console.h"
#include "app/controls.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One thing the operator does: ticks or unticks a box, clicks a button, or enters a comment.
struct Action {
    enum class Kind : uint8_t { Check, Uncheck, Click, Comment };
    Kind What;
    Ctl Control;
    std::string_view Text; // the comment's text
};
constexpr Action Check(Ctl box) {
    return {Action::Kind::Check, box, {}};
}
constexpr Action Uncheck(Ctl box) {
    return {Action::Kind::Uncheck, box, {}};
}
constexpr Action Click(Ctl button) {
    return {Action::Kind::Click, button, {}};
}
constexpr Action Comment(std::string_view text) {
    return {Action::Kind::Comment, Ctl::TbxComment, text};
}

// An action at the start of a tick (before that tick's report arrives).
struct Step {
    int Tick;
    Action Do;
};

class GoldenDriver {
public:
    // A window on the working folder, talking to 127.0.0.1:port; timers stopped, heap figures scripted.
    GoldenDriver(const std::filesystem::path& workDir, const std::string& port, HeapStatusRecord (*heap)());
    ~GoldenDriver();
    GoldenDriver(const GoldenDriver&) = delete;
    GoldenDriver& operator=(const GoldenDriver&) = delete;

    void Do(const Action& action);

    void SendTimer();
    void BlinkTimer();
    // The three one-second timers, in the order they were created.
    void SecondTimers();
    void HeapTimer();

    bool Talking() const;
    // The console's own port, for datagrams addressed to it.
    uint16_t ConsolePort() const;
    std::vector<std::string> MemoLines() const;
    void Close();

private:
    struct Window;
    std::unique_ptr<Window> w_;
};
