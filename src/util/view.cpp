/*
 * Keeps a window's texts, ticks and colours in maps by control name, and hands the program its
 * current view. A name never set reads as empty, unticked or lime. View gives the view installed
 * by SetView, or a built-in TextView when there is none.
 */
#include "util/view.h"

namespace {
ConsoleView* current = nullptr;
}

TextView::TextView() : window_(1058, 638, clr::SkyBlue), linGraph_(143, 330, clr::LinGraphBack) {
    // The design values that the logic reads.
    for (const char* box : {"CbxEnableDrive", "CbxPersistence", "CbxAutoZero", "CbxShowTdiff", "CbxShowAC",
                            "CbxShowARim", "CbxShowWidthDrive", "CbxShowPrecessionAngle", "CbxShowMinorAxis"})
        checks_[box] = true;
    texts_["TbxCompassScale"] = "250";
    texts_["TbxHallZeroAverageFactor"] = "0.1";
    texts_["TbxComment"] = "Comment";
}

void TextView::SetText(std::string_view control, const std::string& text) {
    texts_.insert_or_assign(std::string(control), text);
}

std::string TextView::Text(std::string_view control) const {
    const auto it = texts_.find(control);
    return it == texts_.end() ? std::string() : it->second;
}

bool TextView::Checked(std::string_view control) const {
    const auto it = checks_.find(control);
    return it != checks_.end() && it->second;
}

// An unknown box counts as unticked, so unticking it does nothing.
void TextView::SetChecked(std::string_view control, bool checked) {
    if (Checked(control) == checked)
        return;
    // Stored before the hook runs, so a handler that asks for the tick sees the new one.
    checks_.insert_or_assign(std::string(control), checked);
    if (OnCheckChanged)
        OnCheckChanged(control);
}

void TextView::SetCheckedQuiet(std::string_view control, bool checked) {
    checks_.insert_or_assign(std::string(control), checked);
}

void TextView::SetColor(std::string_view control, TColor color) {
    colors_.insert_or_assign(std::string(control), color);
}

TColor TextView::Color(std::string_view control) const {
    const auto it = colors_.find(control);
    return it == colors_.end() ? clr::Lime : it->second;
}

void TextView::SetLinGraphSize(int width, int height) {
    linGraph_.SetSize(width, height, clr::LinGraphBack);
}

ConsoleView& View() {
    static TextView fallback;
    return current ? *current : fallback;
}

// The pointer is not owned: the view must outlive its use here, and null brings back the fallback.
void SetView(ConsoleView* view) {
    current = view;
}
