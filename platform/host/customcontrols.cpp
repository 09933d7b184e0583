/*
 * Implements four custom controls (spinner, edit, button and colour swatch), each a window paired
 * with a C++ object. controlProcedure files the object under its window on WM_NCCREATE and drops
 * it on WM_NCDESTROY; controlAs finds it in between, for window messages and for the public
 * getters. User input changes the object first and is then reported to the parent window by
 * message. A spinner and its linked edit know each other by window handle, and text entered in the
 * edit goes to the spinner before the parent gets WM_CUSTEDIT_ENTER. InitCustomControls must run
 * before such windows are created.
 */
#include "host/customcontrols.h"

#include "host/hosthooks.h"

#include "wintrace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

std::mutex &controlMutex() {
  // Allocated and never freed, like the table below, so windows that go away during process exit
  // still find both.
  static auto *mutex = new std::mutex;
  return *mutex;
}

std::map<HWND, std::unique_ptr<ICustomControl>> &controls() {
  static auto *table = new std::map<HWND, std::unique_ptr<ICustomControl>>;
  return *table;
}

// Null for a window without a control and, through dynamic_cast, for a control of another kind.
// The lock covers only the lookup; the pointer is good until the window's WM_NCDESTROY.
template <class T> T *controlAs(HWND window) {
  std::lock_guard<std::mutex> lock(controlMutex());
  auto it = controls().find(window);
  return it == controls().end() ? nullptr : dynamic_cast<T *>(it->second.get());
}

// Packs wParam as WM_COMMAND does, control id in the low word and high in the high word.
// SendMessageA returns only after the parent has handled it, so the control's state must be up to
// date before the call.
void notify(HWND control, UINT message, WORD high, LPARAM lParam) {
  SendMessageA(GetParent(control), message, MAKELONG(GetDlgCtrlID(control), high), lParam);
}

