/*
 * Ties the controls of a rollout page to the parameters of one block, in both directions. Creating
 * a map registers it with its block and in a shared list, then adds the page, whose WM_INITDIALOG
 * gives the map its window and fills the controls through bind and show. Later messages go to
 * takeControl, which finds the parameter by control id, stores the new value and shows it again.
 * InvalidateUI walks the shared list and refreshes through the same show. A replaceable callback
 * answers in place of the browsers for materials, maps, bitmaps and nodes.
 */
#include "host/parammap2.h"

#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/customcontrols.h"
#include "host/hosthooks.h"
#include "host/imtlparams.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "host/paramdimension.h"
#include "host/rollupwindow.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

namespace {

// Allocated on first use and not destroyed at exit, so code that runs during shutdown can still
// call it. It holds no function until setBrowserAnswer gives one, so callers test it first.
std::function<ReferenceTarget *(ParamType2)> &browserAnswer() {
  static auto *answer = new std::function<ReferenceTarget *(ParamType2)>;
  return *answer;
}

// Decides which member of PB2Value holds the ranges and which block getter is used. Tables count
// as their element type: TYPE_INT_TAB is 0x801, and without 0x800 it is TYPE_INT.
bool isIntType(ParamType2 type) {
  switch (baseType(type)) {
  case TYPE_INT:
  case TYPE_BOOL:
  case TYPE_TIMEVALUE:
  case TYPE_RADIOBTN_INDEX:
  case TYPE_INDEX:
    return true;
  default:
    return false;
  }
}

bool isButtonType(ControlType2 type) {
  return type == TYPE_TEXMAPBUTTON || type == TYPE_MTLBUTTON || type == TYPE_PICKNODEBUTTON ||
         type == TYPE_BITMAPBUTTON;
}

COLORREF toColorRef(const Color &c) {
  auto channel = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return RGB(channel(c.r), channel(c.g), channel(c.b));
}

// The caption of a pick button: the object's own name for materials, maps and nodes, and the class
// name for other targets.
std::string nameOf(ReferenceTarget *target) {
  if (target == nullptr)
    return "None";
  if (auto *material = dynamic_cast<MtlBase *>(target))
    return material->GetName();
  if (auto *node = dynamic_cast<INode *>(target))
    return node->GetName();
  std::string name;
  target->GetClassName(name);
  return name;
}

class ParamMap2;

// The maps alive, which InvalidateUI refreshes.
struct OpenMaps {
  std::mutex lock;
  std::vector<ParamMap2 *> maps;
};

// Kept for the life of the process like the browser callback, so a map destroyed late can still
// take the lock and remove itself.
OpenMaps &openMaps() {
  static auto *open = new OpenMaps;
  return *open;
}

class ParamMap2 : public IParamMap2 {
public:
  // The page does not exist yet here: page_ stays null until WM_INITDIALOG arrives, so nothing may
  // touch controls from the constructor.
  ParamMap2(IParamBlock2 *block, IRendParams *dialog, HINSTANCE instance, ParamMap2UserDlgProc *proc)
      : block_(block), dialog_(dialog), instance_(instance), proc_(proc) {
    block_->SetMap(this);
    std::lock_guard<std::mutex> hold(openMaps().lock);
    openMaps().maps.push_back(this);
  }
  ~ParamMap2() override {
    // Another map may have taken over the block since, and its registration must stay.
    if (block_->GetMap() == this)
      block_->SetMap(nullptr);
    {
      std::lock_guard<std::mutex> hold(openMaps().lock);
      std::erase(openMaps().maps, this);
    }
    // The page goes before the user procedure is freed, because messages sent while the page
    // closes still reach proc_ through pageProcedure.
    if (dialog_)
      dialog_->DeleteRollupPage(page_);
    else
      commandPanelRollup().deletePage(page_);
    if (proc_)
      proc_->DeleteThis();
  }

