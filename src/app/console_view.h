#pragma once
// What the console's behaviour needs of its main window, by control. The real window implements it
// with widgets; TextView keeps the same state in plain members for tests and headless runs.
#include "app/controls.h"
#include "display/canvas.h"

#include <string>
#include <vector>

class ConsoleView {
public:
    virtual ~ConsoleView() = default;

    virtual void SetText(Ctl control, const std::string& text) = 0;
    virtual std::string Text(Ctl control) const = 0;
    virtual bool Checked(Ctl control) const = 0;
    // Changing a tick runs the box's change handler, as an operator's click does.
    virtual void SetChecked(Ctl control, bool checked) = 0;
    // Changes a tick without running the box's change handler.
    virtual void SetCheckedQuiet(Ctl control, bool checked) = 0;
    virtual void SetColor(Ctl control, TColor color) = 0;
    virtual TColor Color(Ctl control) const = 0;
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
