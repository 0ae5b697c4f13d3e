// Hardening inside the console: files opened by the folder's path and never through a planted link,
// the error box, comments kept to one valid line, parameter files named and never quoted.
#include "app/console.h"
#include "app/error_dialog.h"
#include "app/parameters.h"
#include "logging/line_text.h"
#include "support/console_fixture.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Hardening = ConsoleTest;

// Stands for a user other than root, who runs the owner cases; the link test also takes Other + 1
// as a third user, neither us nor the folder's owner.
constexpr uid_t Other = 65534;

// Walks the text character by character: the lead byte gives the length n, and the n - 1 bytes
// after it must have the form 10xxxxxx. It checks this form only, not which character the bytes
// encode. Empty text is valid.
bool ValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is
        // 14, so 3; 0xF0 >> 3 is 30, so 4. A continuation byte such as 0x80 in lead position
        // matches none and gives 0.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Must come before the inner loop: it keeps s[i + k] inside the text when the last
        // character is cut short, and a length of 0 would never move i on.
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// Uses the overload that reports through ec, so a missing file yields `none` and not an exception.
// With none = 0 a missing file and an empty one look the same; callers who need the difference
// must ask separately.
std::uintmax_t SizeOr(const fs::path& p, std::uintmax_t none) {
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    return ec ? none : size;
}

// Links planted at the names of the next set: which are followed and which refused.
TEST_F(Hardening, LinksInASharedFolderAreFollowedOnlyWhenTheFolderOwnerOrWeMadeThem) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give links another owner";
    // In the sticky folders (01777) a link counts if its owner is root, as whom we run, or the
    // folder's owner, and its target must already exist. In our own 0755 folder the link's owner
    // does not matter, and a dangling link has its target created.
    const struct Case {
        const char* what;
        fs::perms folder;
        uid_t folderOwner;
        uid_t linkOwner;
        bool targetExists;
        bool written; // the target gets the set's lines; else an error is reported and nothing made
    } cases[] = {
        {"shared folder, another user's link", fs::perms(01777), 0, Other, true, false},
        {"shared folder, another user's dangling link", fs::perms(01777), 0, Other, false, false},
        {"shared folder, our own link", fs::perms(01777), 0, 0, true, true},
        {"shared folder, our own dangling link", fs::perms(01777), 0, 0, false, false},
        {"another's shared folder, our own link", fs::perms(01777), Other, 0, true, true},
        {"another's shared folder, its owner's link", fs::perms(01777), Other, Other, true, true},
        {"another's shared folder, a third user's link", fs::perms(01777), Other, Other + 1, true, false},
        {"own folder, another user's link", fs::perms(0755), 0, Other, true, true},
        {"own folder, our own link", fs::perms(0755), 0, 0, true, true},
        {"own folder, our own dangling link", fs::perms(0755), 0, 0, false, true},
    };
    fs::create_directory("targets");
    uint16_t minute = 10;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fs::permissions(dir.Path(), k.folder);
        ASSERT_EQ(::chown(dir.Path().c_str(), k.folderOwner, k.folderOwner), 0);
        // A minute of its own gives each case fresh file names, 25-02-03_0710 for the first. The
        // clock must be set before minute++ on the next line, or the planted names would be one
        // minute off. Starting at 10 keeps to_string at two digits.
        clock.Set({2025, 2, 3, 7, minute, 0, 0});
        const std::string base = "25-02-03_07" + std::to_string(minute++);
        std::vector<fs::path> targets;
        for (const char* ext : {".log", ".event", ".hall"}) {
            const fs::path target = dir.Path() / "targets" / (base + ext);
            if (k.targetExists)
                std::ofstream(target).flush();
            fs::create_symlink(target, base + ext);
            // lchown changes the link itself; chown would follow it, giving the target away and
            // failing on the dangling ones.
            ASSERT_EQ(::lchown((base + ext).c_str(), k.linkOwner, k.linkOwner), 0);
            targets.push_back(target);
        }
        errors.Messages.clear();
        Guarded([this] { console.NewLogFileNames(); });
        if (k.written) {
            EXPECT_TRUE(errors.Messages.empty());
            // The targets were planted empty or not at all, so any size above 0 was written by the
            // new set.
            for (const fs::path& t : targets)
                EXPECT_GT(SizeOr(t, 0), 0u) << t;
        } else {
            // Links stand at all three names, yet one message is expected, and it names the .log
            // file: a refused set is reported once, not once per file.
            ASSERT_EQ(errors.Messages.size(), 1u);
            EXPECT_NE(errors.Messages[0].find("Cannot open log file \"" + base + ".log\""), std::string::npos)
                << errors.Messages[0];
            for (const fs::path& t : targets)
                EXPECT_EQ(SizeOr(t, 0), 0u) << t; // no byte written, nothing created
            for (const fs::path& t : targets) {
                // SizeOr gives 0 for an empty file too, so the absence of the target needs its own
                // check; symlink_status does not follow links and would also see a link left
                // there.
                if (!k.targetExists) {
                    EXPECT_FALSE(fs::exists(fs::symlink_status(t))) << t;
                }
            }
        }
    }
    ASSERT_EQ(::chown(dir.Path().c_str(), 0, 0), 0);
    fs::permissions(dir.Path(), fs::perms(0700));
}

