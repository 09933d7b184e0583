/*
 * Serves the render dialog's rollout pages through one message procedure, told apart by the
 * rollout index each object carries. Initialisation fills the combo boxes and labels from the
 * parameter block and then applies the page's state rules. Commands go first through the
 * file-button and fixed-list tables, and what those don't claim goes to a switch on the rollout.
 * Choices are written to the page's parameter block or to the renderer, which owns the filter
 * kernel, stamp font and About link. Combo positions double as stored values for the fixed lists,
 * the presets and the region sequences, so the order of their entries matters.
 */
#include "renderer/rolloutdlgproc.h"

#include "driver/gimapcommands.h"
#include "foundation/moduleinstance.h"
#include "foundation/webstatic.h"
#include "host/bitmap.h"
#include "host/classdesc.h"
#include "host/classdirectory.h"
#include "host/coreinterface.h"
#include "host/customcontrols.h"
#include "host/filterkernel.h"
#include "host/mtl.h"
#include "host/paramblock.h"
#include "host/pbbitmap.h"
#include "renderer/krender.h"
#include "renderer/krendermodule.h"
#include "renderer/krenderparamdlg.h"
#include "renderer/nodepropertiesdialog.h"
#include "renderer/presetsdialog.h"
#include "renderer/rolloutrules.h"
#include "renderer/serverlistdialog.h"

#include <cctype>
#include <cstdio>
#include <cstring>

using namespace settings;
namespace ids = rollouts::ids;

namespace {

// Room of a chosen file name, terminator included.
constexpr int nameRoom = 512;
// The first host release whose parameter maps handle the override-material button.
constexpr DWORD mapBrowsedMaterialRelease = 7000;

// The byte count is divided by 1048576.0, a double, so fractions survive: 1572864 bytes read as
// "1.5 MB". Called when the page opens and again after a reset, so the label follows the cleared
// map.
void showIrradianceMapInfo(HWND page) {
  int samples = 0;
  unsigned bytes = 0;
  giGetIrradianceMapInfo(samples, bytes);
  char text[128];
  std::snprintf(text, sizeof text, "%u samples\n%u bytes (%.1f MB)", static_cast<unsigned>(samples), bytes,
                bytes / 1048576.0);
  SetDlgItemTextA(page, ids::irradianceInfo, text);
}

void showCausticsInfo(HWND page) {
  int photons = 0;
  unsigned bytes = 0;
  giGetCausticsPhotonMapInfo(photons, bytes);
  char text[160];
  std::snprintf(text, sizeof text, "Photon map has %i samples\nPhoton map takes %u bytes\n(%.1f MB)", photons, bytes,
                bytes / 1048576.0);
  SetDlgItemTextA(page, ids::causticsInfo, text);
}

// Clears the combo first, so filling it twice leaves no duplicates. Items go in by table order,
// because the position chosen later is what gets stored in the parameter.
void fillList(HWND combo, std::span<const char* const> items) {
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  for (const char* item : items) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
}

// Gives CB_ERR, which is -1, when nothing is selected; callers that use the result as an index
// must check for it.
int selection(HWND window, int id) { return static_cast<int>(SendDlgItemMessageA(window, id, CB_GETCURSEL, 0, 0)); }

// The result is tested for null by both users before they index it.
SubClassList* filterKernelClasses() {
  return GetCOREInterface()->GetDllDir().ClassDir().GetClassList(FILTER_KERNEL_CLASS_ID);
}

// Every filter-kernel class by name, the renderer's own selected.
void fillFilterKernels(KRender& renderer, IParamMap2* map) {
  HWND combo = GetDlgItem(map->GetHWnd(), ids::filterKernel);
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  FilterKernel* current = renderer.getFilterKernel();
  // Stays -1 when the renderer has no kernel or its class is not in the list; CB_SETCURSEL with -1
  // then leaves the combo without a selection.
  int selected = -1;
  SubClassList* kernels = filterKernelClasses();
  for (int i = 0; kernels && i < kernels->Count(ACC_ALL); ++i) {
    ClassDesc2* cd = (*kernels)[i].CD();
    const LRESULT item = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(cd->ClassName()));
    // Keeps the class's index in the kernel list with the entry. command() reads it back to find
    // the class, so it does not take the combo position for a class index.
    SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(item), i);
    if (current && cd->ClassID() == current->ClassID()) selected = static_cast<int>(item);
  }
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// Entry i stands for sequence i of the renderer's list: initialise() selects by the stored number,
// and systemCommand() stores the chosen position.
void fillRegionSequences(KRender& renderer, HWND combo) {
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  const RegionSequenceList& sequences = renderer.getRegionSequences();
  for (int i = 0; i < sequences.getCount(); ++i) {
    char name[128] = "";
    sequences.get(i)->getName(name, sizeof name);
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  }
}

