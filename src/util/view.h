#pragma once
// What the console's logic needs of its main window, by control name. The real window implements it
// with widgets; TextView keeps the same state in plain members for tests and headless runs.
#include "display/canvas.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ConsoleView {
public:
    virtual ~ConsoleView() = default;

    virtual void SetText(std::string_view control, const std::string& text) = 0;
    virtual std::string Text(std::string_view control) const = 0;
    virtual bool Checked(std::string_view control) const = 0;
    // Changing a tick runs the box's change handler, as an operator's click does.
    virtual void SetChecked(std::string_view control, bool checked) = 0;
    // Changes a tick without running the box's change handler.
    virtual void SetCheckedQuiet(std::string_view control, bool checked) = 0;
    virtual void SetColor(std::string_view control, TColor color) = 0;
    virtual TColor Color(std::string_view control) const = 0;
    virtual void SetCaption(const std::string& caption) = 0;

    virtual void MemoAdd(const std::string& line) = 0;
    virtual void MemoClear() = 0;
    virtual std::vector<std::string> MemoLines() const = 0;

    // The window's own drawing surface (client area) and the time display's paint box.
    virtual Canvas& WindowCanvas() = 0;
    virtual Canvas& LinGraphCanvas() = 0;
    // The paint box's size as laid out; the time display widens it.
    virtual void SetLinGraphSize(int width, int height) = 0;
};

// Plain state, no widgets; SetChecked calls the registered change hook like a widget would.
class TextView : public ConsoleView {
public:
    TextView();
    void SetText(std::string_view control, const std::string& text) override;
    std::string Text(std::string_view control) const override;
    bool Checked(std::string_view control) const override;
    void SetChecked(std::string_view control, bool checked) override;
    void SetCheckedQuiet(std::string_view control, bool checked) override;
    void SetColor(std::string_view control, TColor color) override;
    TColor Color(std::string_view control) const override;
    void SetCaption(const std::string& caption) override { caption_ = caption; }
    std::string Caption() const { return caption_; }
    void MemoAdd(const std::string& line) override { memo_.push_back(line); }
    void MemoClear() override { memo_.clear(); }
    std::vector<std::string> MemoLines() const override { return memo_; }
    Canvas& WindowCanvas() override { return window_; }
    Canvas& LinGraphCanvas() override { return linGraph_; }
    void SetLinGraphSize(int width, int height) override;

    // Runs on every change of a tick, with the box's name (the console's change handlers).
    std::function<void(std::string_view control)> OnCheckChanged;

private:
    std::map<std::string, std::string, std::less<>> texts_;
    std::map<std::string, bool, std::less<>> checks_;
    std::map<std::string, TColor, std::less<>> colors_;
    std::vector<std::string> memo_;
    std::string caption_;
    Canvas window_;
    Canvas linGraph_;
};

// The program-wide window; a TextView until the real window installs itself.
ConsoleView& View();
void SetView(ConsoleView* view);
