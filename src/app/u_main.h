#pragma once
// The main window: every control and timer of the catalogue as a member under its own name, the
// window's drawing surface, the wiring that runs each event's handler inside the error guard, and the
// console's view of its controls.
#include "app/console.h"
#include "app/console_view.h"
#include "app/window_builder.h"
#include "display/canvas.h"

#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

class TFrmMain : public QWidget, public ConsoleView {
    Q_OBJECT
public:
    // exeDir: the folder that holds the parameter file (the executable's folder when empty).
    // startTimers false leaves the six timers stopped, so that tests drive the handlers themselves.
    // controller: the board named on the command line, if any, in place of the built-in one.
    explicit TFrmMain(const std::string& exeDir = {}, bool startTimers = true,
                      const std::optional<ControllerAddress>& controller = std::nullopt);
    ~TFrmMain() override;
    TFrmMain(const TFrmMain&) = delete;
    TFrmMain& operator=(const TFrmMain&) = delete;

    Console& console() { return *console_; }
    // Runs one of the console's handlers as the event loop does: inside the error guard.
    void Run(ConsoleHandler handler);

    // Saves a picture of the window as PNG; throws ConsoleError when the file cannot be written.
    void SaveWindowPicture(const QString& file);

    // ConsoleView.
    void SetText(Ctl control, const std::string& text) override;
    std::string Text(Ctl control) const override;
    bool Checked(Ctl control) const override;
    void SetChecked(Ctl control, bool checked) override;
    void SetCheckedQuiet(Ctl control, bool checked) override;
    void SetColor(Ctl control, TColor color) override;
    TColor Color(Ctl control) const override;
    void SetCaption(const std::string& caption) override;
    void MemoAdd(const std::string& line) override;
    void MemoClear() override;
    std::vector<std::string> MemoLines() const override;
    Canvas& WindowCanvas() override { return canvas_; }
    Canvas& LinGraphCanvas() override;
    void SetLinGraphSize(int width, int height) override;

    QWidget* Widget(Ctl control) const { return widgets_[static_cast<size_t>(control)]; }

#define PENDULUM_CONTROL_MEMBER(name, kind, ...) WidgetOf<ControlKind::kind>::type* name = nullptr;
    PENDULUM_CONTROLS(PENDULUM_CONTROL_MEMBER)
#undef PENDULUM_CONTROL_MEMBER

#define PENDULUM_TIMER_MEMBER(name, ...) QTimer* name = nullptr;
    PENDULUM_TIMERS(PENDULUM_TIMER_MEMBER)
#undef PENDULUM_TIMER_MEMBER

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void BindControls();
    void CreateTimers();
    void ConnectEvents();

    Canvas canvas_;
    std::string exeDir_;
    ControlWidgets widgets_{};
    std::array<TColor, ControlCount> lampColors_{}; // each lamp's colour as last set
    std::unique_ptr<Console> console_;
    // The memo's document always holds one block; this tells "no lines" apart from "one empty line".
    bool memoEmpty_ = false;
};

// Settings of the display connection, made before the application object exists. The console's
// repaints are a few small boxes ten times a second: on X11, sending them in the request stream costs
// less than shared-memory images, each of which makes the next paint wait for a round trip to the
// server. An operator's own setting of the variable is kept.
void PrepareDisplayEnvironment();