std::string windowText(HWND window) {
  // One character more than the text, for the terminator that GetWindowTextA writes; the resize
  // below drops it again. For 12.5 that is 5 characters, then 4.
  std::string text(static_cast<size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
  text.resize(text.size() - 1);
  return text;
}

void copyText(const std::string &text, char *buffer, int count) {
  if (buffer == nullptr || count < 1)
    return;
  // Text that does not fit is cut, leaving room for the terminator: spinner into a buffer of 4
  // gives spi.
  size_t n = std::min(text.size(), static_cast<size_t>(count - 1));
  text.copy(buffer, n);
  buffer[n] = '\0';
}

// The number a text holds as a whole; false for anything else.
bool parseNumber(const std::string &text, double &value) {
  char *end = nullptr;
  value = std::strtod(text.c_str(), &end);
  while (end && *end == ' ')
    ++end;
  // Spaces may trail the number but nothing else may, so 12px fails, as does empty text, where
  // strtod consumes nothing. The isfinite test turns away inf and nan, which strtod accepts.
  return end != text.c_str() && end && *end == '\0' && std::isfinite(value);
}

template <class Base> class Control : public Base {
public:
  explicit Control(HWND window) : window_(window) {}
  HWND GetHwnd() override { return window_; }
  void Enable(BOOL onOff) override { EnableWindow(window_, onOff); }
  BOOL IsEnabled() override { return IsWindowEnabled(window_); }

protected:
  HWND window_;
};

class CustEdit;

class Spinner : public Control<ISpinnerControl> {
public:
  using Control::Control;
  float GetFVal() override { return value_; }
  int GetIVal() override { return static_cast<int>(std::lround(value_)); }
  void SetLimits(float min, float max, BOOL limitCurrent) override {
    min_ = min;
    max_ = max;
    // Without limitCurrent a value outside the new limits stays until the next store. With it,
    // store also ends the indeterminate state.
    if (limitCurrent)
      store(value_);
  }
  void SetLimits(int min, int max, BOOL limitCurrent) override {
    SetLimits(static_cast<float>(min), static_cast<float>(max), limitCurrent);
  }
  void SetScale(float scale) override { scale_ = scale; }
  void SetValue(float value, int notifyParent) override {
    store(value);
    // The high word is FALSE for a change made by code or typed in the edit, and TRUE for one made
    // by step. The cast to ISpinnerControl comes first so that the parent can turn lParam back
    // into that type.
    if (notifyParent)
      notify(window_, CC_SPINNER_CHANGE, FALSE, reinterpret_cast<LPARAM>(static_cast<ISpinnerControl *>(this)));
  }
  void SetValue(int value, int notifyParent) override { SetValue(static_cast<float>(value), notifyParent); }
  void LinkToEdit(HWND edit, EditSpinnerType type) override;
  void SetIndeterminate(BOOL indeterminate) override {
    indeterminate_ = indeterminate != FALSE;
    show();
  }
  BOOL IsIndeterminate() override { return indeterminate_; }
  void Enable(BOOL onOff) override {
    EnableWindow(window_, onOff);
    // The linked edit follows the spinner, so both take input or neither does.
    if (edit_)
      EnableWindow(edit_, onOff);
  }

  // The linked edit's text as the user left it: the value it holds, clamped, or the old value.
  // Only a new value is news to the parent.
  void takeEditText() {
    double typed;
    float before = value_;
    // Remembered because store clears the flag. If 5 was hidden behind a blank edit and the user
    // types 5, the value is equal but the parent must still be told.
    bool wasIndeterminate = indeterminate_;
    if (!parseNumber(windowText(edit_), typed)) {
      // Puts the held value back over unreadable text; an indeterminate spinner goes back to blank
      // and stays indeterminate.
      show();
      return;
    }
    // Typed fractions are cut for an integer spinner, so 3.7 gives 3, whereas SetValue rounds 3.7
    // to 4 in store.
    store(static_cast<float>(type_ == EDITTYPE_INT ? std::trunc(typed) : typed));
    if (value_ != before || wasIndeterminate)
      notify(window_, CC_SPINNER_CHANGE, FALSE, reinterpret_cast<LPARAM>(static_cast<ISpinnerControl *>(this)));
  }
  // One step of a held arrow.
  void step(bool up) {
    // Set without notifying, so the parent gets the single message below, marked TRUE.
    SetValue(value_ + (up ? scale_ : -scale_), FALSE);
    notify(window_, CC_SPINNER_CHANGE, TRUE, reinterpret_cast<LPARAM>(static_cast<ISpinnerControl *>(this)));
  }

private:
  // Value changes pass through here, which keeps rounding, limits, the indeterminate flag and the
  // edit's text in step. std::clamp requires min_ to be no greater than max_, so SetLimits must be
  // called that way round.
  void store(float value) {
    value_ = std::clamp(type_ == EDITTYPE_INT ? std::round(value) : value, min_, max_);
    indeterminate_ = false;
    show();
  }
  void show() {
    if (edit_ == nullptr)
      return;
    // Stays empty for an indeterminate spinner, which blanks the edit. Otherwise a float is shown
    // with three decimals, 0.1 as 0.100.
    char text[64] = "";
    if (!indeterminate_) {
      if (type_ == EDITTYPE_INT)
        std::snprintf(text, sizeof text, "%d", GetIVal());
      else
        std::snprintf(text, sizeof text, "%.3f", value_);
    }
    SetWindowTextA(edit_, text);
  }

  float value_ = 0.0f;
  float min_ = 0.0f;
  float max_ = 100.0f;
  // The amount of one step. An integer spinner needs a whole step set: at 0.1, 5 becomes 5.1 and
  // store rounds it back to 5.
  float scale_ = 0.1f;
  bool indeterminate_ = false;
  HWND edit_ = nullptr;
  EditSpinnerType type_ = EDITTYPE_FLOAT;
};

class CustEdit : public Control<ICustEdit> {
public:
  using Control::Control;
  void GetText(char *text, int count) override { copyText(windowText(window_), text, count); }
  void SetText(const char *text) override { SetWindowTextA(window_, text ? text : ""); }
  void SetText(int value) override { SetText(std::to_string(value).c_str()); }
  void SetText(float value, int precision) override {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", precision, value);
    SetText(text);
  }
  // Drops the fraction toward zero, so 12.9 gives 12 and -2.5 gives -2; unreadable text gives 0
  // with valid set to FALSE.
  int GetInt(BOOL *valid) override { return static_cast<int>(GetFloat(valid)); }
  float GetFloat(BOOL *valid) override {
    double value = 0.0;
    bool ok = parseNumber(windowText(window_), value);
    if (valid)
      *valid = ok ? TRUE : FALSE;
    return ok ? static_cast<float>(value) : 0.0f;
  }
  // Reading clears the flag, so only the first call after an entry by Return answers TRUE.
  BOOL GotReturn() override {
    BOOL got = gotReturn_;
    gotReturn_ = FALSE;
    return got;
  }

  // Return or focus loss: the linked spinner takes the text, then the parent hears the entry.
  void commit(bool byReturn) {
    // Set before the messages below, so the parent can ask GotReturn while it handles them.
    gotReturn_ = byReturn ? TRUE : FALSE;
    // Looked up by handle each time, so an unlinked edit or a spinner already destroyed is just
    // skipped.
    if (Spinner *spinner = controlAs<Spinner>(spinner_))
      spinner->takeEditText();
    SendMessageA(GetParent(window_), WM_CUSTEDIT_ENTER, static_cast<WPARAM>(GetDlgCtrlID(window_)),
                 reinterpret_cast<LPARAM>(window_));
  }
  HWND spinner_ = nullptr;

private:
  BOOL gotReturn_ = FALSE;
};

void Spinner::LinkToEdit(HWND edit, EditSpinnerType type) {
  edit_ = edit;
  type_ = type;
  // An edit of another class still shows the value, but what is typed there does not reach the
  // spinner, since only CustEdit commits.
  if (CustEdit *linked = controlAs<CustEdit>(edit))
    linked->spinner_ = window_;
  show();
}

class CustButton : public Control<ICustButton> {
public:
  using Control::Control;
  void GetText(char *text, int count) override { copyText(windowText(window_), text, count); }
  void SetText(const char *text) override { SetWindowTextA(window_, text ? text : ""); }
  void SetType(CustButType type) override { type_ = type; }
  void SetCheck(BOOL checked) override { checked_ = checked != FALSE; }
  BOOL IsChecked() override { return checked_; }
  void SetDADMgr(DADMgr *manager) override { manager_ = manager; }
  DADMgr *GetDADMgr() override { return manager_; }

  void click() {
    // Toggled before the parent is told, so its BN_CLICKED handler reads the new state from
    // IsChecked.
    if (type_ == CBT_CHECK)
      checked_ = !checked_;
    notify(window_, WM_COMMAND, BN_CLICKED, reinterpret_cast<LPARAM>(window_));
  }

private:
  CustButType type_ = CBT_PUSH;
  bool checked_ = false;
  DADMgr *manager_ = nullptr;
};

class ColorSwatch : public Control<IColorSwatch> {
public:
  using Control::Control;
  COLORREF GetColor() override { return color_; }
  Color GetAColor() override {
    return Color(GetRValue(color_) / 255.0f, GetGValue(color_) / 255.0f, GetBValue(color_) / 255.0f);
  }
  COLORREF SetColor(COLORREF color, int notifyParent) override {
    COLORREF previous = color_;
    color_ = color;
    if (notifyParent)
      notify(window_, CC_COLOR_CHANGE, FALSE, reinterpret_cast<LPARAM>(static_cast<IColorSwatch *>(this)));
    return previous;
  }
  COLORREF SetColor(const Color &color, int notifyParent) override {
    // Clamps, then rounds to the nearest step: 0.5 becomes 127.5 + 0.5 = 128, and 1.2 becomes 255.
    auto channel = [](float c) { return static_cast<int>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return SetColor(RGB(channel(color.r), channel(color.g), channel(color.b)), notifyParent);
  }
  std::string name;

private:
  COLORREF color_ = 0;
};

// One procedure for the four classes: the control object lives from WM_NCCREATE to WM_NCDESTROY.
template <class T> LRESULT CALLBACK controlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // The lock has to end with this block, because controlAs below takes the same mutex and
    // std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(controlMutex());
    controls()[window] = std::make_unique<T>(window);
  } else if (message == WM_NCDESTROY) {
    std::lock_guard<std::mutex> lock(controlMutex());
    controls().erase(window);
  }
  // Null after WM_NCDESTROY, and for messages that come before WM_NCCREATE; those fall through to
  // the default handling.
  T *control = controlAs<T>(window);
  if constexpr (std::is_same_v<T, CustEdit>) {
    // The standard edit's procedure, fetched once at the first message; it does the actual
    // editing, and Return is kept from it.
    static WNDPROC editProcedure = [] {
      WNDCLASSEXA edit{};
      edit.cbSize = sizeof edit;
      GetClassInfoExA(nullptr, "Edit", &edit);
      return edit.lpfnWndProc;
    }();
    if (control && message == WM_CHAR && wParam == '\r') {
      control->commit(true);
      return 0;
    }
    if (control && message == WM_KILLFOCUS) {
      control->commit(false);
      return 0;
    }
    return CallWindowProcA(editProcedure, window, message, wParam, lParam);
  } else {
    if constexpr (std::is_same_v<T, Spinner>) {
      RECT client;
      GetClientRect(window, &client);
      if (control && message == WM_LBUTTONDOWN && IsWindowEnabled(window)) {
        notify(window, CC_SPINNER_BUTTONDOWN, 0, reinterpret_cast<LPARAM>(static_cast<ISpinnerControl *>(control)));
        // The upper half steps up and the lower half down: in a client area 20 high, y 9 is up and
        // y 10 is down. The parent hears the button press before the change.
        control->step(static_cast<short>(HIWORD(lParam)) < client.bottom / 2);
        return 0;
      }
      if (control && message == WM_LBUTTONUP && IsWindowEnabled(window)) {
        notify(window, CC_SPINNER_BUTTONUP, TRUE, reinterpret_cast<LPARAM>(static_cast<ISpinnerControl *>(control)));
        return 0;
      }
    }
    if constexpr (std::is_same_v<T, CustButton>) {
      if (control && message == WM_LBUTTONUP && IsWindowEnabled(window)) {
        control->click();
        return 0;
      }
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }
}

} // namespace