void setupAbout(KRender& renderer, HWND window) {
  char version[64];
  std::snprintf(version, sizeof version, rollouts::versionFormat, rollouts::versionName);
  SetDlgItemTextA(window, ids::aboutVersion, version);
  SetDlgItemTextA(window, ids::aboutNotice, rollouts::aboutNotice);
  // The link of an earlier opening is destroyed before the new one is created, so reopening the
  // page does not pile them up.
  if (WebStatic* old = renderer.getAboutLink()) WebStatic::destroy(old);
  WebStatic* link = WebStatic::create(GetDlgItem(window, ids::aboutPicture), rollouts::aboutBitmapId);
  if (link)
    for (const rollouts::LinkArea& area : rollouts::aboutLinks)
      link->addLink(area.x, area.y, area.width, area.height, rollouts::makerAddress);
  // Stored even when creation gave null; otherwise the renderer would keep pointing at the link
  // destroyed above.
  renderer.setAboutLink(link);
}

// Turns a missing string into an empty one, so callers can pass the result on without a null
// check.
const char* text(IParamBlock2* block, ParamID param, TimeValue t) {
  const char* value = block->GetStr(param, t);
  return value ? value : "";
}

// Runs a file button's chooser from its parameter; on OK stores the name, shows it, switches
// auto-saving on, and saves the cache, telling the user when that failed.
void chooseInto(const rollouts::FileButton& button, IParamMap2* map, HWND window, TimeValue t) {
  IParamBlock2* block = map->GetParamBlock();
  std::optional<std::string> chosen = chooseFile(window, button.title, *button.kind, text(block, button.param, t),
                                                 button.save);
  // Cancelling leaves the parameter, the label and the auto-save switch as they were.
  if (!chosen) return;
  block->SetValue(button.param, t, chosen->c_str());
  map->Invalidate(button.param);
  if (button.label) showFileName(window, button.label, chosen->c_str());
  // A zero label or auto-save entry in the button's row means that the button has none, and the
  // step is skipped.
  if (button.autoSave) {
    block->SetValue(button.autoSave, t, 1);
    map->Invalidate(button.autoSave);
  }
  // Runs after the name is stored, so a failed save still leaves the new name in the parameter. A
  // result other than 0 counts as failure, and an empty name is never passed to the save function.
  if (button.saveCache && !chosen->empty() && button.saveCache(chosen->c_str()) != 0) {
    const std::string message = std::string("An error occured while saving the ") + button.cache;
    MessageBoxA(window, message.c_str(), "Kelo error", MB_OK | MB_ICONWARNING);
  }
}

}  // namespace

std::optional<std::string> chooseFile(HWND owner, const char* title, const rollouts::FileKind& kind,
                                      const char* initial, bool save) {
  char name[nameRoom] = "";
  // Copies at most 511 characters into a zeroed buffer of 512, so the last byte stays the
  // terminator even when the initial name is longer.
  std::strncpy(name, initial ? initial : "", nameRoom - 1);
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = kind.filter;
  dialog.nFilterIndex = 1;
  // The chooser both starts from this buffer and writes its answer there, which is why the initial
  // name is copied instead of passed directly.
  dialog.lpstrFile = name;
  dialog.nMaxFile = nameRoom;
  dialog.lpstrTitle = title;
  dialog.lpstrDefExt = kind.extension;
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST |
                 (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  const BOOL chosen = save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog);
  // The system call also returns zero when the dialog itself fails, so an error looks the same as
  // a cancel to the caller.
  if (!chosen) return std::nullopt;
  return std::string(name);
}

