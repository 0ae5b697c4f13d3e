#include "support/golden_driver.h"

#include "app/u_main.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

struct GoldenDriver::Window {
    std::unique_ptr<TFrmMain> frm;
};

GoldenDriver::GoldenDriver(const std::filesystem::path& workDir, const std::string& port,
                           HeapStatusRecord (*heap)())
    : w_(std::make_unique<Window>()) {
    w_->frm = std::make_unique<TFrmMain>(workDir.string() + "/", false);
    Console& c = w_->frm->console();
    c.HeapSource = heap;
    c.Link.ArduinoIP = "127.0.0.1";
    c.Link.ArduinoPort = port;
}

GoldenDriver::~GoldenDriver() {
    Close();
}

void GoldenDriver::Close() {
    w_->frm.reset();
}

void GoldenDriver::Tick(Box box, bool checked) {
    TFrmMain& f = *w_->frm;
    QCheckBox* b = nullptr;
    switch (box) {
    case Box::Talk:
        b = f.CbxTalk;
        break;
    case Box::Memo:
        b = f.CbxMemo;
        break;
    case Box::PlotRim_1:
        b = f.CbxPlotRim_1;
        break;
    case Box::PlotRim_2:
        b = f.CbxPlotRim_2;
        break;
    case Box::ForceMaximumDriveWidth:
        b = f.CbxForceMaximumDriveWidth;
        break;
    case Box::ForceMinimumDriveWidth:
        b = f.CbxForceMinimumDriveWidth;
        break;
    case Box::HallOnly:
        b = f.CbxHallOnly;
        break;
    case Box::CalibrateHallSensors:
        b = f.CbxCalibrateHallSensors;
        break;
    case Box::Enlarge:
        b = f.CbxEnlarge;
        break;
    case Box::Persistence:
        b = f.CbxPersistence;
        break;
    case Box::LogRaw:
        b = f.CbxLogRaw;
        break;
    case Box::AutoZero:
        b = f.CbxAutoZero;
        break;
    case Box::EnableDrive:
        b = f.CbxEnableDrive;
        break;
    case Box::AutoSaveFast:
        b = f.CbxAutoSaveFast;
        break;
    }
    b->setChecked(checked);
}

void GoldenDriver::Click(Button button) {
    TFrmMain& f = *w_->frm;
    QPushButton* b = nullptr;
    switch (button) {
    case Button::ReSync:
        b = f.ButtReSync;
        break;
    case Button::OtherHalf:
        b = f.ButtOtherHalf;
        break;
    case Button::ClearDidResetMyself:
        b = f.ButtClearDidResetMyself;
        break;
    case Button::ResetArduino:
        b = f.ButtResetArduino;
        break;
    case Button::SaveLinGraph:
        b = f.ButtSaveLinGraph;
        break;
    case Button::SaveCompass:
        b = f.ButtSaveCompass;
        break;
    case Button::ClearCompass:
        b = f.ButtClearCompass;
        break;
    case Button::NewFileName:
        b = f.ButtNewFileName;
        break;
    case Button::SetDefaultParameters:
        b = f.ButtSetDefaultParameters;
        break;
    }
    b->click();
}

void GoldenDriver::Comment(const std::string& text) {
    w_->frm->TbxComment->setText(QString::fromStdString(text));
    w_->frm->ButtEnterComment->click();
}

void GoldenDriver::SendTimer() {
    w_->frm->Run(&Console::TimerSendTimer);
}

void GoldenDriver::BlinkTimer() {
    w_->frm->Run(&Console::TimerBlinkTimer);
}

void GoldenDriver::SecondTimers() {
    w_->frm->Run(&Console::TimerScreenShotTimer);
    w_->frm->Run(&Console::TimerSixMinutesTimer);
    w_->frm->Run(&Console::TimerTenDaysTimer);
}

void GoldenDriver::HeapTimer() {
    w_->frm->Run(&Console::TimerCheckHeapTimer);
}

bool GoldenDriver::Talking() const {
    const Console& c = w_->frm->console();
    return c.Flags.Talk && c.Link.UDP;
}

uint16_t GoldenDriver::ConsolePort() const {
    const LinkState& Link = w_->frm->console().Link;
    if (!Link.UDP)
        return 0;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(Link.UDP->Handle(), reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

std::vector<std::string> GoldenDriver::MemoLines() const {
    return w_->frm->MemoLines();
}
