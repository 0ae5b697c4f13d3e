// The real console at start-up: its command line, a missing display, the one-console lock failing
// closed, and where an installed console keeps its parameter file.
#include "app/instance_lock.h"
#include "link/controller_address.h"
#include "support/test_support.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the built console as a separate process and judges it from outside, by its exit status, its
// output and the files in its folder. RunConsole starts it with a chosen environment, folder and
// user, then either waits for it to end or stops it once a condition holds. Environment supplies
// the variables without the display and home settings of the machine running the tests, so a case
// gets only those it names. Refused starts must end by themselves, while the parameter file cases
// stop the console as soon as its start-up block is in the event log.
constexpr uid_t Nobody = 65534;

struct Started {
    // Stays empty when a signal ended the process, including the signals RunConsole sends itself.
    std::optional<int> status; // the exit status, when it ended by itself
    std::string out;
    std::string err;
};

// Runs a console in folder with exactly the environment env, as user uid when given. It is left to
// end by itself within the time, unless until() says what was awaited has happened; then it is ended.
Started RunConsole(const fs::path& exe, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, const fs::path& folder,
                   std::optional<uid_t> uid = std::nullopt, const std::function<bool()>& until = {}) {
    // The output files lie beside the folder, as in case3.out for case3, so they do not mix with
    // what the console leaves inside it.
    const fs::path out = folder.parent_path() / (folder.filename().string() + ".out");
    const fs::path err = folder.parent_path() / (folder.filename().string() + ".err");
    // argv and envp hold pointers into these strings, so the stores are complete before the first
    // pointer is taken and are not changed afterwards. execve needs the null pointer at the end of
    // both lists.
    std::vector<std::string> argStore{exe.string()};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = env;
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened before the user changes, because the other user may have no right to create files
        // here.
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child leaves by _exit, so it does not flush output buffers copied from the test
        // process. Codes 127, 126 and 125 tell a failed set-up, a failed change of user and a
        // failed exec apart.
        if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(folder.c_str()) != 0)
            ::_exit(127);
        // The order is fixed: once setuid has given up root, the groups can no longer be changed.
        if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0))
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(125);
    }
    Started result;
    // 2000 rounds of 10 ms give the console about 20 seconds.
    for (int i = 0; i < 2000; ++i) {
        int status = 0;
        // With WNOHANG the call returns 0 while the process still runs. It comes before until(),
        // so a console that has already ended is not sent a signal.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            if (WIFEXITED(status))
                result.status = WEXITSTATUS(status);
            break;
        }
        if (until && until()) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The last round kills and reaps the process, so a hanging console leaves the status empty
        // and does not block the test run.
        if (i == 1999) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Read only after the process is gone, when its output is complete.
    result.out = ReadAll(out);
    result.err = ReadAll(err);
    return result;
}

// The test's own environment without any display, plus extra.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env = extra;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        // XDG_ has no equals sign, so it drops the whole family of variables. QT_QPA_PLATFORM goes
        // too, which leaves a case without a display unless it asks for offscreen itself.
        if (!v.starts_with("DISPLAY=") && !v.starts_with("WAYLAND_DISPLAY=") &&
            !v.starts_with("QT_QPA_PLATFORM=") && !v.starts_with("HOME=") && !v.starts_with("XDG_"))
            env.push_back(v);
    }
    return env;
}

// Looks at the folder itself and not into subfolders.
bool AnyLog(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".log" || e.path().extension() == ".event")
            return true;
    return false;
}