  IParamBlock2 *GetParamBlock() override { return block_; }
  void SetParamBlock(IParamBlock2 *block) override {
    // Null is ignored, so block_ keeps pointing at a block throughout the map's life.
    if (block == nullptr || block == block_)
      return;
    if (block_->GetMap() == this)
      block_->SetMap(nullptr);
    block_ = block;
    block_->SetMap(this);
    // Only values are shown again; spinner limits and list items stay as bind set them from the
    // first block's description, which is why the new block must share it.
    Invalidate();
  }
  HWND GetHWnd() override { return page_; }
  void Invalidate() override {
    for (int i = 0; i < block_->NumParams(); ++i)
      Invalidate(block_->IndextoID(i));
  }
  // The tab index is ignored here and in Enable and Show, and an id the block does not know does
  // nothing.
  void Invalidate(ParamID id, int = -1) override {
    if (const ParamDef *def = block_->GetParamDef(id))
      show(*def);
  }
  void Enable(ParamID id, BOOL onOff, int = -1) override {
    forEachControl(id, [&](HWND control) { EnableWindow(control, onOff); });
  }
  void Show(ParamID id, BOOL showHide, int = -1) override {
    forEachControl(id, [&](HWND control) { ShowWindow(control, showHide ? SW_SHOW : SW_HIDE); });
  }
  void SetUserDlgProc(ParamMap2UserDlgProc *proc) override { proc_ = proc; }
  ParamMap2UserDlgProc *GetUserDlgProc() override { return proc_; }

  static INT_PTR CALLBACK pageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    // The map pointer travels as the dialog's init parameter and is kept in DWLP_USER. page_ is
    // set here because bind needs it before the call that adds the page has returned.
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrA(page, DWLP_USER, lParam);
      reinterpret_cast<ParamMap2 *>(lParam)->page_ = page;
    }
    auto *map = reinterpret_cast<ParamMap2 *>(GetWindowLongPtrA(page, DWLP_USER));
    // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG, when no map is stored
    // yet.
    if (map == nullptr)
      return FALSE;
    if (message == WM_INITDIALOG)
      map->bind();
    else
      map->takeControl(message, wParam);
    INT_PTR handled = map->proc_ ? map->proc_->DlgProc(map->time(), map, page, message, wParam, lParam) : FALSE;
    // TRUE on WM_INITDIALOG lets Windows set the default focus, whatever the user procedure
    // answered.
    return message == WM_INITDIALOG ? TRUE : handled;
  }