bool removeFrameNumber(std::string& name) {
  const size_t dot = name.rfind('.');
  // The second test keeps dot - 4 from wrapping below zero. In "a12.map" the dot is at 3, so there
  // is no room for four digits and the name stays whole.
  if (dot == std::string::npos || dot < 4) return false;
  for (size_t i = dot - 4; i < dot; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  // For "gi0012.map" the dot is at 6, positions 2 to 5 are digits, and "gi.map" remains. Only four
  // digits go: "gi10012.map" becomes "gi1.map".
  name.erase(dot - 4, 4);
  return true;
}

void showFileName(HWND page, int id, const char* name) {
  SetDlgItemTextA(page, id, name && name[0] ? name : "<None>");
}

void applyIrradiancePreset(IParamBlock2* block, int preset) {
  // Preset 0 and numbers outside the table skip the values, yet the number itself is still stored
  // below.
  if (preset > 0 && preset < rollouts::irradiancePresetCount) {
    for (int i = 0; i < rollouts::irradiancePresetValueCount; ++i) {
      const ParamID param = rollouts::irradiancePresetParams[i];
      const float value = rollouts::irradiancePresets[preset][i];
      // The table holds floats for both kinds of parameter. Integer parameters get a cast value,
      // so that SetValue's integer form is chosen; the cast drops any fraction.
      if (block->GetParameterType(param) == TYPE_INT)
        block->SetValue(param, 0, static_cast<int>(value));
      else
        block->SetValue(param, 0, value);
    }
  }
  block->SetValue(gi_irradmap_preset, 0, preset);
  // The block has a map only while a page shows it, so presets can also be applied with no rollout
  // open.
  if (IParamMap2* map = block->GetMap()) map->Invalidate();
}

INT_PTR RolloutDlgProc::DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam,
                                LPARAM) {
  // A host callback: nothing may escape to the host's message loop.
  try {
    switch (message) {
      case WM_INITDIALOG:
        initialise(map, window);
        return TRUE;
      case WM_COMMAND:
        // For WM_COMMAND the low word of wParam is the control's id and the high word its
        // notification code.
        return command(t, map, window, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
      case WM_DESTROY:
        return TRUE;
      default:
        return FALSE;
    }
  } catch (...) {
    // An exception is reported as a message not handled. Whatever was stored or filled before the
    // throw stays in place.
    return FALSE;
  }
}

void RolloutDlgProc::initialise(IParamMap2* map, HWND window) {
  // The About page has no lists, parameters or rules, so it leaves before the map is touched.
  if (index == rollouts::aboutIndex) {
    setupAbout(renderer, window);
    return;
  }
  IParamBlock2* block = map->GetParamBlock();
  for (const rollouts::FixedList& list : rollouts::fixedListTable) {
    if (list.rollout != index) continue;
    HWND combo = GetDlgItem(window, list.control);
    fillList(combo, list.items);
    // The stored number is used directly as the list position.
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(block->GetInt(list.param)), 0);
  }
  switch (index) {
    case rollouts::frameBuffer:
      SetDlgItemTextA(window, ids::splitFileLabel, text(block, output_splitfilename, 0));
      break;
    case rollouts::globalSwitches:
      if (ICustButton* button = GetICustButton(GetDlgItem(window, 1513))) {
        // Hands the button the renderer's drop handler for the override material. The button
        // interface is borrowed and must be released, as the next line does.
        button->SetDADMgr(&renderer.getOverrideMtlDrop());
        ReleaseICustButton(button);
      }
      break;
    case rollouts::imageSampler: fillFilterKernels(renderer, map); break;
    case rollouts::irradianceMap:
      showIrradianceMapInfo(window);
      showFileName(window, ids::irradianceAutoSaveFile, text(block, adv_irradmap_autoSaveFileName, 0));
      break;
    case rollouts::photonMap:
      showFileName(window, ids::photonAutoSaveFile, text(block, photonMap_autoSaveFileName, 0));
      break;
    case rollouts::caustics:
      showCausticsInfo(window);
      showFileName(window, ids::causticsLoadFile, text(block, caustics_loadFileName, 0));
      showFileName(window, ids::causticsAutoSaveFile, text(block, caustics_autoSaveFileName, 0));
      break;
    case rollouts::lightCache:
      showFileName(window, ids::lightCacheAutoSaveFile, text(block, lightcache_autoSaveFileName, 0));
      break;
    case rollouts::system: {
      HWND sequences = GetDlgItem(window, ids::regionSequence);
      fillRegionSequences(renderer, sequences);
      SendMessageA(sequences, CB_SETCURSEL, static_cast<WPARAM>(block->GetInt(system_region_sequence)), 0);
      break;
    }
    default: break;
  }
  // Brings the controls into line with the stored parameters once the page is filled. command()
  // does not call this again; it refreshes only the filter kernel's part.
  applyRolloutRules(renderer, index, map);
}