// A FIFO or device planted at the next set's name, in any folder, is refused with the error box and no
// wait: an open for writing would block until someone reads. In a shared folder, so is a planted file
// that another user owns or that everyone may write. The alarm ends a console that hangs.
TEST_F(Hardening, SpecialFilesAndOthersFilesAtALogNameAreRefusedWithoutAWait) {
    const bool root = ::geteuid() == 0;
    // Only the .log name is planted here. FIFOs and devices are refused whatever the folder; for a
    // plain file the owner and mode count only in the shared folder, so the same foreign file is
    // refused under 01777 and written under 0755.
    const struct Case {
        const char* what;
        fs::perms folder;
        const char* plant; // "fifo", "device", "file" (another's, or everyone's: mode below)
        uid_t owner;
        fs::perms mode;
        bool written;
    } cases[] = {
        {"a FIFO in our own folder", fs::perms(0755), "fifo", 0, fs::perms(0644), false},
        {"a FIFO in a shared folder", fs::perms(01777), "fifo", 0, fs::perms(0666), false},
        {"a link to a device", fs::perms(0755), "device", 0, fs::perms(0644), false},
        {"another user's file in a shared folder", fs::perms(01777), "file", Other, fs::perms(0644), false},
        {"our file that everyone may write, in a shared folder", fs::perms(01777), "file", 0, fs::perms(0666),
         false},
        {"our own file in a shared folder", fs::perms(01777), "file", 0, fs::perms(0644), true},
        {"another user's file in our own folder", fs::perms(0755), "file", Other, fs::perms(0644), true},
    };
    uint16_t minute = 10;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.owner != 0 && !root)
            continue; // giving a file another owner needs root
        fs::permissions(dir.Path(), k.folder);
        clock.Set({2025, 2, 3, 8, minute, 0, 0});
        const std::string log = "25-02-03_08" + std::to_string(minute++) + ".log";
        if (std::string_view(k.plant) == "fifo") {
            ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
        } else if (std::string_view(k.plant) == "device") {
            fs::create_symlink("/dev/null", log);
        } else {
            std::ofstream(log).flush();
        }
        // Both permissions and chown follow links, so for the device case they would change
        // /dev/null itself, not the planted link.
        if (std::string_view(k.plant) != "device") {
            // Sets the mode explicitly because mkfifo and ofstream create files with the umask
            // taken off: under umask 022 a 0666 would become 0644 and the "everyone may write"
            // case would test nothing.
            fs::permissions(log, k.mode);
            if (k.owner != 0) {
                ASSERT_EQ(::chown(log.c_str(), k.owner, k.owner), 0);
            }
        }
        errors.Messages.clear();
        ::alarm(20);
        Guarded([this] { console.NewLogFileNames(); });
        ::alarm(0);
        if (k.written) {
            EXPECT_TRUE(errors.Messages.empty());
            EXPECT_GT(SizeOr(log, 0), 0u);
        } else {
            ASSERT_EQ(errors.Messages.size(), 1u);
            EXPECT_NE(errors.Messages[0].find("Cannot open log file \"" + log + "\""), std::string::npos)
                << errors.Messages[0];
        }
    }
    fs::permissions(dir.Path(), fs::perms(0700));
}