private:
  TimeValue time() { return dialog_ ? dialog_->GetTime() : GetCOREInterface()->GetTime(); }

  // A drop-down item's text: the class's resource string, else the module's string table.
  const char *itemText(int id) {
    ClassDesc2 *cd = block_->GetDesc() ? block_->GetDesc()->cd : nullptr;
    if (cd != nullptr)
      return cd->GetRsrcString(id);
    // One buffer serves all calls, so a text holds only until the next one; bind passes each to
    // the list before asking for another. Longer strings are cut to 255 characters.
    static char text[256];
    LoadStringA(instance_, static_cast<UINT>(id), text, sizeof text);
    return text;
  }

  // Runs f on each control of the parameter that exists on the page, so a spinner's edit field and
  // its arrows change together. Ids without a control are skipped.
  template <class F> void forEachControl(ParamID id, F f) {
    const ParamDef *def = block_->GetParamDef(id);
    for (int i = 0; def && i < def->ctrl_count; ++i)
      if (HWND control = GetDlgItem(page_, def->ctrl_IDs[i]))
        f(control);
  }

  // One-time setup of the controls in table order, each followed by its first show.
  void bind() {
    for (int i = 0; i < block_->NumParams(); ++i) {
      const ParamDef &def = block_->GetDesc()->paramDefAt(i);
      if (def.ctrl_count <= 0 || def.ctrl_IDs == nullptr)
        continue;
      // Control ids come in pairs, edit field then spinner. Six ids make three pairs, with edits
      // at 0, 2 and 4 and spinners at 1, 3 and 5.
      for (int pair = 0; def.ctrl_type == TYPE_SPINNER && pair < def.ctrl_count / 2; ++pair) {
        if (ISpinnerControl *spinner = GetISpinner(GetDlgItem(page_, def.ctrl_IDs[2 * pair + 1]))) {
          bool integer = isIntType(def.type);
          // The range must be read from the member the type uses, since the other one is left at
          // zero. Without a range, plus and minus 1e30 serve as no limit.
          float low = def.has_range ? (integer ? def.range_low.i : def.range_low.f) : -1e30f;
          float high = def.has_range ? (integer ? def.range_high.i : def.range_high.f) : 1e30f;
          spinner->SetLimits(low, high, FALSE);
          // An automatic step is 1 for whole numbers and 0.1 for floats.
          spinner->SetScale(def.spin_scale > 0.0f ? def.spin_scale : (integer ? 1.0f : 0.1f));
          spinner->LinkToEdit(GetDlgItem(page_, def.ctrl_IDs[2 * pair]), integer ? EDITTYPE_INT : def.spin_type);
          ReleaseISpinner(spinner);
        }
      }
      if (def.ctrl_type == TYPE_INT_COMBOBOX && def.item_count > 0) {
        HWND combo = GetDlgItem(page_, def.ctrl_IDs[0]);
        // Items from the dialog template are dropped first, because an item's index is the
        // parameter's value. Lists with no items in the definition are left alone.
        SendMessageA(combo, CB_RESETCONTENT, 0, 0);
        for (int item = 0; item < def.item_count; ++item)
          SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(itemText(def.items[item])));
      } else if (def.ctrl_type == TYPE_CHECKBUTTON) {
        if (ICustButton *button = GetICustButton(GetDlgItem(page_, def.ctrl_IDs[0]))) {
          button->SetType(CBT_CHECK);
          ReleaseICustButton(button);
        }
      }
      show(def);
      // This comes after show, but a check box later in the table that lists this parameter in
      // enable_ctrls sets the state again by its own value.
      if (!def.ctrl_enabled)
        Enable(def.ID, FALSE);
    }
  }

  // The block's value of def in its controls; a check box also sets the parameters it enables.
  void show(const ParamDef &def) {
    if (def.ctrl_count <= 0 || def.ctrl_IDs == nullptr)
      return;
    TimeValue t = time();
    HWND first = GetDlgItem(page_, def.ctrl_IDs[0]);
    switch (def.ctrl_type) {
    case TYPE_SPINNER:
      // One edit and spinner pair per value: a number, or the components of a point or colour.
      for (int pair = 0; pair < def.ctrl_count / 2; ++pair)
        if (ISpinnerControl *spinner = GetISpinner(GetDlgItem(page_, def.ctrl_IDs[2 * pair + 1]))) {
          // Int types are tested first, so GetPoint3 is reached only for other types with more
          // than two controls; pair then picks the component. A single float goes through the
          // dimension, if it has one.
          if (isIntType(def.type))
            spinner->SetValue(block_->GetInt(def.ID, t), FALSE);
          else if (def.ctrl_count > 2)
            spinner->SetValue(block_->GetPoint3(def.ID, t)[pair], FALSE);
          else
            spinner->SetValue(def.dim ? def.dim->Convert(block_->GetFloat(def.ID, t)) : block_->GetFloat(def.ID, t),
                              FALSE);
          ReleaseISpinner(spinner);
        }
      break;
    case TYPE_SINGLECHEKBOX:
      SendMessageA(first, BM_SETCHECK, block_->GetInt(def.ID, t) ? BST_CHECKED : BST_UNCHECKED, 0);
      // Runs at each show, so dependent controls also follow changes made by code and not just
      // clicks.
      for (int i = 0; i < def.enable_ctrl_count; ++i)
        Enable(def.enable_ctrls[i], block_->GetInt(def.ID, t) != 0);
      break;
    case TYPE_RADIO:
      // A button's place among the ids is its value: with three ids, value 2 checks the third. A
      // value outside the list leaves them all off.
      for (int i = 0; i < def.ctrl_count; ++i)
        SendDlgItemMessageA(page_, def.ctrl_IDs[i], BM_SETCHECK,
                            i == block_->GetInt(def.ID, t) ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case TYPE_INT_COMBOBOX:
      SendMessageA(first, CB_SETCURSEL, static_cast<WPARAM>(block_->GetInt(def.ID, t)), 0);
      break;
    case TYPE_EDITBOX:
      if (ICustEdit *edit = GetICustEdit(first)) {
        const char *text = block_->GetStr(def.ID, t);
        edit->SetText(text ? text : "");
        ReleaseICustEdit(edit);
      }
      break;
    case TYPE_COLORSWATCH:
      if (IColorSwatch *swatch = GetIColorSwatch(first)) {
        swatch->SetColor(toColorRef(block_->GetColor(def.ID, t)), FALSE);
        ReleaseIColorSwatch(swatch);
      }
      break;
    case TYPE_CHECKBUTTON:
      if (ICustButton *button = GetICustButton(first)) {
        button->SetCheck(block_->GetInt(def.ID, t) != 0);
        ReleaseICustButton(button);
      }
      break;
    default:
      // Control types not handled above, such as sliders and list boxes, show nothing.
      if (isButtonType(def.ctrl_type))
        if (ICustButton *button = GetICustButton(first)) {
          button->SetText(nameOf(block_->GetReferenceTarget(def.ID, t)).c_str());
          ReleaseICustButton(button);
        }
      break;
    }
  }

  // The parameter one of whose control ids is id, with that id's place among them.
  const ParamDef *paramOfControl(int id, int &place) {
    for (int i = 0; i < block_->NumParams(); ++i) {
      const ParamDef &def = block_->GetDesc()->paramDefAt(i);
      for (int c = 0; c < def.ctrl_count && def.ctrl_IDs; ++c)
        if (def.ctrl_IDs[c] == id) {
          place = c;
          return &def;
        }
    }
    return nullptr;
  }

  // Clamps in the parameter's own type before storing: with an int range of 1 to 10, 12 is stored
  // as 10. The low bound must not exceed the high one, as std::clamp requires.
  void store(const ParamDef &def, float value) {
    TimeValue t = time();
    if (isIntType(def.type)) {
      int v = static_cast<int>(value);
      if (def.has_range)
        v = std::clamp(v, def.range_low.i, def.range_high.i);
      block_->SetValue(def.ID, t, v);
    } else {
      if (def.has_range)
        value = std::clamp(value, def.range_low.f, def.range_high.f);
      block_->SetValue(def.ID, t, value);
    }
  }

  // What the user did to a control goes into the block, then the control shows what was kept.
  void takeControl(UINT message, WPARAM wParam) {
    int place = 0;
    // Every message after WM_INITDIALOG comes here, and its wParam may match a control id by
    // chance. Each case therefore checks the message before it touches the block.
    const ParamDef *def = paramOfControl(LOWORD(wParam), place);
    if (def == nullptr)
      return;
    HWND control = GetDlgItem(page_, LOWORD(wParam));
    TimeValue t = time();
    WORD code = HIWORD(wParam);
    switch (def->ctrl_type) {
    case TYPE_SPINNER:
      // Odd places are the spinners; messages under an edit field's id are ignored.
      if (message != CC_SPINNER_CHANGE || place % 2 != 1)
        return;
      if (ISpinnerControl *spinner = GetISpinner(control)) {
        if (def->ctrl_count > 2 && !isIntType(def->type)) {
          // The whole point is read and written back so the other components survive. The spinner
          // at place 3 changes component 1, and the single float range applies to each component.
          Point3 value = block_->GetPoint3(def->ID, t);
          value[place / 2] = def->has_range
                                 ? std::clamp(spinner->GetFVal(), def->range_low.f, def->range_high.f)
                                 : spinner->GetFVal();
          block_->SetValue(def->ID, t, value);
        } else {
          float shown = spinner->GetFVal();
          // The shown number is turned back into the stored one before store clamps it, so the
          // range is in stored units.
          store(*def, isIntType(def->type) ? static_cast<float>(spinner->GetIVal())
                                           : def->dim ? def->dim->Unconvert(shown) : shown);
        }
        ReleaseISpinner(spinner);
      }
      break;
    case TYPE_SINGLECHEKBOX:
      if (message != WM_COMMAND || code != BN_CLICKED)
        return;
      block_->SetValue(def->ID, t, SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
      break;
    case TYPE_RADIO:
      if (message != WM_COMMAND || code != BN_CLICKED)
        return;
      block_->SetValue(def->ID, t, place);
      break;
    case TYPE_INT_COMBOBOX:
      if (message != WM_COMMAND || code != CBN_SELCHANGE)
        return;
      store(*def, static_cast<float>(SendMessageA(control, CB_GETCURSEL, 0, 0)));
      break;
    case TYPE_EDITBOX:
      if (message != WM_CUSTEDIT_ENTER)
        return;
      if (ICustEdit *edit = GetICustEdit(control)) {
        char text[1024];
        edit->GetText(text, sizeof text);
        block_->SetValue(def->ID, t, text);
        ReleaseICustEdit(edit);
      }
      break;
    case TYPE_COLORSWATCH:
      if (message != CC_COLOR_CHANGE)
        return;
      if (IColorSwatch *swatch = GetIColorSwatch(control)) {
        block_->SetValue(def->ID, t, swatch->GetAColor());
        ReleaseIColorSwatch(swatch);
      }
      break;
    case TYPE_CHECKBUTTON:
      if (message != WM_COMMAND || code != BN_CLICKED)
        return;
      if (ICustButton *button = GetICustButton(control)) {
        block_->SetValue(def->ID, t, button->IsChecked() ? 1 : 0);
        ReleaseICustButton(button);
      }
      break;
    default:
      // Without a browser callback the click is ignored. A null answer counts as cancelled and
      // leaves the current reference in place.
      if (!isButtonType(def->ctrl_type) || message != WM_COMMAND || code != BN_CLICKED || !browserAnswer())
        return;
      if (ReferenceTarget *chosen = browserAnswer()(def->type))
        block_->SetValue(def->ID, t, chosen);
      break;
    }
    // Clamping or an accessor may have changed the value, and a check box must also update the
    // controls it enables.
    show(*def);
  }

  // The map does not own the block.
  IParamBlock2 *block_;
  // Null for a command-panel map; this decides where the time comes from and who removes the page.
  IRendParams *dialog_;
  HINSTANCE instance_;
  // Freed through DeleteThis when the map is destroyed; replacing it does not free the old one.
  ParamMap2UserDlgProc *proc_;
  HWND page_ = nullptr;
};

// Shared by all the factories. Template is either a resource name or a template in memory, and the
// choice is made at compile time because addPage takes them as separate arguments.
template <class Template>
IParamMap2 *create(IParamBlock2 *block, IRendParams *dialog, HINSTANCE instance, Template dialogTemplate,
                   LPCSTR title, DWORD flags, ParamMap2UserDlgProc *proc, int category) {
  if (block == nullptr)
    return nullptr;
  auto *map = new ParamMap2(block, dialog, instance, proc);
  auto param = reinterpret_cast<LPARAM>(map);
  HWND page;
  if (dialog)
    page = dialog->AddRollupPage(instance, dialogTemplate, ParamMap2::pageProcedure, title, param, flags, category);
  else if constexpr (std::is_same_v<Template, LPCSTR>)
    page = commandPanelRollup().addPage(instance, dialogTemplate, nullptr, ParamMap2::pageProcedure, title, param,
                                        flags, category);
  else
    page = commandPanelRollup().addPage(instance, nullptr, dialogTemplate, ParamMap2::pageProcedure, title, param,
                                        flags, category);
  if (page == nullptr) {
    // Detaching the procedure first keeps the destructor from freeing it, so after a failure it
    // still belongs to the caller.
    map->SetUserDlgProc(nullptr);
    delete map;
    return nullptr;
  }
  return map;
}

} // namespace

