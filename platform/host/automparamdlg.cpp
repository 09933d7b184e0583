// The material editor's rollouts that a class descriptor builds from its block descriptions.
#include "host/classdesc.h"

#include "host/imtlparams.h"
#include "host/paramblock.h"
#include "host/paramblockdesc.h"
#include "host/paramdlg.h"
#include "host/parammap2.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// One dialog for the automatic rollouts of one object. It owns the parameter maps added to it and
// destroys them with itself; the descriptor is not owned and must outlive it, because the
// destructor calls it.
class AutoMParamDlg : public ParamDlg {
public:
  AutoMParamDlg(ClassDesc2 *cd, ReferenceTarget *thing) : cd_(cd), thing_(thing) {}
  ~AutoMParamDlg() override {
    for (IParamMap2 *map : maps_) {
      // Must come before the map is destroyed, because the descriptor reads the rollout's open
      // state through the map's window.
      cd_->editorPageClosing(map);
      DestroyMParamMap2(map);
    }
  }

  void add(IParamMap2 *map) { maps_.push_back(map); }
  bool empty() const { return maps_.empty(); }

  Class_ID ClassID() override { return cd_->ClassID(); }
  void SetThing(ReferenceTarget *thing) override {
    thing_ = thing;
    for (IParamMap2 *map : maps_) {
      // Blocks are matched by id; a map whose id the new object lacks keeps its former block.
      if (IParamBlock2 *block = thing->GetParamBlockByID(map->GetParamBlock()->ID()))
        map->SetParamBlock(block);
      if (ParamMap2UserDlgProc *proc = map->GetUserDlgProc())
        proc->SetThing(thing);
    }
  }
  ReferenceTarget *GetThing() override { return thing_; }
  void SetTime(TimeValue) override { ReloadDialog(); }
  void ReloadDialog() override {
    for (IParamMap2 *map : maps_)
      map->Invalidate();
  }
  void DeleteThis() override { delete this; }

private:
  ClassDesc2 *cd_;
  ReferenceTarget *thing_;
  std::vector<IParamMap2 *> maps_;
};

} // namespace

ParamDlg *ClassDesc2::CreateParamDlgs(HWND, IMtlParams *imp, ReferenceTarget *obj) {
  auto dialog = std::make_unique<AutoMParamDlg>(this, obj);
  for (ParamBlockDesc2 *pbd : paramBlockDescs_) {
    if (!(pbd->flags & P_AUTO_UI))
      continue;
    IParamBlock2 *block = obj->GetParamBlockByID(pbd->ID);
    if (block == nullptr || block->ID() != pbd->ID)
      continue;
    // Zeroed so that the title is an empty string when no resource string is found.
    char title[256] = {};
    LoadStringA(HInstance(), static_cast<UINT>(pbd->title), title, sizeof title);
    if (IParamMap2 *map = CreateMParamMap2(block, imp, HInstance(), pbd->dlg_template, title, pbd->rollup_flags,
                                           pbd->dlg_proc)) {
      dialog->add(map);
      // Recorded here so that editorPageClosing can later find the page by its map.
      editorPageShown(pbd, map, imp->GetIRollup());
    }
  }
  // Null when no rollout was made; otherwise the caller takes over the dialog and frees it with
  // DeleteThis.
  return dialog->empty() ? nullptr : dialog.release();
}

void ClassDesc2::editorPageShown(ParamBlockDesc2 *pbd, IParamMap2 *map, IRollupWindow *rollup) {
  editorPages_.push_back({pbd, map, rollup});
}

void ClassDesc2::editorPageClosing(IParamMap2 *map) {
  auto page = std::find_if(editorPages_.begin(), editorPages_.end(), [map](const EditorPage &p) { return p.map == map; });
  if (page == editorPages_.end())
    return;
  const bool open = page->rollup->IsPanelOpen(page->rollup->GetPanelIndex(map->GetHWnd())) != FALSE;
  // Each block description has one remembered state, which is overwritten at every closing. It
  // lives in the descriptor, so it outlasts the dialog.
  auto kept = std::find_if(rolloutOpen_.begin(), rolloutOpen_.end(), [&](const auto &k) { return k.first == page->pbd; });
  if (kept != rolloutOpen_.end())
    kept->second = open;
  else
    rolloutOpen_.emplace_back(page->pbd, open);
  editorPages_.erase(page);
}

void ClassDesc2::RestoreRolloutState() {
  for (const EditorPage &page : editorPages_) {
    // The description's flag counts only until a page has been closed once; after that the
    // remembered state wins, so a page flagged closed but left open comes back open.
    bool open = !(page.pbd->rollup_flags & APPENDROLL_CLOSED);
    for (const auto &[pbd, wasOpen] : rolloutOpen_)
      if (pbd == page.pbd)
        open = wasOpen;
    page.rollup->SetPanelOpen(page.rollup->GetPanelIndex(page.map->GetHWnd()), open ? TRUE : FALSE);
  }
}
