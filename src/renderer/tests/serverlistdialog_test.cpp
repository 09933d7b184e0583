// The render-server list dialog as a user works it: the list file read into the list view, the
// buttons, and what OK, Cancel and "Resolve servers" leave in the file.
#include "renderer/serverlistdialog.h"

#include "host/coreinterface.h"
#include "sobrane/drconnection.h"
#include "sobrane/kelodistributedrenderer.h"
#include "testing/helddescriptors.h"
#include "testing/tempfolder.h"
#include "winhooks.h"
#include "winuseraction.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace serverlist;

std::string subItem(HWND list, int item, int column) {
  char text[512] = {};
  LVITEMA entry{};
  entry.iSubItem = column;
  entry.pszText = text;
  entry.cchTextMax = sizeof text;
  SendMessageA(list, LVM_GETITEMTEXTA, item, reinterpret_cast<LPARAM>(&entry));
  return text;
}

int count(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

void press(HWND dialog, int id) { kwin32::user::click(GetDlgItem(dialog, id)); }

class ServerListDialog : public ::testing::Test {
protected:
  void SetUp() override {
    GetCOREInterface()->setDir(APP_PLUGCFG_DIR, folder.path().c_str());
    kwin32::hooks::clearDialogs();
    kwin32::hooks::clearMessageBoxes();
  }
  void TearDown() override {
    kwin32::hooks::clearDialogScripts();
    GetCOREInterface()->setDir(APP_PLUGCFG_DIR, nullptr);
  }
  void writeList(const std::string& text) { std::ofstream(folder / "kelo_dr.cfg") << text; }
  // The file as written: text mode ends its lines with CR LF.
  std::string list() {
    std::ifstream file(folder / "kelo_dr.cfg");
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  // Runs the dialog with script acting in it.
  void show(kwin32::hooks::DialogScript script) {
    kwin32::hooks::setDialogScript("Kelo distributed rendering settings", std::move(script));
    showServerListDialog(nullptr);
  }
  // The name that "Add server" is given.
  void addAnswers(const std::string& name) {
    kwin32::hooks::setDialogScript("Add render server", [name](HWND add) {
      kwin32::user::type(GetDlgItem(add, nameId), name);
      press(add, IDOK);
    });
  }

  // The servers that the search shows while this process runs a render server; the dialog is
  // left with OK.
  std::vector<std::string> findWithServerRunning() {
    setenv("KELO_DR_PORT", "0", 1);
    EXPECT_EQ(KUtils::initServer(nullptr, nullptr), 1);
    setenv("KELO_DR_PORT", std::to_string(KUtils::getServerPort()).c_str(), 1);
    std::vector<std::string> found;
    kwin32::hooks::setDialogScript("Kelo render servers", [&](HWND dialog) {
      HWND view = GetDlgItem(dialog, foundListId);
      for (int i = 0; i < count(view); i++) found.push_back(subItem(view, i, 0));
      press(dialog, foundAddId);
    });
    show([](HWND dialog) {
      press(dialog, findId);
      EXPECT_EQ(count(GetDlgItem(dialog, listId)), 1);
      press(dialog, IDOK);
    });
    KUtils::doneServer();
    unsetenv("KELO_DR_PORT");
    return found;
  }

  TempFolder folder{"kelo-server-list"};
};

TEST_F(ServerListDialog, ShowsTheFileInItsColumnsAndOkSavesIt) {
  writeList("alpha 1\nbeta 0\ngamma\n");
  show([](HWND dialog) {
    HWND view = GetDlgItem(dialog, listId);
    const char* titles[] = {"Server name", "IP address", "Status"};
    const int widths[] = {100, 100, 300};
    for (int i = 0; i < 3; i++) {
      char title[32] = {};
      LVCOLUMNA column{};
      column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
      column.pszText = title;
      column.cchTextMax = sizeof title;
      ASSERT_TRUE(SendMessageA(view, LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(&column)));
      EXPECT_STREQ(title, titles[i]);
      EXPECT_EQ(column.cx, widths[i]);
      EXPECT_EQ(column.fmt, LVCFMT_LEFT);
    }
    ASSERT_EQ(count(view), 3);
    EXPECT_EQ(subItem(view, 2, 0), "gamma");
    EXPECT_EQ(subItem(view, 0, 1), "");  // read without resolving
    EXPECT_TRUE(ListView_GetCheckState(view, 0));
    EXPECT_FALSE(ListView_GetCheckState(view, 1));
    EXPECT_TRUE(ListView_GetCheckState(view, 2));  // a name alone is enabled
    kwin32::user::clickListViewItem(view, 0, true);
    press(dialog, IDOK);
  });
  EXPECT_EQ(list(), "alpha 0\r\nbeta 0\r\ngamma 1\r\n");
}

TEST_F(ServerListDialog, AddRefusesANameListedInAnyCaseAndRemoveDeletesTheSelected) {
  writeList("alpha 1\nbeta 1\n");
  show([this](HWND dialog) {
    HWND view = GetDlgItem(dialog, listId);
    addAnswers("ALPHA");
    press(dialog, addId);
    EXPECT_EQ(count(view), 2);
    addAnswers("delta");
    press(dialog, addId);
    ASSERT_EQ(count(view), 3);
    EXPECT_TRUE(ListView_GetCheckState(view, 2));
    kwin32::user::clickListViewItem(view, 0);
    press(dialog, removeId);
    press(dialog, IDOK);
  });
  const auto boxes = kwin32::hooks::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "A server with the specified name already exists in the list.");
  EXPECT_EQ(boxes[0].caption, "Kelo");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
  EXPECT_EQ(list(), "beta 1\r\ndelta 1\r\n");
}

TEST_F(ServerListDialog, ResolveShowsAddressesAndACancelKeepsWhatItSaved) {
  writeList("127.0.0.1 1\nno-such-host.invalid 0\n");
  show([this](HWND dialog) {
    HWND view = GetDlgItem(dialog, listId);
    addAnswers("localhost");
    press(dialog, addId);
    press(dialog, resolveId);
    ASSERT_EQ(count(view), 3);
    EXPECT_EQ(subItem(view, 0, 1), "127.0.0.1");
    EXPECT_EQ(subItem(view, 1, 1), "???");
    EXPECT_EQ(subItem(view, 2, 1).rfind("127.", 0), 0u);
    EXPECT_FALSE(ListView_GetCheckState(view, 1));
    kwin32::user::clickListViewItem(view, 2, true);
    press(dialog, IDCANCEL);
  });
  EXPECT_EQ(list(), "127.0.0.1 1\r\nno-such-host.invalid 0\r\nlocalhost 1\r\n");
}

TEST_F(ServerListDialog, FindShowsTheServersThatAnswerWithoutAddingThem) {
  writeList("alpha 1\n");
  const std::vector<std::string> found = findWithServerRunning();
  EXPECT_NE(std::find(found.begin(), found.end(), "127.0.0.1"), found.end());
  std::vector<std::string> captions;
  for (const auto& record : kwin32::hooks::dialogs()) captions.push_back(record.caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"Kelo render servers", "Kelo distributed rendering settings"}));
  // Untouched: OK saved the same list, in the text mode's line ends.
  EXPECT_EQ(list(), "alpha 1\r\n");
}

// A host that holds many files open numbers the sockets of the search and of its own server past
// 1024, beyond what an fd_set can take.
TEST_F(ServerListDialog, FindWorksWithDescriptorsPast1024) {
  const HeldDescriptors held(1100);
  if (!held.holding()) GTEST_SKIP() << "the hard limit of open descriptors leaves no room for 1100 of them";
  writeList("alpha 1\n");
  const std::vector<std::string> found = findWithServerRunning();
  EXPECT_NE(std::find(found.begin(), found.end(), "127.0.0.1"), found.end());
}

}  // namespace