// The console writes by the working folder's path: a folder removed and made again is written to.
TEST_F(Hardening, AWorkingFolderMadeAgainGetsTheNextSet) {
    const struct Case {
        const char* what;
        bool madeAgain;
    } cases[] = {{"removed and made again", true}, {"removed", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const fs::path work = dir.Path() / "work";
        fs::create_directory(work);
        fs::current_path(work);
        console.NewLogFileNames();
        // The process still stands in the removed folder. Making a folder of the same name does
        // not bring it back: relative opens would keep failing, so only a path from the root
        // reaches the new one.
        fs::remove_all(work);
        if (k.madeAgain)
            fs::create_directory(work);
        errors.Messages.clear();
        // One minute on, the set gets a new name, as names carry the time to the minute.
        clock.Advance(60'000);
        Guarded([this] { console.NewLogFileNames(); });
        if (k.madeAgain) {
            EXPECT_TRUE(errors.Messages.empty());
            // Read through `work`, since a bare file name would still be looked up in the removed
            // folder.
            EXPECT_EQ(ReadLines(work / Logging.EventLogFileName).size(), 14u);
            EXPECT_EQ(ReadLines(work / Logging.LogFileName).size(), 2u);
        } else {
            EXPECT_EQ(errors.Messages.size(), 1u);
        }
        // Back to a folder that exists before the next round, which builds `work` anew.
        fs::current_path(dir.Path());
        fs::remove_all(work);
    }
}

// Accepting the box must also reset the count: the second case reports two errors after the first
// case's one and still shows "1 earlier", not 2.
TEST(ErrorBox, ShowsTheLatestErrorAndCountsTheEarlierOnes) {
    const struct Case {
        std::vector<std::string> reports;
        const char* shown;
    } cases[] = {
        {{"one"}, "one"},
        {{"one", "two"}, "two\n\n(after 1 earlier error)"},
        {{"one", "two", "Cannot write x.log"}, "Cannot write x.log\n\n(after 2 earlier errors)"},
    };
    // Keeps the reporter that was in place, to be put back at the end, so that the dialog does not
    // stay installed for later tests.
    const ErrorReporter previous = SetErrorReporter({});
    InstallErrorDialog(nullptr);
    for (const Case& k : cases) {
        for (const std::string& r : k.reports)
            ReportError(r);
        EXPECT_EQ(ErrorDialogText().toStdString(), k.shown);
        // ASSERT and not EXPECT, because the pointer is used two lines below.
        ASSERT_NE(ErrorDialog(), nullptr);
        QApplication::processEvents();
        ErrorDialog()->accept();
        QApplication::processEvents();
        EXPECT_EQ(ErrorDialog(), nullptr);
    }
    SetErrorReporter(previous);
}

// Each line break or control character becomes one blank, so "\r\n" leaves two. The limit counts
// bytes and drops a character whole: 252 + 4 bytes make 256 and lose the last character, 251 + 4
// make 255 and keep it.
TEST_F(Hardening, CommentsBecomeOneLineOfValidText) {
    const std::string e = "\xC3\xA9"; // é, two bytes
    const struct Case {
        std::string typed;
        std::string logged;
    } cases[] = {
        {"a\xC2\x85z", "a z"},
        {"a\xE2\x80\xA8z\xE2\x80\xA9", "a z "},
        {"tab\there\r\n", "tab here  "},
        {e + " \xE2\x82\xAC ok", e + " \xE2\x82\xAC ok"},
        // 253 bytes, then a character that would end past the 255th byte
        {std::string(253, 'x') + "\xE2\x82\xAC", std::string(253, 'x')},
        {std::string(254, 'x') + e, std::string(254, 'x')},
        {std::string(255, 'x') + e, std::string(255, 'x')},
        {std::string(252, 'x') + "\xF0\x9F\x94\x94", std::string(252, 'x')},
        {std::string(251, 'x') + "\xF0\x9F\x94\x94", std::string(251, 'x') + "\xF0\x9F\x94\x94"},
    };
    for (const Case& k : cases) {
        view.SetText(Ctl::TbxComment, k.typed);
        console.ButtEnterCommentClick();
        const std::string event = EventLog().back().substr(23);
        const std::string data = DataLog().back().substr(21);
        EXPECT_EQ(event, k.logged);
        // The "** " mark takes 3 of the data log's 255 bytes, so its line can be cut further than
        // the event's: 251 x's and a 4-byte character fit the event log, but with the mark they
        // make 258, and the data line ends after the x's.
        EXPECT_EQ(data, CutAtCharacter("** " + k.logged, 255));
        EXPECT_TRUE(ValidUtf8(event));
        EXPECT_TRUE(ValidUtf8(data));
        EXPECT_LE(data.size(), 255u);
    }
}

// A cut inside a character moves back to that character's start: "a" and a 3-byte character with
// max 3 would end on the third of 4 bytes, so only "a" stays.
TEST(LineText, CutsBeforeACharacterThatWouldNotFit) {
    const struct Case {
        std::string text;
        size_t max;
        std::string cut;
    } cases[] = {
        {"abc", 2, "ab"},
        {"a\xC3\xA9", 2, "a"},
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"a\xE2\x82\xAC", 2, "a"},
        {"a\xE2\x82\xAC", 3, "a"},
        {"a\xF0\x9F\x94\x94", 4, "a"},
        {"a\xF0\x9F\x94\x94z", 5, "a\xF0\x9F\x94\x94"},
        {"ab\x80\x80\x80\x80", 4, "ab\x80\x80"}, // no UTF-8: cut where the limit says
    };
    for (const Case& k : cases)
        EXPECT_EQ(CutAtCharacter(k.text, k.max), k.cut) << k.text << " " << k.max;
}

TEST_F(Hardening, ADamagedParameterFileIsNamedButNeverQuoted) {
    const std::string secret = "S3CRET";
    const std::string good = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";
    // The bad value stands in different places: on the first line, behind a digit that begins like
    // a number, as a plain number that is refused, behind a minus sign, and on an unfinished
    // fourth line (the first 6 bytes of `good` are "1\n2\n3\n").
    const std::string cases[] = {
        secret + "\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
        "1\n2\n3\n4\n5\n6\n9" + secret + "\n8\n9\n10\n11\n",
        "1\n2\n3\n4\n5\n6\n987654321\n8\n9\n10\n11\n",
        "1\n2\n-" + secret + "\n",
        good.substr(0, 6) + secret,
    };
    console.ParameterFileName = (dir.Path() / "Parameters.txt").string();
    for (const std::string& text : cases) {
        // The temporary stream closes at the end of this statement, so the whole text is in the
        // file before it is read.
        std::ofstream(console.ParameterFileName, std::ios::trunc) << text;
        try {
            console.ReadParametersFromFile();
            ADD_FAILURE() << "no error for " << text;
        } catch (const ConsoleError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(console.ParameterFileName), std::string::npos) << message;
            EXPECT_EQ(message.find(secret), std::string::npos) << message;
            // Covers the case whose refused value is 987654321 and holds no secret text.
            EXPECT_EQ(message.find("987"), std::string::npos) << message;
        }
    }
}