TEST(StartUp, RefusedStartsSayWhyAndWriteNoLog) {
    TempWorkDir dir;
    const std::string offscreen = "QT_QPA_PLATFORM=offscreen";
    // Empty braces mean no arguments, no added variables, no preparation or no change of user. The
    // says text may be any part of the output.
    const struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::function<void(const fs::path&)> prepare;
        std::optional<uid_t> uid;
        int status;
        std::string says;
    } cases[] = {
        {"help, without a display, names the built-in controller",
         {"--help"},
         {},
         {},
         {},
         0,
         "(built in: " + ControllerAddress{}.Text() + ")"},
        {"version, without a display", {"--version"}, {}, {}, {}, 0, "pendulum-console 1.0 (v 2024-08-08)"},
        {"an argument of no one's", {"--bogus"}, {offscreen}, {}, {}, 2, "unknown argument \"--bogus\""},
        {"a controller's port out of range, before the display is looked for",
         {"--controller", "127.0.0.1:65536"},
         {},
         {},
         {},
         2,
         "pendulum-console: --controller \"127.0.0.1:65536\": the port must be a number 1..65535"},
        {"a controller without a host",
         {"--controller=:9000"},
         {offscreen},
         {},
         {},
         2,
         "--controller \":9000\": no host"},
        {"a controller without a value",
         {"--controller"},
         {offscreen},
         {},
         {},
         2,
         "--controller needs a value"},
        {"a controller is taken before the toolkit's check, and a folder at the lock's name",
         {"--controller=localhost:9", "-reverse"},
         {offscreen},
         [](const fs::path& f) { fs::create_directory(f / InstanceLock::FileName); },
         {},
         1,
         "Is a directory"},
        {"a toolkit option is taken, and a folder at the lock's name",
         {"-reverse"},
         {offscreen},
         [](const fs::path& f) { fs::create_directory(f / InstanceLock::FileName); },
         {},
         1,
         "Is a directory"},
        {"no display", {}, {}, {}, {}, 1, "no display"},
        {"a folder at the lock's name",
         {},
         {offscreen},
         [](const fs::path& f) { fs::create_directory(f / InstanceLock::FileName); },
         {},
         1,
         "Is a directory"},
        {"a link at the lock's name",
         {},
         {offscreen},
         [](const fs::path& f) { fs::create_symlink(f / "elsewhere", f / InstanceLock::FileName); },
         {},
         1,
         "symbolic link"},
        {"another user's lock file that cannot be read",
         {},
         {offscreen, "HOME=/nonexistent", "XDG_RUNTIME_DIR=/nonexistent"},
         [](const fs::path& f) {
             // The folder is open to everyone, so the refusal can only come from the mode of the
             // lock file, which is removed below.
             fs::permissions(f, fs::perms(0777));
             std::ofstream(f / InstanceLock::FileName).flush();
             fs::permissions(f / InstanceLock::FileName, fs::perms::none);
         },
         Nobody,
         1,
         "Permission denied"},
    };
    // Another user needs search permission here to reach a case folder by its path.
    fs::permissions(dir.Path(), fs::perms(0755));
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Skips this row alone, so the others still run without root.
        if (k.uid && ::geteuid() != 0) {
            std::cout << "skipped (needs root): " << k.what << "\n";
            continue;
        }
        const fs::path folder = dir.Path() / ("case" + std::to_string(n++));
        fs::create_directory(folder);
        if (k.prepare)
            k.prepare(folder);
        const Started s = RunConsole(PENDULUM_CONSOLE_PATH, k.args, Environment(k.env), folder, k.uid);
        // Stops here if the console was killed or ran out of time, since the next line reads the
        // status.
        ASSERT_TRUE(s.status.has_value()) << s.err;
        EXPECT_EQ(*s.status, k.status) << s.err;
        // Both streams are searched together, so a row need not say which one carries its text.
        EXPECT_NE((s.out + s.err).find(k.says), std::string::npos) << s.out << s.err;
        EXPECT_FALSE(AnyLog(folder));
        // The link row points at this name; a console that followed the link when making its lock
        // would have created it.
        EXPECT_FALSE(fs::exists(folder / "elsewhere"));
    }
}

TEST(StartUp, ASecondConsoleNamesTheFoldersFullPath) {
    TempWorkDir dir;
    // The test process itself holds the lock, and the object has to live until the second console
    // has given up.
    const InstanceLock running(dir.Path().string());
    ASSERT_TRUE(running.Held());
    const Started s =
        RunConsole(PENDULUM_CONSOLE_PATH, {}, Environment({"QT_QPA_PLATFORM=offscreen"}), dir.Path());
    ASSERT_TRUE(s.status.has_value());
    EXPECT_EQ(*s.status, 1);
    EXPECT_NE(s.err.find("already running in the folder \"" + dir.Path().string() + "\""), std::string::npos)
        << s.err;
}

