/*
 * Checks the menu model without drawing anything: how a hotkey is written as text, what a click on
 * a menu item does, and how a controller keeps menus and key bindings. The item tests share a
 * fixture with one menu and one string log; commands and callbacks append to that log, so
 * comparing it with an expected vector proves both what happened and in which order. Callbacks
 * have to be installed before the clicks they should record. The controller tests build their own
 * controller and look at return values, a counter and menu identity instead.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/ui/menu/hotkey.h"
#include "spreadsheet/ui/menu/menu.h"
#include "spreadsheet/ui/menu/menu_controller.h"
#include "spreadsheet/ui/toolbar/command.h"

namespace tablarium::ui::menu {
namespace {

using toolbar::DelegateCommand;

TEST(MenuHotkey, Texts) {
  const struct {
    // Brace order is key code, ctrl, alt, shift, meta. The text follows the same modifier order,
    // so {83, true, false, true, false} reads Ctrl+Shift+S. Key code 0 gives empty text even with
    // every modifier set, and a code without a name, such as 200 or 48, is printed as its decimal
    // number.
    Hotkey hotkey;
    const char* text;
  } cases[] = {
      {{83, true, false, true, false}, "Ctrl+Shift+S"},
      {{46, false, true, false, false}, "Alt+Del"},
      {{200, false, false, false, false}, "200"},
      {{0, true, true, true, true}, ""},
      {{65, true, true, true, true}, "Ctrl+Alt+Shift+Meta+A"},
      {{27, false, false, false, false}, "Esc"},
      {{33, false, false, false, false}, "PgUp"},
      {{40, false, false, false, false}, "Down"},
      {{112, false, false, false, false}, "F1"},
      {{123, false, false, false, true}, "Meta+F12"},
      {{48, false, false, false, false}, "48"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.hotkey.toString(), c.text);
}

class MenuTest : public testing::Test {
 protected:
  // The name is captured by value because the parameter is a reference that may end with the call,
  // while the command runs later. The log is reached through the fixture, so the command must not
  // run after the fixture is gone.
  std::shared_ptr<DelegateCommand> command(const std::string& name) {
    return std::make_shared<DelegateCommand>(name, "",
                                             [this, name] { log.push_back("run " + name); });
  }
  // Returns the check marks in the order of the ids. The lookup result is dereferenced untested,
  // so each id must exist in the menu.
  std::vector<bool> checks(const std::vector<const char*>& ids) {
    std::vector<bool> out;
    for (const char* id : ids) out.push_back(menu.findItem(id)->isChecked());
    return out;
  }

  Menu menu;
  std::vector<std::string> log;
};

TEST_F(MenuTest, RadioItemsUncheckOnlyTheirOwnGroup) {
  menu.addRadioItem("left", "Left", "align", nullptr, true);
  menu.addRadioItem("right", "Right", "align", nullptr, false);
  menu.addRadioItem("small", "Small", "size", nullptr, true);
  menu.addCheckItem("wrap", "Wrap", nullptr, true);
  // Adding a radio item already checked takes the mark from its group: "left" was checked until
  // this line and is false below, while "small" in the other group and the check item "wrap" keep
  // theirs.
  menu.addRadioItem("center", "Center", "align", nullptr, true);
  EXPECT_EQ(checks({"left", "right", "center", "small", "wrap"}),
            (std::vector<bool>{false, false, true, true, true}));

  // Installed after the items are added, so the log holds only what the click reports.
  menu.setOnCheckChanged([this](const std::string& id, bool on) {
    log.push_back("check " + id + (on ? " on" : " off"));
  });
  menu.handleItemClick("right");
  EXPECT_EQ(checks({"left", "right", "center", "small", "wrap"}),
            (std::vector<bool>{false, true, false, true, true}));
  // The click moves the mark from "center" to "right", but only the item gaining it is reported;
  // there is no "check center off" entry.
  EXPECT_EQ(log, std::vector<std::string>{"check right on"});
}

// For a check item the order is flip and check report, then the command, then the click report. A
// plain item skips the check report, and an unknown id leaves no entry.
TEST_F(MenuTest, ClickFlipsCheckItemsRunsTheCommandAndReportsInOrder) {
  menu.addCheckItem("grid", "Gridlines", command("grid"), false);
  menu.addItem("open", "Open", command("open"), Hotkey{79, true});
  menu.setOnCheckChanged([this](const std::string& id, bool on) {
    log.push_back("check " + id + (on ? " on" : " off"));
  });
  menu.setOnItemClicked([this](const std::string& id) { log.push_back("clicked " + id); });
  menu.handleItemClick("grid");
  menu.handleItemClick("grid");
  menu.handleItemClick("open");
  menu.handleItemClick("missing");
  EXPECT_EQ(log,
            (std::vector<std::string>{"check grid on", "run grid", "clicked grid", "check grid off",
                                      "run grid", "clicked grid", "run open", "clicked open"}));
  EXPECT_EQ(menu.findItem("open")->getHotkey().toString(), "Ctrl+O");
}

// Both items carry a command and a check mark, so a click that slipped through would show in the
// log or in isChecked.
TEST_F(MenuTest, DisabledOrHiddenItemsIgnoreClicks) {
  auto hidden = menu.addCheckItem("hidden", "Hidden", command("hidden"), false);
  auto disabled = menu.addRadioItem("disabled", "Disabled", "g", command("disabled"), false);
  hidden->setVisible(false);
  disabled->setEnabled(false);
  menu.setOnItemClicked([this](const std::string& id) { log.push_back("clicked " + id); });
  menu.setOnCheckChanged([this](const std::string& id, bool) { log.push_back("check " + id); });
  menu.handleItemClick("hidden");
  menu.handleItemClick("disabled");
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(hidden->isChecked());
  EXPECT_FALSE(disabled->isChecked());
  hidden->execute();  // the item checks the same flags when run directly
  EXPECT_TRUE(log.empty());

  // A command that cannot run is skipped; the click itself still counts.
  auto cmd = command("off");
  cmd->setEnabled(false);
  // The item stays enabled and only its command refuses, so the click report set above appears
  // without a "run off" entry.
  menu.addItem("off", "Off", cmd, Hotkey{});
  menu.handleItemClick("off");
  EXPECT_EQ(log, std::vector<std::string>{"clicked off"});
}

TEST_F(MenuTest, FindSearchesSubmenusRemoveOnlyThisMenu) {
  menu.addItem("new", "New", nullptr, Hotkey{});
  auto recent = menu.addSubmenu("recent", "Recent");
  recent->addItem("file1", "a.csv", command("file1"), Hotkey{});
  menu.addSeparator();
  menu.addItem("exit", "Exit", nullptr, Hotkey{});

  ASSERT_NE(menu.findItem("file1"), nullptr);
  EXPECT_EQ(menu.findItem("file1")->getText(), "a.csv");
  EXPECT_EQ(menu.findItem("recent")->getType(), MenuItemType::Submenu);
  EXPECT_EQ(menu.findItem("nope"), nullptr);
  // No callbacks are set in this test, so the command's entry is the only one, and clicking has to
  // work without them.
  menu.handleItemClick("file1");  // clicks reach submenu items too
  EXPECT_EQ(log, std::vector<std::string>{"run file1"});

  // Lookup descends into submenus but removal does not: this call leaves "file1" in place, and
  // only removing it through its own submenu makes the lookup return null.
  menu.removeItem("file1");
  EXPECT_NE(menu.findItem("file1"), nullptr);
  recent->removeItem("file1");
  EXPECT_EQ(menu.findItem("file1"), nullptr);

  // Items keep the order in which they were added, and "recent" remains as a submenu even though
  // its only item is gone.
  std::vector<MenuItemType> types;
  for (const auto& item : menu.getItems()) types.push_back(item->getType());
  EXPECT_EQ(types, (std::vector<MenuItemType>{MenuItemType::Normal, MenuItemType::Submenu,
                                              MenuItemType::Separator, MenuItemType::Normal}));
  menu.clear();
  EXPECT_TRUE(menu.getItems().empty());
}

TEST(MenuControllerTest, HotkeyBindings) {
  MenuController ctl;
  int saves = 0;
  auto save = std::make_shared<DelegateCommand>("save", "", [&] { ++saves; });
  const Hotkey ctrlS{83, true};
  const Hotkey f12{123};
  ctl.bindHotkey(save, ctrlS);
  // One command may hold several hotkeys; the second binding adds to the first instead of
  // replacing it.
  ctl.bindHotkey(save, f12);  // the first binding stays
  EXPECT_TRUE(ctl.handleHotkey(ctrlS));
  EXPECT_TRUE(ctl.handleHotkey(f12));
  EXPECT_FALSE(ctl.handleHotkey(Hotkey{83, true, false, true}));  // flags must all match
  EXPECT_EQ(saves, 2);

  save->setEnabled(false);
  // A bound key reports false when its command cannot run, so the result means handled, not merely
  // bound.
  EXPECT_FALSE(ctl.handleHotkey(ctrlS));
  save->setEnabled(true);
  // Removes this one key only; F12 still reaches the same command.
  ctl.unbindHotkey(ctrlS);
  EXPECT_FALSE(ctl.handleHotkey(ctrlS));
  EXPECT_TRUE(ctl.handleHotkey(f12));
  ctl.unbindHotkey(Hotkey{1});  // unbound: nothing happens
  // Two runs from the first part plus the last F12; the refused and unbound presses added none.
  EXPECT_EQ(saves, 3);
}

TEST(MenuControllerTest, NamedContextAndMainMenus) {
  MenuController ctl;
  // An unknown name counts as not enabled, and looking it up yields null rather than creating a
  // menu.
  EXPECT_FALSE(ctl.isMenuEnabled("edit"));
  EXPECT_EQ(ctl.getMenu("edit"), nullptr);

  auto first = ctl.createMenu("edit");
  first->addItem("cut", "Cut", nullptr, Hotkey{});
  EXPECT_TRUE(ctl.isMenuEnabled("edit"));
  first->setEnabled(false);
  EXPECT_FALSE(ctl.isMenuEnabled("edit"));
  // Creating under a taken name puts a new, empty menu there; the "cut" item stays with the old
  // one.
  auto second = ctl.createMenu("edit");  // replaces
  EXPECT_EQ(ctl.getMenu("edit"), second);
  EXPECT_TRUE(second->getItems().empty());

  auto mine = std::make_shared<Menu>();
  ctl.registerMenu("view", mine);
  EXPECT_EQ(ctl.getMenu("view"), mine);
  auto ctx = ctl.createContextMenu("cell");
  EXPECT_NE(ctl.recreateContextMenu("cell"), ctx);
  EXPECT_EQ(ctl.getMenu("cell"), nullptr);  // context menus are kept apart

  auto file = ctl.addMainMenu("file", "File");
  file->addItem("open", "Open", nullptr, Hotkey{});
  ctl.addMainMenu("help", "Help");
  // Counts top-level entries only: "file" and "help". The nested "open" is not counted, though the
  // search on the next line finds it.
  EXPECT_EQ(ctl.getMainMenu()->getItems().size(), 2u);
  EXPECT_NE(ctl.getMainMenu()->findItem("open"), nullptr);
  ctl.removeMainMenu("file");
  EXPECT_EQ(ctl.getMainMenu()->getItems().size(), 1u);

  int host = 0;
  ctl.setHostObject(&host);
  EXPECT_EQ(ctl.getHostObject(), &host);
}

}  // namespace
}  // namespace tablarium::ui::menu
