// A controller named on the command line: the value's parsing, and the window that shows it, talks to
// it and names it in its event log, where the log's readers take it for what it is.
#include "app/console.h"
#include "app/console_options.h"
#include "app/u_main.h"
#include "event_facts.h"
#include "link/controller_address.h"
#include "link/datagrams.h"
#include "support/loopback_peer.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(ControllerAddress, TakesAnAddressOrANameWithOrWithoutAPortAndNamesABadValue) {
    const std::string builtIn = std::to_string(BuiltInControllerPort);
    const struct Case {
        std::string value;
        std::string ip;   // empty: refused
        std::string port; // or what the refusal says
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", builtIn},
        {"127.0.0.1:9000", "127.0.0.1", "9000"},
        {"localhost", "127.0.0.1", builtIn},
        {"localhost:65535", "127.0.0.1", "65535"},
        {"", "", "no host"},
        {":9000", "", "no host"},
        {"127.0.0.1:", "", "the port must be a number 1..65535"},
        {"127.0.0.1:0", "", "the port must be a number 1..65535"},
        {"127.0.0.1:65536", "", "the port must be a number 1..65535"},
        {"127.0.0.1:-1", "", "the port must be a number 1..65535"},
        {"localhost:http", "", "the port must be a number 1..65535"},
        {"127.0.0.1:80:81", "", "the port must be a number 1..65535"},
        // An empty label cannot go into a query: the resolver refuses it without asking the network.
        {"local..host:9000", "", "local..host does not resolve to an IPv4 address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        try {
            const ControllerAddress got = ParseControllerAddress(c.value);
            EXPECT_EQ(got.IP, c.ip);
            EXPECT_EQ(got.Port, c.port);
            EXPECT_EQ(got.Text(), c.ip + ":" + c.port);
        } catch (const std::invalid_argument& e) {
            const std::string message = e.what();
            EXPECT_EQ(c.ip, "") << message;
            EXPECT_TRUE(message.starts_with("\"" + c.value + "\": ")) << message;
            EXPECT_NE(message.find(c.port), std::string::npos) << message;
        }
    }
}

// The console's options come out of the command line; the toolkit's stay for it, in order.
TEST(ConsoleOptions, TakesItsOwnAndLeavesTheRestForTheToolkit) {
    const struct Case {
        std::vector<std::string> args;
        std::vector<std::string> left;
        std::optional<std::string> controller;
        bool help;
    } cases[] = {
        {{}, {}, std::nullopt, false},
        {{"--controller", "127.0.0.1:9000"}, {}, "127.0.0.1:9000", false},
        {{"-platform", "offscreen", "--controller=a", "-reverse", "--controller", "b"},
         {"-platform", "offscreen", "-reverse"},
         "b",
         false},
        {{"-h", "--bogus"}, {"--bogus"}, std::nullopt, true},
        {{"--", "--help"}, {"--", "--help"}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "" : c.args.front());
        std::vector<std::string> store = c.args;
        store.insert(store.begin(), "pendulum-console");
        std::vector<char*> argv;
        for (std::string& a : store)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(store.size());
        const ConsoleOptions o = TakeConsoleOptions(argc, argv.data());
        EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.begin() + argc), c.left);
        EXPECT_EQ(argv[static_cast<size_t>(argc)], nullptr);
        EXPECT_EQ(o.Controller, c.controller);
        EXPECT_EQ(o.Help, c.help);
    }
    int argc = 2;
    char name[] = "pendulum-console", option[] = "--controller";
    char* argv[] = {name, option, nullptr};
    EXPECT_THROW(TakeConsoleOptions(argc, argv), cli::UsageError);
}

// The event log's messages without their stamps.
std::vector<std::string> Messages(const std::string& file) {
    std::vector<std::string> messages;
    for (const std::string& line : ReadLines(file))
        messages.push_back(line.substr(23));
    return messages;
}

TEST(ControllerWindow, ANamedControllerIsShownTalkedToAndNamedInTheEventLogOnlyThen) {
    FixedClock clock;
    // Another loopback address than the built-in one: the address follows, not only the port.
    LoopbackPeer board("127.0.0.2");
    const ControllerAddress named = ParseControllerAddress("127.0.0.2:" + board.Port());

    std::vector<std::string> builtInOpening;
    {
        TempWorkDir dir;
        TFrmMain window(dir.Path().string() + "/", false);
        EXPECT_EQ(window.TbxArduinoIP->text().toStdString(), BuiltInControllerIP);
        builtInOpening = Messages(window.console().Logging.EventLogFileName);
    }
    TempWorkDir dir;
    TFrmMain window(dir.Path().string() + "/", false, named);
    EXPECT_EQ(window.TbxArduinoIP->text().toStdString(), "127.0.0.2");
    // The opening block names it last, and nothing else changes.
    std::vector<std::string> opening = builtInOpening;
    opening.insert(opening.end() - 1, "Controller: 127.0.0.2:" + board.Port());
    EXPECT_EQ(Messages(window.console().Logging.EventLogFileName), opening);

    Report r;
    r.FirmwareVersionNumber = 240;
    const ReportDatagram report = EncodeReport(r);
    window.CbxTalk->setChecked(true);
    for (int i = 0; i < 3; ++i) {
        window.Run(&Console::TimerSendTimer);
        const auto command = board.Receive();
        ASSERT_TRUE(command.has_value());
        EXPECT_EQ(command->size(), static_cast<size_t>(OutMessageSize));
        board.Reply(report.data(), report.size());
    }
    window.Run(&Console::TimerSendTimer);
    EXPECT_EQ(window.console().Link.InCount, 3);

    // The log's readers take the line as part of the set's opening settings, not as the operator's.
    run::EventParser parser;
    std::vector<run::EventFact> facts;
    for (const std::string& line : ReadLines(window.console().Logging.EventLogFileName))
        parser.Line(line, facts);
    ASSERT_GE(facts.size(), 3u);
    EXPECT_EQ(facts[0].Kind, run::FactKind::NewSet);
    EXPECT_EQ(facts[1].Kind, run::FactKind::Parameters);
    EXPECT_TRUE(facts[1].Opening);
    EXPECT_EQ(facts[1].Values.size(), 11u);
    EXPECT_EQ(facts[2].Kind, run::FactKind::TalkOn);
    for (const run::EventFact& f : facts)
        EXPECT_NE(f.Kind, run::FactKind::Comment) << f.Line;
}

} // namespace
