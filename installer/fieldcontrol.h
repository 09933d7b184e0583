// The controls of a wizard page's fields: each binds one engine variable, makes its windows
// below the previous field, shows the variable's value and writes the user's choice back. All
// fields of a page share the identifier base, so each kind knows its own commands by their
// control window (check box, Browse) or identifier range (radio buttons).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class InstallEngineBase;

// A visible child window of the wizard's main window; with guiFont set, in the default GUI font.
HWND makeChildWindow(HWND parent, const char* className, const char* text, DWORD style, DWORD exStyle, int x, int y,
                     int width, int height, int id, bool guiFont);

class FieldControl {
 public:
  // The names are kept whole: a cut name would bind another variable.
  FieldControl(InstallEngineBase* engine, std::string label, std::string variable, HWND mainWindow)
      : engine(engine), label(std::move(label)), variable(std::move(variable)), mainWindow(mainWindow) {}
  virtual ~FieldControl() = default;

  // Makes the windows with their top at *y, advances *y by the height used and loads the value.
  // 0.
  virtual int createControls(HWND parent, int idBase, int x, int* y) = 0;
  // Sees every command of the main window. 0.
  virtual int onCommand(int id, int code, HWND control) = 0;
  // Sets the windows from the variable; a missing variable leaves them as they are. 0, or -1
  // without an engine.
  virtual int loadValue() = 0;
  // Sets the variable from the windows: 0, or -1 without an engine.
  virtual int storeValue() = 0;
  // 0.
  virtual int destroyControls() = 0;

 protected:
  // The variable's value (at most 1023 characters): false when it does not exist.
  bool readVariable(std::string* value) const;

  InstallEngineBase* engine;
  std::string label;
  std::string variable;
  HWND mainWindow;
  int idBase = 0;
};

// "1" checked, "0" not.
class CheckBoxField : public FieldControl {
 public:
  using FieldControl::FieldControl;
  // 24 pixels.
  int createControls(HWND parent, int idBase, int x, int* y) override;
  int onCommand(int id, int code, HWND control) override;
  // Checked unless the value begins with "0" (an empty value checks it).
  int loadValue() override;
  int storeValue() override;
  int destroyControls() override;

 private:
  HWND box = nullptr;
};

// The chosen option's index as one character from "0" (the eleventh and twelfth are ":" and
// ";").
class RadioButtonsField : public FieldControl {
 public:
  // options: the captions, each ended by ";" (the last too).
  RadioButtonsField(InstallEngineBase* engine, std::string label, std::string variable, HWND mainWindow,
                    const std::string& options);
  // 25 + 24 per option + 6 pixels.
  int createControls(HWND parent, int idBase, int x, int* y) override;
  int onCommand(int id, int code, HWND control) override;
  // Checks the option the value's first character names; none for any other value.
  int loadValue() override;
  // The last checked option, the first when none is.
  int storeValue() override;
  int destroyControls() override;

 private:
  std::vector<std::string> captions;
  HWND caption = nullptr;
  std::vector<HWND> buttons;
};

// The edit box's text; Browse puts a chosen folder into the box, and the variable changes only
// at the next store.
class DirectoryField : public FieldControl {
 public:
  using FieldControl::FieldControl;
  // 56 pixels.
  int createControls(HWND parent, int idBase, int x, int* y) override;
  int onCommand(int id, int code, HWND control) override;
  int loadValue() override;
  int storeValue() override;
  int destroyControls() override;

 private:
  HWND caption = nullptr;
  HWND edit = nullptr;
  HWND browse = nullptr;
};