bool RolloutDlgProc::command(TimeValue t, IParamMap2* map, HWND window, int id, int code) {
  // Looked up before the switch below, so a button with a row in the table never reaches its
  // rollout's own handler.
  if (code == BN_CLICKED)
    for (const rollouts::FileButton& button : rollouts::fileButtonTable)
      if (button.rollout == index && button.button == id) {
        chooseInto(button, map, window, t);
        return true;
      }
  // Lists not marked as stored by the rollout are passed over here and can still be handled by the
  // switch.
  if (code == CBN_SELCHANGE) {
    for (const rollouts::FixedList& list : rollouts::fixedListTable)
      if (list.rollout == index && list.control == id && list.storedByRollout) {
        map->GetParamBlock()->SetValue(list.param, t, selection(window, id));
        return true;
      }
  }
  switch (index) {
    case rollouts::frameBuffer: return code == BN_CLICKED && frameBufferCommand(t, map, window, id);
    case rollouts::globalSwitches:
      if (code != BN_CLICKED) return false;
      // The major release sits in the high word of the version, so the shift leaves a number
      // comparable with 7000. From that release on the click is returned as not handled, and the
      // parameter map deals with it.
      if (id == 1513 && (GetHostVersion() >> 16) < mapBrowsedMaterialRelease) {
        BOOL newMaterial = FALSE, cancel = FALSE;
        MtlBase* material = GetCOREInterface()->DoMaterialBrowseDlg(window, 0, newMaterial, cancel);
        // A cancelled browser and a null material both leave the parameter alone, so this path
        // cannot clear an override material.
        if (!cancel && material) {
          map->GetParamBlock()->SetValue(options_overrideMtl_mtl, t, material);
          map->Invalidate(options_overrideMtl_mtl);
        }
        return true;
      }
      if (id == ids::overrideExclude) {
        GetCOREInterface()->DoExclusionListDialog(&renderer.getOverrideExcludes(), TRUE);
        return true;
      }
      return false;
    case rollouts::imageSampler:
      if (id != ids::filterKernel || code != CBN_SELCHANGE) return false;
      if (const int item = selection(window, id); item >= 0) {
        // Recovers the class index that fillFilterKernels() attached to the entry. A failed query
        // gives -1, which the range check below rejects.
        const auto entry = static_cast<int>(SendDlgItemMessageA(window, id, CB_GETITEMDATA, item, 0));
        SubClassList* kernels = filterKernelClasses();
        // The list is fetched anew, so the index is checked against its present length. If the
        // class creates nothing, the renderer keeps its current kernel.
        if (kernels && entry >= 0 && entry < kernels->Count(ACC_ALL))
          if (auto* kernel = static_cast<ReferenceTarget*>((*kernels)[entry].CD()->Create(FALSE)))
            renderer.ReplaceReference(KRender::filterKernelRef, kernel);
      }
      // The new kernel can have other parameters and another comment, so the labels and spinners
      // are rebuilt at once.
      updateFilterKernelUI(renderer, map);
      return true;
    case rollouts::irradianceMap: return irradianceMapCommand(t, map, window, id, code);
    case rollouts::system: return systemCommand(t, map, window, id, code);
    default: return false;
  }
}