IParamMap2 *CreateRParamMap2(IParamBlock2 *block, IRendParams *dialog, HINSTANCE instance, int templateId,
                             LPCSTR title, DWORD flags, ParamMap2UserDlgProc *proc, HWND, int category) {
  // A null dialog must stop here, since create would take it to mean the command panel.
  if (dialog == nullptr)
    return nullptr;
  // MAKEINTRESOURCEA yields a non-const LPSTR; the cast makes Template deduce as LPCSTR, which the
  // type test in create relies on.
  return create(block, dialog, instance, static_cast<LPCSTR>(MAKEINTRESOURCEA(templateId)), title, flags, proc,
                category);
}

IParamMap2 *CreateRParamMap2(IParamBlock2 *block, IRendParams *dialog, HINSTANCE instance,
                             const DLGTEMPLATE *dialogTemplate, LPCSTR title, DWORD flags, ParamMap2UserDlgProc *proc,
                             HWND, int category) {
  if (dialog == nullptr)
    return nullptr;
  return create(block, dialog, instance, dialogTemplate, title, flags, proc, category);
}

// The virtual destructor does the work: it unregisters the map, removes the page and frees the
// user procedure.
void DestroyRParamMap2(IParamMap2 *map) { delete map; }

IParamMap2 *CreateCPParamMap2(IParamBlock2 *block, Interface *, HINSTANCE instance, int templateId, LPCSTR title,
                              DWORD flags, ParamMap2UserDlgProc *proc, HWND, int category) {
  // The null dialog selects the command panel. The interface argument is not used; the time comes
  // from GetCOREInterface.
  return create(block, nullptr, instance, static_cast<LPCSTR>(MAKEINTRESOURCEA(templateId)), title, flags, proc,
                category);
}

