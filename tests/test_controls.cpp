// The control catalogue as tables: every control has one look, parents come before their children,
// handlers sit on controls that can run them, and the caption and timer tables are whole. No window.
#include "app/console.h"
#include "app/controls.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>

namespace {

std::vector<Ctl> AllControls() {
    std::vector<Ctl> all;
    for (size_t i = 0; i < ControlCount; ++i)
        all.push_back(static_cast<Ctl>(i));
    return all;
}

TEST(ControlsTest, EveryControlHasExactlyOneLookRow) {
    std::map<Ctl, int> rows;
    for (const ControlLook& look : ControlLooks())
        ++rows[look.Id];
    EXPECT_EQ(ControlLooks().size(), ControlCount);
    for (Ctl c : AllControls()) {
        EXPECT_EQ(rows[c], 1) << c;
        EXPECT_EQ(Look(c).Id, c) << c;
    }
    EXPECT_EQ(rows.count(Ctl::Window), 0u) << "the window is no control and has no look row";
}

TEST(ControlsTest, IdentityRowsStandInTheOrderOfTheirIdentifiersUnderUniqueNames) {
    std::set<std::string_view> names;
    for (Ctl c : AllControls()) {
        EXPECT_EQ(Info(c).Id, c);
        EXPECT_FALSE(Info(c).Name.empty()) << static_cast<int>(c);
        EXPECT_TRUE(names.insert(Info(c).Name).second) << c;
    }
}

// The builder makes the controls in table order: a parent must be made before its children.
TEST(ControlsTest, ParentsAreTheWindowOrEarlierGroups) {
    for (Ctl c : AllControls()) {
        const Ctl parent = Info(c).Parent;
        if (parent == Ctl::Window)
            continue;
        EXPECT_LT(parent, c) << c;
        EXPECT_EQ(Info(parent).Kind, ControlKind::Group) << c << " under " << parent;
    }
}

// A handler is wired to a check box's tick or a button's click; anywhere else it would never run.
TEST(ControlsTest, HandlersOnlyOnCheckBoxesAndButtons) {
    for (Ctl c : AllControls()) {
        const ControlKind kind = Info(c).Kind;
        if (kind != ControlKind::Check && kind != ControlKind::Button) {
            EXPECT_EQ(Info(c).Handler, nullptr) << c;
        }
        if (kind == ControlKind::Button) {
            EXPECT_NE(Info(c).Handler, nullptr) << c;
        }
    }
}

TEST(ControlsTest, LooksAreSizedAndTicksOnlyOnCheckBoxes) {
    for (Ctl c : AllControls()) {
        const ControlLook& look = Look(c);
        EXPECT_GT(look.Box.Width, 0) << c;
        EXPECT_GT(look.Box.Height, 0) << c;
        EXPECT_GE(look.Box.Left, 0) << c;
        EXPECT_GE(look.Box.Top, 0) << c;
        if (look.Checked) {
            EXPECT_EQ(Info(c).Kind, ControlKind::Check) << c;
        }
    }
}

TEST(ControlsTest, CaptionsStandOnTheWindowOrAGroup) {
    EXPECT_FALSE(Captions().empty());
    for (const CaptionInfo& caption : Captions()) {
        EXPECT_FALSE(caption.Text.empty());
        if (caption.Parent != Ctl::Window) {
            EXPECT_EQ(Info(caption.Parent).Kind, ControlKind::Group) << caption.Text;
        }
    }
}

TEST(ControlsTest, TimersAreWholeAndNamedOnce) {
    std::set<std::string_view> names;
    EXPECT_EQ(Timers().size(), TimerCount);
    for (const TimerInfo& timer : Timers()) {
        EXPECT_TRUE(names.insert(timer.Name).second) << timer.Name;
        EXPECT_GT(timer.Interval, 0) << timer.Name;
        EXPECT_NE(timer.Handler, nullptr) << timer.Name;
    }
}

} // namespace
