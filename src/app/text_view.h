#pragma once
// The console's window as plain state, no widgets: the design values of the control catalogue, and a
// hook that runs on every change of a tick like a widget's signal would.
#include "app/console_view.h"

#include <array>
#include <functional>

class TextView : public ConsoleView {
public:
    TextView();
    void SetText(Ctl control, const std::string& text) override { texts_[Index(control)] = text; }
    std::string Text(Ctl control) const override { return texts_[Index(control)]; }
    bool Checked(Ctl control) const override { return checks_[Index(control)]; }
    void SetChecked(Ctl control, bool checked) override;
    void SetCheckedQuiet(Ctl control, bool checked) override { checks_[Index(control)] = checked; }
    void SetColor(Ctl control, TColor color) override { colors_[Index(control)] = color; }
    TColor Color(Ctl control) const override { return colors_[Index(control)]; }
    void SetCaption(const std::string& caption) override { caption_ = caption; }
    std::string Caption() const { return caption_; }
    void MemoAdd(const std::string& line) override { memo_.push_back(line); }
    void MemoClear() override { memo_.clear(); }
    std::vector<std::string> MemoLines() const override { return memo_; }
    Canvas& WindowCanvas() override { return window_; }
    Canvas& LinGraphCanvas() override { return linGraph_; }
    void SetLinGraphSize(int width, int height) override;

    // Runs on every change of a tick, with the box (the console's change handlers).
    std::function<void(Ctl control)> OnCheckChanged;

private:
    static size_t Index(Ctl control) { return static_cast<size_t>(control); }

    std::array<std::string, ControlCount> texts_;
    std::array<bool, ControlCount> checks_{};
    std::array<TColor, ControlCount> colors_{};
    std::vector<std::string> memo_;
    std::string caption_;
    Canvas window_;
    Canvas linGraph_;
};