IParamMap2 *CreateCPParamMap2(IParamBlock2 *block, Interface *, HINSTANCE instance,
                              const DLGTEMPLATE *dialogTemplate, LPCSTR title, DWORD flags,
                              ParamMap2UserDlgProc *proc, HWND, int category) {
  return create(block, nullptr, instance, dialogTemplate, title, flags, proc, category);
}

void DestroyCPParamMap2(IParamMap2 *map) { delete map; }

void ClassDesc2::InvalidateUI(ParamBlockDesc2 *pbd) {
  std::vector<ParamMap2 *> shown;
  {
    // The list is copied and the lock released before refreshing, because std::mutex is not
    // recursive and a map made or destroyed during a refresh takes the same lock.
    std::lock_guard<std::mutex> hold(openMaps().lock);
    shown = openMaps().maps;
  }
  for (ParamMap2 *map : shown)
    if (map->GetParamBlock()->GetDesc() == pbd)
      map->Invalidate();
}


IParamMap2 *CreateMParamMap2(IParamBlock2 *block, IMtlParams *editor, HINSTANCE instance, int templateId,
                             LPCSTR title, DWORD flags, ParamMap2UserDlgProc *proc) {
  if (editor == nullptr)
    return nullptr;
  // IMtlParams converts to IRendParams, so editor pages follow the same path as render dialog
  // pages.
  return create(block, editor, instance, static_cast<LPCSTR>(MAKEINTRESOURCEA(templateId)), title, flags, proc,
                ROLLUP_CAT_STANDARD);
}