// Sets an environment variable for the scope, or unsets it; restores it afterwards.
class EnvVar {
public:
    // An empty optional unsets the variable, while "" sets it to an empty value. The old value is
    // copied before the change, as the pointer from getenv may not survive setenv.
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* name_;
    // Empty if the variable was not set before, so the destructor unsets it again rather than
    // leaving it set to "".
    std::optional<std::string> old_;
};

TEST_F(Hardening, TheUsersParameterFileLivesInTheConfigurationFolder) {
    const std::string home = (dir.Path() / "home").string();
    const std::string config = (dir.Path() / "config").string();
    // Only an absolute XDG_CONFIG_HOME is used; unset, empty and relative values all fall back to
    // .config under HOME.
    const struct Case {
        std::optional<std::string> xdg;
        std::string file;
    } cases[] = {
        {config, config + "/pendulum-console/Parameters.txt"},
        {std::nullopt, home + "/.config/pendulum-console/Parameters.txt"},
        {"", home + "/.config/pendulum-console/Parameters.txt"},
        {"relative/config", home + "/.config/pendulum-console/Parameters.txt"},
    };
    const EnvVar homeVar("HOME", home);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        const EnvVar xdgVar("XDG_CONFIG_HOME", k.xdg);
        EXPECT_EQ(UserParameterFile(), k.file);
        // Its folders are made when the file is first written, and it is read back from there.
        console.ParameterFileName = UserParameterFile();
        console.ButtSetDefaultParametersClick();
        EXPECT_EQ(ReadLines(k.file).size(), 11u);
        // Values other than the defaults, so that the comparison below can hold only if the file
        // was really read.
        Params = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        console.ReadParametersFromFile();
        EXPECT_EQ(Params, PendulumParameters{});
        EXPECT_EQ(Logging.ParameterFile, k.file);
        // Three cases share the same home path; without this the folders left by one would hide
        // that the next fails to make them.
        fs::remove_all(dir.Path() / "home");
        fs::remove_all(dir.Path() / "config");
    }
}

} // namespace
