// Shared by the wizard window's tests: the engine run on a package the way the program runs it,
// with the wizard window up and the user's actions done while its message loop waits.
#pragma once

#include "installer/wininstallengine.h"
#include "installer/wizardwindow.h"

#include "drivertestsupport.h"

#include <windows.h>

#include "winhooks.h"
#include "winuseraction.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A page of the description: <name>body</name>.
inline std::string page(const std::string& name, const std::string& body = "") {
  return "<" + name + ">" + body + "</" + name + ">";
}

// A page item with its rectangle.
inline std::string item(const std::string& kind, const std::string& name, const std::string& text,
                        const std::string& rect = "x=\"10\" y=\"10\" w=\"200\" h=\"20\"",
                        const std::string& more = "") {
  return "<" + kind + " Name=\"" + name + "\" " + rect + " " + more + ">" + text + "</" + kind + ">";
}

// A package picture: width, height, then the given pixel bytes.
inline std::string picture(int32_t width, int32_t height, const std::string& pixels) {
  std::string bytes(8, '\0');
  for (int i = 0; i < 4; ++i) {
    bytes[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(width) >> (8 * i)) & 0xFF);
    bytes[static_cast<size_t>(4 + i)] = static_cast<char>((static_cast<uint32_t>(height) >> (8 * i)) & 0xFF);
  }
  return bytes + pixels;
}

// The program's engine, which also tells the test of each file put in place.
class ObservedEngine : public WinInstallEngine {
 public:
  void fileInstalled(const char* path, const FileEntry& entry) override {
    WinInstallEngine::fileInstalled(path, entry);
    if (afterFile) afterFile(path);
  }

  std::function<void(const char* path)> afterFile;
};

class WizardTest : public ::testing::Test {
 protected:
  using Step = std::function<void()>;

  void SetUp() override {
    // The program loads the rich-edit module at its start.
    ASSERT_NE(LoadLibraryA("riched20.dll"), nullptr);
    MSG stale;
    while (PeekMessageA(&stale, nullptr, 0, 0, PM_REMOVE)) {
    }
    kwin32::hooks::clearMessageBoxes();
    kwin32::hooks::setMessageBoxAnswer(IDOK);
    kwin32::hooks::clearDrawRecords();
    kwin32::hooks::clearFolderDialogs();
    wizard.setEngine(&engine);
  }
  void TearDown() override { kwin32::hooks::setIdleScript({}); }

  // Runs the engine on a package of the description and entries; each step is one user action,
  // done when the message loop has nothing else to do. Answers the run's result; a loop that
  // waits after the last step is ended and the test fails.
  int run(const std::string& description, const std::vector<std::pair<std::string, std::string>>& entries,
          std::vector<Step> steps) {
    PackageWriter writer;
    writer.add("install.xml", description);
    for (const auto& [name, content] : entries) writer.add(name, content);
    writer.end().writeTo(scratch.path("kelo.pkg"));
    if (engine.open(scratch.path("kelo.pkg").c_str(), 0, 0) != 0) return -100;
    std::deque<Step> pending(steps.begin(), steps.end());
    kwin32::hooks::setIdleScript([&] {
      if (pending.empty()) {
        ADD_FAILURE() << "the wizard still waits after the last step";
        PostQuitMessage(99);
        return true;
      }
      Step step = std::move(pending.front());
      pending.pop_front();
      step();
      return true;
    });
    const int result = engine.run(&wizard, nullptr);
    kwin32::hooks::setIdleScript({});
    EXPECT_TRUE(pending.empty()) << pending.size() << " steps not done";
    return result;
  }

  HWND main() const { return wizard.window(); }
  HWND child(int id) const { return GetDlgItem(main(), id); }
  void click(int id) const { kwin32::user::click(child(id)); }

  // The code of the quit message waiting for the main loop, if any.
  static std::optional<int> pendingQuit() {
    MSG message;
    if (!PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) return std::nullopt;
    return static_cast<int>(message.wParam);
  }

  static std::string text(HWND window) {
    char buffer[1024] = {};
    GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
  }
  static std::string className(HWND window) {
    char buffer[64] = {};
    GetClassNameA(window, buffer, sizeof buffer);
    return buffer;
  }
  static RECT rectOf(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    POINT origin{rect.left, rect.top};
    ScreenToClient(GetParent(window), &origin);
    return RECT{origin.x, origin.y, origin.x + rect.right - rect.left, origin.y + rect.bottom - rect.top};
  }
  static DWORD style(HWND window) { return static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)); }
  static bool checked(HWND button) { return SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

  // The main window's children of a class, in creation order.
  std::vector<HWND> children(const std::string& ofClass) const {
    std::vector<HWND> result;
    for (HWND window = GetWindow(main(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT))
      if (className(window) == ofClass) result.push_back(window);
    return result;
  }
  // The main window's static child showing that text; null when none.
  HWND staticWithText(const std::string& wanted) const {
    for (HWND window : children("Static"))
      if (text(window) == wanted) return window;
    return nullptr;
  }

  std::string variable(const char* name) {
    char value[1024] = {};
    return engine.getVariable(name, value, sizeof value) >= 0 ? std::string(value) : std::string("<none>");
  }

  DriverScratch scratch{"wizard-window"};
  ObservedEngine engine;
  WizardWindow wizard;
};

inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
  return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
