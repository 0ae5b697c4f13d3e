/*
 * Drives the real main window from a script: recorded actions become widget operations, and the
 * console's timers run only when the caller asks. The constructor points the link at a local port
 * before any action can start talking. Close destroys the window and the other methods use it
 * unchecked, so it must come last.
 */
#include "support/golden_driver.h"

#include "app/u_main.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>

struct GoldenDriver::Window {
    std::unique_ptr<TFrmMain> frm;

    // A control of another widget type throws at once, with its number, instead of letting the run
    // go on without the action.
    template <class W> W& Get(Ctl c) const {
        W* w = qobject_cast<W*>(frm->Widget(c));
        if (!w)
            throw std::logic_error("golden run: control " + std::to_string(static_cast<int>(c)) +
                                   " is not of the kind the action needs");
        return *w;
    }
};

GoldenDriver::GoldenDriver(const std::filesystem::path& workDir, const std::string& port,
                           HeapStatusRecord (*heap)())
    : w_(std::make_unique<Window>()) {
    w_->frm = std::make_unique<TFrmMain>(workDir.string() + "/", false);
    Console& c = w_->frm->console();
    // Replaces the source of the heap figures, so the caller decides what the console reads.
    c.HeapSource = heap;
    c.Link.ArduinoIP = "127.0.0.1";
    c.Link.ArduinoPort = port;
}

GoldenDriver::~GoldenDriver() {
    Close();
}

// Resetting an empty pointer does nothing, so the destructor may call this again after an explicit
// Close.
void GoldenDriver::Close() {
    w_->frm.reset();
}

void GoldenDriver::Do(const Action& a) {
    switch (a.What) {
    case Action::Kind::Check:
    case Action::Kind::Uncheck:
        // As a user's click would: the handler runs on a change of tick only.
        w_->Get<QAbstractButton>(a.Control).setChecked(a.What == Action::Kind::Check);
        break;
    case Action::Kind::Click:
        w_->Get<QAbstractButton>(a.Control).click();
        break;
    case Action::Kind::Comment:
        // The text must be in the box before the button's click handler runs.
        w_->Get<QLineEdit>(Ctl::TbxComment)
            .setText(QString::fromUtf8(a.Text.data(), qsizetype(a.Text.size())));
        w_->Get<QAbstractButton>(Ctl::ButtEnterComment).click();
        break;
    }
}

void GoldenDriver::SendTimer() {
    w_->frm->Run(&Console::TimerSendTimer);
}

void GoldenDriver::BlinkTimer() {
    w_->frm->Run(&Console::TimerBlinkTimer);
}

void GoldenDriver::SecondTimers() {
    // The three run in this fixed order at each call.
    w_->frm->Run(&Console::TimerScreenShotTimer);
    w_->frm->Run(&Console::TimerSixMinutesTimer);
    w_->frm->Run(&Console::TimerTenDaysTimer);
}

void GoldenDriver::HeapTimer() {
    w_->frm->Run(&Console::TimerCheckHeapTimer);
}

bool GoldenDriver::Talking() const {
    const Console& c = w_->frm->console();
    // Needs both the operator's flag and an open socket.
    return c.Flags.Talk && c.Link.UDP;
}

uint16_t GoldenDriver::ConsolePort() const {
    const LinkState& Link = w_->frm->console().Link;
    // 0 stands for no socket. Otherwise the system is asked which port the socket is bound to, and
    // ntohs turns it from network to host byte order.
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
