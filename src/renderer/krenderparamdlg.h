// The renderer's rollouts in the host's render dialog: one parameter map per settings block of
// the rollout table, made when the dialog opens or when the settings call for it, and the About
// rollout. While it exists the renderer points to it, so that changes of the settings can update
// the rollouts.
#pragma once

#include "host/renderer.h"
#include "renderer/rollouttable.h"

class IParamMap2;
class IRendParams;
class KRender;

class KRenderParamDlg : public RendParamDlg {
public:
  // Makes the rollouts marked "at open", each rolled up unless its bit is set in the
  // remembered-open mask, then the About rollout (rolled up), then the conditional ones.
  KRenderParamDlg(KRender& renderer, IRendParams* ir);
  KRenderParamDlg(const KRenderParamDlg&) = delete;
  KRenderParamDlg& operator=(const KRenderParamDlg&) = delete;

  void AcceptParams() override {}
  void RejectParams() override {}
  // Remembers the open rollouts, removes every rollout and the About hyperlink, clears the
  // renderer's pointer to this dialog when it still points here, and frees the dialog.
  void DeleteThis() override;

  // Makes the conditional rollouts that the GI engines and the image sampler call for, removes
  // the others, and has the host lay out the rollup again.
  void updateRolloutSet();
  // The map of rollout index, null when that rollout is not shown.
  IParamMap2* getMap(int index) const;
  // Applies the state rules of rollout index when it is shown.
  void applyRules(int index);

  // The process-wide mask of rollouts to show open: bit i for rollout i; 0x4 at start. Rollouts
  // open when a dialog closes add their bits; none is ever removed.
  static unsigned getRememberedOpenMask();

private:
  ~KRenderParamDlg() override;
  void createMap(int index);
  void destroyMap(int index);
  bool wanted(int index) const;

  KRender& renderer;
  IRendParams* ir;
  IParamMap2* maps[rollouts::rolloutCount] = {};
  IParamMap2* aboutMap = nullptr;
};
