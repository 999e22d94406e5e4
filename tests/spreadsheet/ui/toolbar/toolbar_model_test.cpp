/*
 * Checks the toolbar model and the command object behind its buttons. A fixture builds a toolbar
 * with five kinds of item, two listeners and two callbacks, all writing to one shared log, so a
 * click can be compared as a single ordered sequence: command, toggle report, listeners, callback.
 * Other tests build a bare toolbar to follow how groups receive, find and lose items. The last
 * test runs the command alone, to settle when it may execute and when its undo runs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/ui/toolbar/command.h"
#include "spreadsheet/ui/toolbar/toolbar.h"

namespace tablarium::ui::toolbar {
namespace {

// Writes its label before each id so that two listeners on the same toolbar can be told apart. It
// keeps a reference to the log, which must therefore outlive any click.
class Listener : public IToolBarListener {
 public:
  Listener(std::string label, std::vector<std::string>& log)
      : label_(std::move(label)), log_(log) {}
  void onItemClicked(const std::string& id) override { log_.push_back(label_ + ":" + id); }

 private:
  std::string label_;
  std::vector<std::string>& log_;
};

class ToolBarTest : public testing::Test {
 protected:
  ToolBarTest() {
    // Shared by "save" and "bold", so the entry "run" does not say which item was clicked, and
    // disabling the command affects both buttons.
    command =
        std::make_shared<DelegateCommand>("bold", "Bold text", [this] { log.push_back("run"); });
    bar.addButton("save", "Save", command, "save.png", "");
    bar.addToggleButton("bold", "Bold", command, "", "Make bold");
    bar.addDropdown("font", "Font", {"Arial", "Mono"}, "", "");
    bar.addTextInput("find", "abc", 120);
    bar.addComboBox("zoom", {"50%", "100%"}, "100%");
    bar.addListener(std::make_shared<Listener>("first", log));
    bar.addListener(std::make_shared<Listener>("second", log));
    bar.onItemClicked = [this](const std::string& id) { log.push_back("callback:" + id); };
    bar.onToggled = [this](const std::string& id, bool on) {
      log.push_back("toggled:" + id + (on ? "=on" : "=off"));
    };
  }
  // Dereferences the lookup untested, so the id must exist.
  ToolBarItemState state(const char* id) { return bar.findItem(id)->state; }

  ToolBar bar;
  std::shared_ptr<DelegateCommand> command;
  std::vector<std::string> log;
};

TEST_F(ToolBarTest, ClickRunsTheCommandThenTellsListenersThenTheCallback) {
  bar.clickItem("save");
  // Listeners are told in the order they were added.
  EXPECT_EQ(log, (std::vector<std::string>{"run", "first:save", "second:save", "callback:save"}));
  // "save" was added with an empty tooltip and shows its text instead; "bold" was given one and
  // keeps it.
  EXPECT_EQ(bar.findItem("save")->tooltip, "Save");
  EXPECT_EQ(bar.findItem("bold")->tooltip, "Make bold");

  log.clear();
  command->setEnabled(false);  // a command that cannot run is skipped, the click still counts
  bar.clickItem("save");
  bar.clickItem("nothing");
  EXPECT_EQ(log, (std::vector<std::string>{"first:save", "second:save", "callback:save"}));
}

// The toggle report comes after the command and before the listeners. The command runs on both
// clicks, when switching off as well as on.
TEST_F(ToolBarTest, ToggleButtonFlipsOnEachClick) {
  bar.clickItem("bold");
  EXPECT_EQ(state("bold"), ToolBarItemState::Checked);
  bar.clickItem("bold");
  EXPECT_EQ(state("bold"), ToolBarItemState::Normal);
  EXPECT_EQ(log, (std::vector<std::string>{"run", "toggled:bold=on", "first:bold", "second:bold",
                                           "callback:bold", "run", "toggled:bold=off", "first:bold",
                                           "second:bold", "callback:bold"}));
}

TEST_F(ToolBarTest, ItemStates) {
  struct Case {
    const char* id;
    bool enabled;
    bool checked;
    ToolBarItemState expected;
  };
  const Case cases[] = {
      {"bold", true, false, ToolBarItemState::Normal},
      {"bold", true, true, ToolBarItemState::Checked},
      {"bold", false, false, ToolBarItemState::Disabled},
      {"bold", false, true, ToolBarItemState::Checked},   // one state: checked wins
      {"save", false, true, ToolBarItemState::Disabled},  // only toggle buttons check
      {"save", true, true, ToolBarItemState::Normal},
  };
  // The cases run on the same toolbar, so each call must also overwrite the state left by the one
  // before: the third row expects Disabled right after the second left "bold" Checked.
  for (const auto& c : cases) {
    bar.setItemState(c.id, c.enabled, c.checked);
    EXPECT_EQ(state(c.id), c.expected) << c.id << " " << c.enabled << c.checked;
  }
  // Checking a plain button has no effect, matching the table's last two rows.
  bar.setItemChecked("save", true);
  EXPECT_EQ(state("save"), ToolBarItemState::Normal);

  // A disabled item ignores clicks entirely; a checked one (even if asked disabled) takes them.
  bar.setItemEnabled("save", false);
  bar.clickItem("save");
  EXPECT_TRUE(log.empty());
  // Checked wins over disabled, so the request to disable is lost. The click is accepted and
  // switches the button to Normal, not back to Disabled.
  bar.setItemState("bold", false, true);
  bar.clickItem("bold");
  EXPECT_EQ(state("bold"), ToolBarItemState::Normal);
  EXPECT_EQ(log.front(), "run");
}

TEST_F(ToolBarTest, OptionsSelectionAndValues) {
  bar.setSelectedIndex("font", 1);
  EXPECT_EQ(bar.getSelectedIndex("font"), 1);
  // Valid indexes run from 0 to one below the option count. With two options, both 2 and -1 are
  // ignored and the selection stays at 1.
  bar.setSelectedIndex("font", 2);  // equal to the option count
  bar.setSelectedIndex("font", -1);
  EXPECT_EQ(bar.getSelectedIndex("font"), 1);
  // New options clear the selection to -1, even though index 1 would still fit. With three of
  // them, index 2 is now accepted.
  bar.setItemOptions("font", {"A", "B", "C"});
  EXPECT_EQ(bar.getSelectedIndex("font"), -1);
  bar.setSelectedIndex("font", 2);
  EXPECT_EQ(bar.getSelectedIndex("font"), 2);

  bar.setSelectedIndex("zoom", 0);
  EXPECT_EQ(bar.getSelectedIndex("zoom"), 0);
  // A button has no options: both calls are ignored, and its index reads -1, the same answer as
  // for an unknown id.
  bar.setSelectedIndex("save", 0);
  bar.setItemOptions("save", {"x"});
  EXPECT_EQ(bar.getSelectedIndex("save"), -1);
  EXPECT_TRUE(bar.findItem("save")->options.empty());
  EXPECT_EQ(bar.getSelectedIndex("missing"), -1);

  bar.setItemValue("find", "xyz");
  bar.setItemValue("zoom", "50%");
  // Only the text input and the combo box hold a value here. Setting one on a button is ignored,
  // and the dropdown reads as empty although it has a selected option.
  bar.setItemValue("save", "v");
  EXPECT_EQ(bar.getItemValue("find"), "xyz");
  EXPECT_EQ(bar.getItemValue("zoom"), "50%");
  EXPECT_EQ(bar.getItemValue("save"), "");
  EXPECT_EQ(bar.getItemValue("font"), "");
  EXPECT_EQ(bar.findItem("find")->width, 120);

  bar.setItemHotkey("save", input::KeyCode::S, input::KeyModifiers{.ctrl = true});
  EXPECT_EQ(input::keyText(bar.findItem("save")->key, bar.findItem("save")->modifiers), "Ctrl+S");
}

TEST(ToolBarGroups, ItemsGoToTheCurrentGroupAndAreDroppedWithoutOne) {
  ToolBar bar;
  // A new toolbar already has one group, "default", and it is the current one, so items can be
  // added without beginGroup.
  ASSERT_EQ(bar.getGroups().size(), 1u);
  EXPECT_EQ(bar.getGroups()[0].name, "default");

  bar.addButton("a", "A", nullptr, "", "");
  bar.beginGroup("edit");
  bar.addButton("b", "B", nullptr, "", "");
  bar.addSeparator();
  bar.beginGroup("default");  // an existing group is reused, not duplicated
  bar.addButton("c", "C", nullptr, "", "");
  bar.endGroup();
  // With the group ended, this goes to "default", which then holds "a", "c" and this item, while
  // "edit" holds the earlier "b" and the separator. Ids need not be unique.
  bar.addButton("b", "B again", nullptr, "", "");
  ASSERT_EQ(bar.getGroups().size(), 2u);
  EXPECT_EQ(bar.findGroup("default")->items.size(), 3u);
  EXPECT_EQ(bar.findGroup("edit")->items.size(), 2u);
  EXPECT_EQ(bar.findGroup("edit")->items[1].type, ToolBarItemType::Separator);
  EXPECT_EQ(bar.findItem("b")->text, "B again");  // groups in order: "default" first

  bar.setGroupVisible("edit", false);
  EXPECT_FALSE(bar.findGroup("edit")->visible);
  // Removes both items called "b", one from each group; if only the first match went, the lookup
  // would still find the other.
  bar.removeItem("b");
  EXPECT_EQ(bar.findItem("b"), nullptr);

  // Removing the current group leaves none to add to. The next button is dropped silently, and
  // "default" is not created again.
  bar.removeGroup("default");
  bar.addButton("lost", "Lost", nullptr, "", "");
  EXPECT_EQ(bar.findItem("lost"), nullptr);
  EXPECT_EQ(bar.findGroup("default"), nullptr);

  // Clearing brings back an empty "default" group and makes it current, so adding works again
  // after the removal above.
  bar.clear();
  ASSERT_EQ(bar.getGroups().size(), 1u);
  bar.addButton("x", "X", nullptr, "", "");
  EXPECT_EQ(bar.findGroup("default")->items.size(), 1u);
}

// A command that removes its own button while the click is being handled.
TEST(ToolBarGroups, CommandMayRemoveItsOwnItem) {
  ToolBar bar;
  std::vector<std::string> log;
  // The item disappears in the middle of its own click. A toggle button is used because its state
  // changes after the command has run, and the listener must still receive the id "close" once the
  // item is gone.
  auto remove = std::make_shared<DelegateCommand>("close", "", [&] { bar.removeItem("close"); });
  bar.addToggleButton("close", "Close", remove, "", "");
  bar.addListener(std::make_shared<Listener>("l", log));
  bar.clickItem("close");
  EXPECT_EQ(bar.findItem("close"), nullptr);
  EXPECT_EQ(log, std::vector<std::string>{"l:close"});
}

// A command can run when it is enabled and its check, if it has one, returns true. A missing check
// counts as passed: {false, false, true, true} is executable, while {true, false, true, false} is
// not.
TEST(DelegateCommandTest, CheckEnabledFlagAndActions) {
  struct Case {
    bool hasCheck;
    bool checkResult;
    bool enabled;
    bool canExecute;
  };
  const Case cases[] = {
      {false, false, true, true}, {false, false, false, false}, {true, true, true, true},
      {true, false, true, false}, {true, true, false, false},
  };
  for (const auto& c : cases) {
    int runs = 0;
    int undos = 0;
    DelegateCommand cmd(
        "n", "d", [&] { ++runs; }, [&] { ++undos; },
        c.hasCheck ? DelegateCommand::Check([&] { return c.checkResult; })
                   : DelegateCommand::Check());
    cmd.setEnabled(c.enabled);
    EXPECT_EQ(cmd.canExecute(), c.canExecute);
    // Called even when canExecute is false, because execute has to apply that test itself; the run
    // count stays 0 in those cases.
    cmd.execute();
    cmd.undo();
    EXPECT_EQ(runs, c.canExecute ? 1 : 0);
    EXPECT_EQ(undos, 1);  // undo asks for no check
  }
  // Built without actions, so execute and undo have nothing to call and must simply return.
  DelegateCommand bare("name", "description");
  bare.execute();
  bare.undo();
  EXPECT_EQ(bare.getName(), "name");
  EXPECT_EQ(bare.getDescription(), "description");
}

}  // namespace
}  // namespace tablarium::ui::toolbar