// An installed console (in a folder its user cannot write) keeps its parameters in the user's
// configuration folder; beside the executable stays the rule wherever that works.
TEST(StartUp, AnInstalledConsoleKeepsItsParametersInTheUsersConfigurationFolder) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the console as another user";
    TempWorkDir dir;
    fs::permissions(dir.Path(), fs::perms(0755));
    // The first values differ, 11001 here and 1 in the user's file, so the first line of the
    // logged block shows which file was read.
    const std::string beside = "11001\n12002\n3003\n4004\n5005\n6006\n7\n208\n909\n110\n211\n";
    const std::string own = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";
    // The file beside the executable is used when the user can write that file or its folder.
    // Otherwise the user's own file is used and named. If it does not exist yet, the values still
    // come from beside the executable, but the block already names the user's file.
    const struct Case {
        const char* what;
        bool folderWritable;
        bool besideWritable;    // a file beside the executable that the user can write
        bool besideReadOnly;    // an administrator's file beside it
        bool xdg;               // XDG_CONFIG_HOME set, else ~/.config
        bool ownFile;           // the user has a file in the configuration folder
        const char* firstValue; // of the parameter block
        bool named;             // the block names the user's file
    } cases[] = {
        {"installed, XDG_CONFIG_HOME", false, false, false, true, true, "     1", true},
        {"installed, ~/.config", false, false, false, false, true, "     1", true},
        {"installed, no file of the user's yet", false, false, true, true, false, " 11001", true},
        {"writable folder", true, false, false, true, true, " 11001", false},
        {"writable file beside", false, true, false, true, true, " 11001", false},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const fs::path root = dir.Path() / ("case" + std::to_string(n++));
        const fs::path bin = root / "bin";
        const fs::path home = root / "home";
        const fs::path work = root / "work";
        for (const fs::path& p : {root, bin, home, work})
            fs::create_directory(p);
        // Only home and work go to the user. root and bin stay with root, which makes the folder
        // of the executable unwritable by default.
        for (const fs::path& p : {home, work})
            ASSERT_EQ(::chown(p.c_str(), Nobody, Nobody), 0);
        // A copy is started, so that the folder beside the executable is one this test controls.
        fs::copy_file(PENDULUM_CONSOLE_PATH, bin / "pendulum-console");
        if (k.folderWritable) {
            ASSERT_EQ(::chown(bin.c_str(), Nobody, Nobody), 0);
        }
        // In the writable folder row the file itself stays root's, so the folder's owner alone
        // decides.
        if (k.besideWritable || k.besideReadOnly || k.folderWritable)
            std::ofstream(bin / "Parameters.txt") << beside;
        if (k.besideWritable) {
            ASSERT_EQ(::chown((bin / "Parameters.txt").c_str(), Nobody, Nobody), 0);
        }
        const fs::path config = k.xdg ? home / "config" : home / ".config";
        const fs::path ownPath = config / "pendulum-console" / "Parameters.txt";
        if (k.ownFile) {
            fs::create_directories(ownPath.parent_path());
            std::ofstream(ownPath) << own;
        }
        // Cache and runtime folders lie under the user's own home, where the console can write.
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(),
                                        "XDG_CACHE_HOME=" + (home / "cache").string(),
                                        "XDG_RUNTIME_DIR=" + home.string()};
        if (k.xdg)
            env.push_back("XDG_CONFIG_HOME=" + config.string());

        std::vector<std::string> events;
        // Called about every 10 ms. It keeps its last reading in events, which the checks use
        // after the console is stopped; the closing row of stars shows that the block is complete.
        const Started s = RunConsole(bin / "pendulum-console", {}, Environment(env), work, Nobody, [&] {
            for (const auto& e : fs::directory_iterator(work))
                if (e.path().extension() == ".event")
                    events = ReadLines(e.path());
            return !events.empty() && events.back().ends_with("****************************************");
        });
        // Guards the indexes below, events[2] and size() - 2, when the console ended early or
        // wrote too little.
        ASSERT_GE(events.size(), 3u) << s.err;
        // The expected value is padded to six characters, so 11001 cannot pass for a 1.
        EXPECT_TRUE(events[2].ends_with(std::string("TStartLookCenter:      ") + k.firstValue)) << events[2];
        const std::string named = "Parameter file: " + ownPath.string();
        // The name of the user's file adds one line to the usual 14, directly before the closing
        // stars.
        EXPECT_EQ(events.size(), k.named ? 15u : 14u);
        EXPECT_EQ(events[events.size() - 2].ends_with(named), k.named) << events[events.size() - 2];
    }
}

} // namespace