bool RolloutDlgProc::frameBufferCommand(TimeValue t, IParamMap2* map, HWND window, int id) {
  IParamBlock2* block = map->GetParamBlock();
  // Button i sets size i: the ids and the size table run in parallel and must keep the same order
  // and length.
  for (int i = 0; i < 6; ++i)
    if (id == ids::sizeButtons[i]) {
      block->SetValue(output_width, t, rollouts::outputSizes[i].width);
      block->SetValue(output_height, t, rollouts::outputSizes[i].height);
      map->Invalidate(output_width);
      map->Invalidate(output_height);
      return true;
    }
  if (id == ids::showLastVFB) {
    static_cast<KRenderScripting*>(renderer.GetInterface(keloInterfaceId))->showLastVFB();
    return true;
  }
  if (id == ids::splitBrowse) {
    BitmapInfo info(text(block, output_splitfilename, t));
    if (TheManager->SelectFileOutput(&info, window, "Select Kelo G-Buffers file name")) {
      // The bitmap and its name are stored together. initialise() shows the name parameter when
      // the page opens, so updating the bitmap alone would leave an outdated label.
      block->SetValue(output_splitbitmap, t, new PBBitmap(info));
      block->SetValue(output_splitfilename, t, info.Name());
    }
    return true;
  }
  return false;
}

bool RolloutDlgProc::irradianceMapCommand(TimeValue t, IParamMap2* map, HWND window, int id, int code) {
  IParamBlock2* block = map->GetParamBlock();
  if (id == 987 && code == CBN_SELCHANGE) {
    // The combo position is the preset number, 0 being the custom entry.
    applyIrradiancePreset(block, selection(window, id));
    return true;
  }
  if (code != BN_CLICKED) return false;
  switch (id) {
    case ids::irradianceBrowse: {
      std::optional<std::string> chosen = chooseFile(window, "Choose irradiance map file", rollouts::irradianceMapFiles,
                                                     text(block, adv_irradmap_loadFileName, t), false);
      if (!chosen) return true;
      // Four digits before the extension mark a numbered sequence. With mode 0, picking
      // "gi0012.map" stores "gi.map" and sets mode 7, while "gi.map" sets mode 2.
      const bool numbered = removeFrameNumber(*chosen);
      block->SetValue(adv_irradmap_loadFileName, t, chosen->c_str());
      map->Invalidate(adv_irradmap_loadFileName);
      const int mode = block->GetInt(adv_irradmap_mode, t);
      // Modes 2 and 7 are those in which the state rules enable the file name, so a mode that
      // already uses it is not changed.
      if (mode != 2 && mode != 7) {
        block->SetValue(adv_irradmap_mode, t, numbered ? 7 : 2);
        map->Invalidate(adv_irradmap_mode);
      }
      return true;
    }
    case ids::irradianceReset:
      if (MessageBoxA(window, "Do you want to clear the irradiance map?", "Kelo", MB_YESNO) == IDYES) {
        giResetIrradianceMap();
        showIrradianceMapInfo(window);
      }
      return true;
    default: return false;
  }
}

bool RolloutDlgProc::systemCommand(TimeValue t, IParamMap2* map, HWND window, int id, int code) {
  // This list is filled from the renderer at run time, so its choice is stored here.
  if (id == ids::regionSequence && code == CBN_SELCHANGE) {
    map->GetParamBlock()->SetValue(system_region_sequence, t, selection(window, id));
    return true;
  }
  if (code != BN_CLICKED) return false;
  switch (id) {
    case ids::serverSettings: showServerListDialog(window); return true;
    // Object and light settings share one dialog and differ just in the property table passed to
    // it.
    case ids::objectSettings: showNodePropertiesDialog(objectPropertyTable()); return true;
    case ids::lightSettings: showNodePropertiesDialog(lightPropertyTable()); return true;
    case ids::presets: showPresetsDialog(&renderer, window); return true;
    case ids::stampFont: {
      // The chooser edits a copy, so cancelling leaves the renderer's font untouched.
      // CF_INITTOLOGFONTSTRUCT makes it open on the current font.
      LOGFONT font = renderer.getStampFont();
      CHOOSEFONTA chooser{};
      chooser.lStructSize = sizeof chooser;
      chooser.hwndOwner = window;
      chooser.lpLogFont = &font;
      chooser.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT;
      if (ChooseFontA(&chooser)) renderer.setStampFont(font);
      return true;
    }
    default: return false;
  }
}
