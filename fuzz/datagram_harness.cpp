#include "fuzz/datagram_harness.h"

#include "analysis/u_calc.h"
#include "app/console.h"
#include "app/flags.h"
#include "display/u_lingraph.h"
#include "link/u_messages.h"
#include "logging/u_logging.h"
#include "util/u_timestrings.h"
#include "util/view.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Bench {
    Bench() {
        // Log lines go to /dev/null under fixed names: the clock stands still.
        SetClockHook([] { return LocalTime{2025, 2, 3, 7, 4, 9, 46}; });
        std::string pattern = (std::filesystem::temp_directory_path() / "pendulum-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        std::filesystem::current_path(pattern);
        for (const char* ext : {".log", ".event", ".hall"})
            std::filesystem::create_symlink("/dev/null", std::string("25-02-03_0704") + ext);

        peer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (::bind(peer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            std::abort();
        socklen_t len = sizeof a;
        ::getsockname(peer, reinterpret_cast<sockaddr*>(&a), &len);
        peerPort = ntohs(a.sin_port);
        SetView(&view);
    }

    void Start() {
        // The socket and its peer stay from one input to the next; everything else starts afresh.
        std::unique_ptr<UdpBlockSocket> socket = std::move(Link.UDP);
        ResetProgramState();
        view.MemoClear();
        view.SetText("TbxCompassScale", "250");
        view.SetText("TbxHallZeroAverageFactor", "0.1");
        FormCreate("./");
        Link.ArduinoIP = "127.0.0.1";
        Link.ArduinoPort = std::to_string(peerPort);
        if (socket) {
            Link.UDP = std::move(socket);
            Flags.Talk = true;
        } else {
            StartTalking();
            // The first command tells the peer where the console listens.
            SendAndReceiveMessage();
            socklen_t len = sizeof console;
            char sink[64];
            ::recvfrom(peer, sink, sizeof sink, 0, reinterpret_cast<sockaddr*>(&console), &len);
        }
        Compass_Init();
        Flags.ShowOnMemo = true;
    }

    void Deliver(const uint8_t* bytes, size_t n) {
        ::sendto(peer, bytes, n, 0, reinterpret_cast<const sockaddr*>(&console), sizeof console);
        SendAndReceiveMessage();
        char sink[64];
        ::recv(peer, sink, sizeof sink, MSG_DONTWAIT);
    }

    TextView view;
    int peer = -1;
    uint16_t peerPort = 0;
    sockaddr_in console{};
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

void ApplyControl(uint8_t c) {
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
        const size_t n = std::min<size_t>(data[i + 1], size - i - 2);
        const uint8_t* payload = data + i + 2;
        i += 2 + n;
        ++count;
        if (control & 0x80) {
            const std::string text(reinterpret_cast<const char*>(payload), n);
            bench.view.SetText((control & 1) ? "TbxHallZeroAverageFactor" : "TbxCompassScale", text);
            continue;
        }
        ApplyControl(control);
        if (n > 0)
            bench.Deliver(payload, n);
        if (count % 64 == 0) {
            LinGraph_Update_FP();
            TimerSixMinutesTimer();
        }
    }
    LogRawHallData();
}