void InitCustomControls(HINSTANCE) {
  kwin32::traceCall("InitCustomControls");
  static std::once_flag once;
  // Later calls do nothing, so each user of the controls may call this.
  std::call_once(once, [] {
    const std::pair<const char *, WNDPROC> classes[] = {
        {"SpinnerControl", controlProcedure<Spinner>},
        {"CustEdit", controlProcedure<CustEdit>},
        {"CustButton", controlProcedure<CustButton>},
        {"ColorSwatch", controlProcedure<ColorSwatch>},
    };
    // The custom edit types through the standard edit's procedure: making one registers the
    // standard classes.
    HWND probe = CreateWindowExA(0, "Edit", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(probe);
    for (const auto &[name, procedure] : classes) {
      WNDCLASSEXA windowClass{};
      windowClass.cbSize = sizeof(windowClass);
      windowClass.lpfnWndProc = procedure;
      windowClass.lpszClassName = name;
      kwin32::registerPlatformClass(&windowClass);
    }
  });
}

ISpinnerControl *GetISpinner(HWND window) { return controlAs<Spinner>(window); }
// Nothing to free: the table owns the control until its window is destroyed, and repeated
// GetISpinner calls give the same object. The other release functions are empty for the same
// reason.
void ReleaseISpinner(ISpinnerControl *) {}
ICustEdit *GetICustEdit(HWND window) { return controlAs<CustEdit>(window); }
void ReleaseICustEdit(ICustEdit *) {}
ICustButton *GetICustButton(HWND window) { return controlAs<CustButton>(window); }
void ReleaseICustButton(ICustButton *) {}
IColorSwatch *GetIColorSwatch(HWND window) { return controlAs<ColorSwatch>(window); }
IColorSwatch *GetIColorSwatch(HWND window, COLORREF color, const char *name) {
  ColorSwatch *swatch = controlAs<ColorSwatch>(window);
  if (swatch) {
    // Sets the starting colour without telling the parent.
    swatch->SetColor(color, FALSE);
    swatch->name = name ? name : "";
  }
  return swatch;
}
void ReleaseIColorSwatch(IColorSwatch *) {}

namespace hosthooks {

void pickSwatchColor(HWND swatch, COLORREF color) {
  ColorSwatch *control = controlAs<ColorSwatch>(swatch);
  if (control == nullptr || !IsWindowEnabled(swatch))
    return;
  // Set silently, then reported with TRUE in the high word; SetColor's own message carries FALSE.
  // A disabled swatch ignores the pick.
  control->SetColor(color, FALSE);
  notify(swatch, CC_COLOR_CHANGE, TRUE, reinterpret_cast<LPARAM>(static_cast<IColorSwatch *>(control)));
}

bool dropOnButton(HWND button, ReferenceTarget *thing, SClass_ID type) {
  CustButton *control = controlAs<CustButton>(button);
  DADMgr *manager = control ? control->GetDADMgr() : nullptr;
  POINT point{1, 1};
  // Drop runs only after the button's manager has agreed; a window that is not a CustButton, or a
  // button without a manager, refuses everything.
  if (manager == nullptr || !manager->OkToDrop(thing, nullptr, button, point, type))
    return false;
  manager->Drop(thing, button, point, type);
  return true;
}

} // namespace hosthooks
