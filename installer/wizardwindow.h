// The wizard as a Win32 window: a fixed 500-pixel-wide page with Help, Back, Next and Cancel
// below a separator. The engine decides what each page shows and what the buttons do; the window
// makes the page's item windows and field controls and passes the user's clicks back.
#pragma once

#include "installer/fieldcontrol.h"
#include "installer/installrecords.h"
#include "installer/wizardui.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class InstallEngineBase;

// A window made for an item of the page on screen; window is null for an item that has none
// (an Image whose entry is missing, a kind with no window).
struct PageWindow {
  int page;
  HWND window;
  std::string name;
};

class WizardWindow : public WizardUi {
 public:
  WizardWindow() = default;
  // Destroys the window, the icon and the classes registered by run.
  ~WizardWindow() override;
  WizardWindow(const WizardWindow&) = delete;
  WizardWindow& operator=(const WizardWindow&) = delete;

  // Without an engine every operation that needs one fails.
  void setEngine(InstallEngineBase* engine) { this->engine = engine; }
  // The main window; null before run.
  HWND window() const { return mainWindow; }

  // Builds the window, has the engine show its current page and runs the message loop until the
  // quit message: 0, or -1 without an engine or when the window cannot be made.
  int run() override;
  int end() override;
  // Replaces the previous page's field controls by those of the page's field records.
  int showPageFields(int page) override;
  // Replaces the previous page's item windows (identifiers from 1000, one per item of any kind),
  // then shows the page's fields.
  int showPageItems(int page) override;
  int storeFields(int page) override;
  int pageChanging(int currentPage) override;
  // Yes or No, No the default; 1 to cancel (also without an engine).
  int confirmCancel() override;
  int setHelpText(const char* caption) override;
  int setBackText(const char* caption) override;
  int setNextText(const char* caption) override;
  int setCancelText(const char* caption) override;
  int enableHelp(int flag) override;
  int enableBack(int flag) override;
  int enableNext(int flag) override;
  int enableCancel(int flag) override;
  int showHelp(int flag) override;
  int showBack(int flag) override;
  int showNext(int flag) override;
  int showCancel(int flag) override;
  // The newest item named "Overall" (respectively "Current", "Destination", "Destfilelist"),
  // letter case ignored.
  int setOverallProgress(int percent) override;
  int setCurrentProgress(int percent) override;
  int setStatusText(const char* text) override;
  // Dispatches every waiting message without waiting; a quit message it meets is posted again
  // for the main loop.
  int pumpMessages(const char* entryName, const char* fileName, int index, int count) override;
  // Appends and selects the line; the list's horizontal extent grows to a wider line.
  int addListLine(const char* entryName, const char* fileName, const char* text, int index, int count) override;
  int messageBox(const char* text, int kind) override;

  // The control of a field type (Directory, CheckBox, RadioButtons; null for others). A radio
  // field's options are content's ";"-separated texts.
  std::unique_ptr<FieldControl> makeFieldControl(int type, const char* label, const char* variable,
                                                 const char* content);

 private:
  enum Button { helpButton, backButton, nextButton, cancelButton, buttonCount };

  static LRESULT CALLBACK mainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK imageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  void makeIcon();
  void registerClasses();
  void makeButtons();
  void layout(int width, int height);
  void command(int id, int code, HWND control);
  HWND makeItemWindow(const PageItem& item, int id);
  // The window of the newest page item of that name, letter case ignored; false when none.
  bool findItem(const char* name, HWND* window) const;
  // The position of the newest progress bar of that name: 0, or -1 when there is none.
  int setProgress(const char* name, int percent);
  int setButtonText(Button button, const char* caption);
  int enableButton(Button button, int flag);
  int showButton(Button button, int flag);

  InstallEngineBase* engine = nullptr;
  HWND mainWindow = nullptr;
  HWND buttons[buttonCount] = {};
  HWND separator = nullptr;
  HICON icon = nullptr;
  bool classesRegistered = false;
  // Engine calls under way: the window is not closed under them.
  int engineCalls = 0;
  std::vector<PageWindow> pageWindows;
  std::vector<std::unique_ptr<FieldControl>> fields;
};
