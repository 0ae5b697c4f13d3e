#pragma once
// Drives the real window as the event loop would, for the golden run: the one place that knows how
// the test reaches the console's controls, timers and link settings.
#include "app/console.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

enum class Box {
    Talk,
    Memo,
    PlotRim_1,
    PlotRim_2,
    ForceMaximumDriveWidth,
    ForceMinimumDriveWidth,
    HallOnly,
    CalibrateHallSensors,
    Enlarge,
    Persistence,
    LogRaw,
    AutoZero,
    EnableDrive,
    AutoSaveFast,
};

enum class Button {
    ReSync,
    OtherHalf,
    ClearDidResetMyself,
    ResetArduino,
    SaveLinGraph,
    SaveCompass,
    ClearCompass,
    NewFileName,
    SetDefaultParameters,
};

class GoldenDriver {
public:
    // A window on the working folder, talking to 127.0.0.1:port; timers stopped, heap figures scripted.
    GoldenDriver(const std::filesystem::path& workDir, const std::string& port, HeapStatusRecord (*heap)());
    ~GoldenDriver();
    GoldenDriver(const GoldenDriver&) = delete;
    GoldenDriver& operator=(const GoldenDriver&) = delete;

    void Tick(Box box, bool checked);
    void Click(Button button);
    void Comment(const std::string& text);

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
