#pragma once
// The main window: every control and timer under its own name, the window's drawing surface, and the
// event wiring that forwards each event to the console's handler inside the error guard.
#include "display/canvas.h"
#include "util/view.h"

#include <QHash>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// A paint box: a widget that shows its own canvas; whatever is drawn on the canvas stays on screen.
class TPaintBox : public QWidget {
    Q_OBJECT
public:
    TPaintBox(QWidget* parent, int width, int height, TColor background);
    Canvas& Surface() { return canvas_; }
    void SetSize(int width, int height);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Canvas canvas_;
    TColor background_;
};

class TFrmMain : public QWidget, public ConsoleView {
    Q_OBJECT
public:
    // exeDir: the folder that holds the parameter file (the executable's folder when empty).
    // startTimers false leaves the six timers stopped, so that tests drive the handlers themselves.
    explicit TFrmMain(const std::string& exeDir = {}, bool startTimers = true);
    ~TFrmMain() override;
    TFrmMain(const TFrmMain&) = delete;
    TFrmMain& operator=(const TFrmMain&) = delete;

    // Saves a picture of the main window as PNG; throws ConsoleError when there is no window or the
    // file cannot be written.
    static void SaveWindowPicture(const QString& file);

    // ConsoleView, by control name.
    void SetText(std::string_view control, const std::string& text) override;
    std::string Text(std::string_view control) const override;
    bool Checked(std::string_view control) const override;
    void SetChecked(std::string_view control, bool checked) override;
    void SetCheckedQuiet(std::string_view control, bool checked) override;
    void SetColor(std::string_view control, TColor color) override;
    TColor Color(std::string_view control) const override;
    void SetCaption(const std::string& caption) override;
    void MemoAdd(const std::string& line) override;
    void MemoClear() override;
    std::vector<std::string> MemoLines() const override;
    Canvas& WindowCanvas() override { return canvas_; }
    Canvas& LinGraphCanvas() override;
    void SetLinGraphSize(int width, int height) override;

    // Event handlers.
    void FormCreate();
    void TimerSendTimer();
    void TimerBlinkTimer();
    void TimerCheckHeapTimer();
    void TimerScreenShotTimer();
    void TimerSixMinutesTimer();
    void TimerTenDaysTimer();
    void CbxTalkChange();
    void CbxEnableDriveChange();
    void CbxForceMaximumDriveWidthChange();
    void CbxForceMinimumDriveWidthChange();
    void CbxPlotRim_1Change();
    void CbxPlotRim_2Change();
    void CbxEnlargeChange();
    void CbxCalibrateHallSensorsChange();
    void CbxLogRawChange();
    void CbxAutoZeroChange();
    void CbxHallOnlyChange();
    void CbxMemoChange();
    void CbxPersistenceChange();
    void ButtResetArduinoClick();
    void ButtOtherHalfClick();
    void ButtClearDidResetMyselfClick();
    void ButtReSyncClick();
    void ButtChangeParametersClick();
    void ButtSetDefaultParametersClick();
    void ButtEnterCommentClick();
    void ButtNewFileNameClick();
    void ButtSaveLinGraphClick();
    void ButtRefreshClick();
    void ButtSaveCompassClick();
    void ButtClearCompassClick();
    void ButtClearMemoClick();

    // Top level.
    TPaintBox* LinGraph = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QPushButton* ButtClearMemo = nullptr;
    QCheckBox* CbxMemo = nullptr;

    // Communication.
    QGroupBox* GbxCommunication = nullptr;
    QCheckBox* CbxTalk = nullptr;
    QLabel* LblTenDaysAlert = nullptr;
    QLineEdit* TbxOutMessageCount = nullptr;
    QLineEdit* TbxOutMessageLength = nullptr;
    QLineEdit* TbxArduinoIP = nullptr;
    QPushButton* ButtResetArduino = nullptr;
    QLineEdit* TbxOutMessage = nullptr;
    QLineEdit* TbxInMessageCount = nullptr;
    QLineEdit* TbxInMessageLength = nullptr;
    QLineEdit* TbxFirmwareVersion = nullptr;
    QLineEdit* TbxInMessage = nullptr;

    // Parameters.
    QGroupBox* GbxParameters = nullptr;
    QLineEdit* TbxMaxDriveWidth = nullptr;
    QCheckBox* CbxForceMaximumDriveWidth = nullptr;
    QLineEdit* TbxTDrivePosition = nullptr;
    QLineEdit* TbxTMinDriveWidth = nullptr;
    QCheckBox* CbxForceMinimumDriveWidth = nullptr;
    QCheckBox* CbxEnableDrive = nullptr;
    QPushButton* ButtChangeParameters = nullptr;
    QPushButton* ButtSetDefaultParameters = nullptr;
    QPushButton* ButtReSync = nullptr;
    QPushButton* ButtOtherHalf = nullptr;
    QLineEdit* TbxTStartLookForCenter = nullptr;
    QLineEdit* TbxTStartLookForRim_1 = nullptr;
    QLineEdit* TbxTStartLookForRim_2 = nullptr;
    QLineEdit* TbxTMissedCenter = nullptr;
    QLineEdit* TbxTMissedRim_1 = nullptr;
    QLineEdit* TbxTMissedRim_2 = nullptr;
    QCheckBox* CbxPlotRim_1 = nullptr;
    QCheckBox* CbxPlotRim_2 = nullptr;
    QLineEdit* TbxTPassCenter = nullptr;
    QLineEdit* TbxTPassRim_1 = nullptr;
    QLineEdit* TbxTPassRim_2 = nullptr;
    QLineEdit* TbxAdcCenter = nullptr;
    QLineEdit* TbxAdcRim = nullptr;
    QLineEdit* TbxPeakCenter = nullptr;
    QLineEdit* TbxPeakRim_1 = nullptr;
    QLineEdit* TbxPeakRim_2 = nullptr;
    QLineEdit* TbxRimCoilRadius_mm = nullptr;
    QLineEdit* TbxSetPoint_Amplitude_mm = nullptr;
    QLineEdit* TbxAmplitudeFromRim_mm = nullptr;

