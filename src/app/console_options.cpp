// The console's options as rows of the programs' reader, and its help text.
#include "app/console_options.h"

#include "link/controller_address.h"

#include <fmt/format.h>

namespace {

constexpr size_t HelpColumn = 15; // where the options' descriptions start

} // namespace

// The rows write into o when the line is parsed, the controller's through a captured reference, so
// o must outlive them. The HOST[:PORT] text is stored as typed, with no check here, and the
// built-in address in the help comes from a default ControllerAddress, so the two cannot drift
// apart.
std::vector<cli::Option> ConsoleOptionRows(ConsoleOptions& o) {
    return {
        cli::Text(
            "controller", "HOST[:PORT]",
            fmt::format("talk to the controller board at HOST, an IPv4 address or a name looked up once at\n"
                        "start, on UDP port PORT (left out: the built-in port), instead of the built-in\n"
                        "board (built in: {})",
                        ControllerAddress{}.Text()),
            [&o](const std::string& value) { o.Controller = value; }),
        cli::Flag("talk",
                  "tick \"Talk\" as soon as the window is up, as the operator would (logged so): a\n"
                  "console started by the machine after a power cut goes on logging unattended",
                  cli::Set(o.Talk)),
        cli::Flag("help", "show this text and exit", cli::Set(o.Help)).WithShort('h'),
        cli::Flag("version", "print the version and exit", cli::Set(o.Version)),
    };
}

// Needs argc of at least 1, since argv[0] is skipped and kept. Parsing works on copies, so when it
// throws, argc and argv are still unchanged.
ConsoleOptions TakeConsoleOptions(int& argc, char** argv) {
    ConsoleOptions o;
    const std::vector<std::string> left = cli::Parse(
        ConsoleOptionRows(o), std::vector<std::string>(argv + 1, argv + argc), cli::Others::PassOn);
    // What is left comes in argv's order: argv keeps those arguments, in place for the toolkit.
    int kept = 1;
    // The next argument to keep is left[kept - 1]. With "prog --talk -platform offscreen" and the
    // last two left over, i = 2 and 3 match, move to slots 1 and 2, and kept ends at 3. As kept
    // never passes i, no unread argument is overwritten.
    for (int i = 1; i < argc && static_cast<size_t>(kept - 1) < left.size(); ++i)
        if (left[static_cast<size_t>(kept - 1)] == argv[i])
            argv[kept++] = argv[i];
    argc = kept;
    // Keeps the C rule that argv ends in a null pointer; kept is at most the old argc, so the slot
    // exists.
    argv[argc] = nullptr;
    return o;
}

std::string ConsoleUsage() {
    // The rows need somewhere to store, but only their help texts are used here.
    ConsoleOptions unused;
    return "Usage: pendulum-console [--controller HOST[:PORT]] [--talk] [Qt options]\n"
           "\n"
           "The operator's console for a long free pendulum: one window that talks with the controller board "
           "and\n"
           "writes three dated log files into the working folder. Start it from the folder where the logs "
           "are to go.\n"
           "\n" +
           cli::HelpLines(ConsoleOptionRows(unused), HelpColumn) +
           "\n"
           "The Qt toolkit's own options are accepted, for example -platform offscreen to run without a "
           "screen.\n"
           "Exit status 0 when the window is closed, 1 when the console cannot start (no display, another "
           "console\n"
           "in the folder, a lock file that cannot be used), 2 for an argument it does not know or a "
           "controller\n"
           "it cannot use.\n";
}
