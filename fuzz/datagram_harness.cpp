/*
 * Splits a byte string into records and plays them through a console that talks to a loopback peer
 * in the same process. Each record either sets the operator's flags and delivers a datagram, or
 * changes a text box that later datagrams are processed with. One bench lives for the whole
 * process; Start gives each input a new console and view but hands on the socket, so Start must
 * come before the first record.
 */
#include "fuzz/datagram_harness.h"

#include "app/console.h"
#include "app/text_view.h"
#include "support/loopback_peer.h"
#include "util/u_timestrings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

struct Bench {
    Bench() {
        // Log lines go to three files of fixed names (the clock stands still), emptied for each input: the
        // console writes only to regular files.
        SetClockHook([] { return LocalTime{2025, 2, 3, 7, 4, 9, 46}; });
        // mkdtemp writes the folder's final name into this string, which then becomes the working
        // directory, where the console's relative "./" paths end up.
        std::string pattern = (std::filesystem::temp_directory_path() / "pendulum-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        std::filesystem::current_path(pattern);
    }

    // The socket is moved out before the old console is replaced, or it would be destroyed with
    // it. With a socket handed on, StartTalking is left out and Talk is set directly.
    void Start() {
        for (const char* ext : {".log", ".event", ".hall"})
            std::ofstream(std::string("25-02-03_0704") + ext, std::ios::trunc).flush();
        // The socket and its peer stay from one input to the next; everything else starts afresh.
        std::unique_ptr<UdpBlockSocket> socket = c ? std::move(c->Link.UDP) : nullptr;
        view = std::make_unique<TextView>();
        c = std::make_unique<Console>(*view);
        c->FormCreate("./");
        c->Link.ArduinoIP = "127.0.0.1";
        c->Link.ArduinoPort = peer.Port();
        if (socket) {
            c->Link.UDP = std::move(socket);
            c->Flags.Talk = true;
        } else {
            c->StartTalking();
            // The first command tells the peer where the console listens.
            c->SendAndReceiveMessage();
            peer.Receive(-1);
        }
        c->Compass_Init();
        c->Flags.ShowOnMemo = true;
    }

    void Deliver(const uint8_t* bytes, size_t n) {
        peer.Reply(bytes, n);
        c->SendAndReceiveMessage();
        peer.Receive(0);
    }

    LoopbackPeer peer;
    std::unique_ptr<TextView> view;
    std::unique_ptr<Console> c;
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

// Persistence and AutoZeroHallData are inverted, so a zero byte leaves them on. Calibration needs
// both of its bits: 0x4E gives calibration and both rim plots, with Persistence off.
void ApplyControl(OperatorFlags& Flags, uint8_t c) {
    Flags.HallOnly = c & 0x01;
    Flags.Persistence = !(c & 0x02);
    Flags.CalibrateHallSensors = (c & 0x0C) == 0x0C;
    Flags.Enlarge = c & 0x10;
    Flags.AutoZeroHallData = !(c & 0x20);
    Flags.PlotRim_1 = Flags.PlotRim_2 = c & 0x40;
}

} // namespace

void RunDatagramSequence(const uint8_t* data, size_t size) {
    Bench& bench = TheBench();
    bench.Start();
    size_t i = 0;
    int count = 0;
    while (i + 2 <= size && count < 2000) {
        const uint8_t control = data[i];
        // A length beyond the input is cut to what is left: with 5 bytes in all and a first length
        // byte of 200, n is 3 and the loop ends.
        const size_t n = std::min<size_t>(data[i + 1], size - i - 2);
        const uint8_t* payload = data + i + 2;
        i += 2 + n;
        ++count;
        // Text records count towards the limit of 2000 but skip the flags and the timer step
        // below.
        if (control & 0x80) {
            const std::string text(reinterpret_cast<const char*>(payload), n);
            bench.view->SetText((control & 1) ? Ctl::TbxHallZeroAverageFactor : Ctl::TbxCompassScale, text);
            continue;
        }
        ApplyControl(bench.c->Flags, control);
        if (n > 0)
            bench.Deliver(payload, n);
        if (count % 64 == 0) {
            bench.c->Timers.SixMinutesCounter = 359;
            bench.c->TimerSixMinutesTimer();
        }
    }
    LogRawHallData(bench.c->Logging, bench.c->Readings);
}