    // Status.
    QGroupBox* GbxStatus = nullptr;
    QLabel* LblStatusCenterSeen = nullptr;
    QLabel* LblStatusCenterMissed = nullptr;
    QLabel* LblStatusHalfSwing = nullptr;
    QLabel* LblStatusHaveSync = nullptr;
    QLabel* LblStatusSeenRim_1 = nullptr;
    QLabel* LblStatusMissedRim_1 = nullptr;
    QLabel* LblStatusSeenRim_2 = nullptr;
    QLabel* LblStatusMissedRim_2 = nullptr;
    QLabel* LblStatusMaxDriveLevel = nullptr;
    QLabel* LblStatusMinDriveLevel = nullptr;
    QLabel* LblStatusBit10 = nullptr;
    QLabel* LblStatusBit11 = nullptr;
    QLabel* LblStatusDidResetMyself = nullptr;
    QLabel* LblStatusDidReSyncMySelf = nullptr;
    QLabel* LblStatusBit14 = nullptr;
    QLabel* LblStatusGeneralError = nullptr;
    QLineEdit* TbxTemperatureTop = nullptr;
    QPushButton* ButtClearDidResetMyself = nullptr;
    QLineEdit* TbxTemperatureBME = nullptr;
    QLineEdit* TbxHygroBME = nullptr;
    QLineEdit* TbxBaroBME = nullptr;

    // Hall Sensors.
    QGroupBox* GbxHallSensors = nullptr;
    QLineEdit* TbxNorth = nullptr;
    QLineEdit* TbxWest = nullptr;
    QLineEdit* TbxEast = nullptr;
    QLineEdit* TbxSouth = nullptr;
    QLineEdit* TbxPosNS = nullptr;
    QLineEdit* TbxPosEW = nullptr;
    QLineEdit* TbxFarestNS = nullptr;
    QLineEdit* TbxFarestEW = nullptr;
    QLineEdit* TbxAutoZeroNS = nullptr;
    QLineEdit* TbxAutoZeroEW = nullptr;
    QLineEdit* TbxHallZeroAverageFactor = nullptr;
    QCheckBox* CbxAutoZero = nullptr;
    QLineEdit* TbxPrecessionAngle = nullptr;
    QLineEdit* TbxEllipseLongAxis = nullptr;
    QLineEdit* TbxEllipseShortAxis = nullptr;
    QLineEdit* TbxEllipseRatio_Percent = nullptr;
    QCheckBox* CbxCalibrateHallSensors = nullptr;
    QCheckBox* CbxHallOnly = nullptr;
    QCheckBox* CbxLogRaw = nullptr;
    QLineEdit* TbxCompassScale = nullptr;

    // General.
    QGroupBox* GbxGeneral = nullptr;
    QLineEdit* TbxCurrentTime = nullptr;
    QLineEdit* TbxLastCleared = nullptr;
    QLineEdit* TbxComment = nullptr;
    QPushButton* ButtEnterComment = nullptr;
    QLineEdit* TbxLogFileName = nullptr;
    QPushButton* ButtNewFileName = nullptr;

    // Time Display.
    QGroupBox* GbxTimeDisplay = nullptr;
    QCheckBox* CbxShowTdiff = nullptr;
    QCheckBox* CbxShowAC = nullptr;
    QCheckBox* CbxShowARim = nullptr;
    QCheckBox* CbxShowWidthDrive = nullptr;
    QCheckBox* CbxShowPrecessionAngle = nullptr;
    QCheckBox* CbxShowMinorAxis = nullptr;
    QPushButton* ButtSaveLinGraph = nullptr;
    QPushButton* ButtRefresh = nullptr;

    // Compass.
    QGroupBox* GbxCompass = nullptr;
    QCheckBox* CbxPersistence = nullptr;
    QCheckBox* CbxEnlarge = nullptr;
    QCheckBox* CbxAutoSave = nullptr;
    QCheckBox* CbxAutoSaveFast = nullptr;
    QPushButton* ButtSaveCompass = nullptr;
    QPushButton* ButtClearCompass = nullptr;

    // Timers.
    QTimer* TimerSend = nullptr;
    QTimer* TimerBlink = nullptr;
    QTimer* TimerCheckHeap = nullptr;
    QTimer* TimerScreenShot = nullptr;
    QTimer* TimerSixMinutes = nullptr;
    QTimer* TimerTenDays = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildCommunication();
    void BuildParameters();
    void BuildStatus();
    void BuildHallSensors();
    void BuildGeneral();
    void BuildTimeDisplay();
    void BuildCompass();
    void BuildTopLevel();
    void ConnectEvents();
    void CreateTimers();

    QWidget* Control(std::string_view control) const;
    template <class W> W* ControlAs(std::string_view control, const char* kind) const;

    Canvas canvas_;
    std::string exeDir_;
    QHash<QString, QWidget*> controls_;
    // The memo's document always holds one block; this tells "no lines" apart from "one empty line".
    bool memoEmpty_ = false;
};

// The one main window while it exists.
extern TFrmMain* FrmMain;