IParamMap2 *CreateMParamMap2(IParamBlock2 *block, IMtlParams *editor, HINSTANCE instance,
                             const DLGTEMPLATE *dialogTemplate, LPCSTR title, DWORD flags, ParamMap2UserDlgProc *proc,
                             int category) {
  if (editor == nullptr)
    return nullptr;
  return create(block, editor, instance, dialogTemplate, title, flags, proc, category);
}

void DestroyMParamMap2(IParamMap2 *map) { delete map; }

MtlBase *Interface::DoMaterialBrowseDlg(HWND, DWORD, BOOL &newMat, BOOL &cancel) {
  newMat = FALSE;
  ReferenceTarget *chosen = browserAnswer() ? browserAnswer()(TYPE_MTL) : nullptr;
  auto *material = dynamic_cast<MtlBase *>(chosen);
  // Cancel is reported both when nothing was chosen and when the chosen target is not a MtlBase.
  cancel = material == nullptr;
  return material;
}

namespace hosthooks {

// Replaces the callback for every map; an empty function makes pick buttons ignore clicks and
// DoMaterialBrowseDlg report a cancel.
void setBrowserAnswer(std::function<ReferenceTarget *(ParamType2 type)> answer) {
  browserAnswer() = std::move(answer);
}

} // namespace hosthooks
