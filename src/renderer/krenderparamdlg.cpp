/*
 * Creates, shows and removes the rollouts of one open render dialog. The maps array holds a
 * pointer for each rollout on display and null for the others, and the remaining methods decide by
 * it. The constructor makes the fixed rollouts, and updateRolloutSet compares wanted with the
 * array to add or drop the conditional ones. DeleteThis takes everything down and frees the
 * object.
 */
#include "renderer/krenderparamdlg.h"

#include "foundation/moduleinstance.h"
#include "foundation/webstatic.h"
#include "host/paramblock.h"
#include "host/parammap2.h"
#include "renderer/krender.h"
#include "renderer/rolloutdlgproc.h"
#include "renderer/rolloutrules.h"

namespace {

// The value 0x4 is 1 shifted left by 2, so at first only rollout 2 opens unrolled.
unsigned rememberedOpenMask = 0x4;

}  // namespace

KRenderParamDlg::KRenderParamDlg(KRender& renderer, IRendParams* ir) : renderer(renderer), ir(ir) {
  // Done before any map is made, so a settings change notified during the set-up already finds
  // this dialog.
  renderer.setParamDlg(this);
  for (int i = 0; i < rollouts::rolloutCount; ++i)
    if (rollouts::table[i].atOpen) createMap(i);
  // About has its own pointer outside the maps array, so updateRolloutSet never removes it.
  const rollouts::Rollout& about = rollouts::about;
  aboutMap = CreateRParamMap2(renderer.getBlock(about.block), ir, moduleInstance(), about.templateId, about.title,
                              APPENDROLL_CLOSED, new RolloutDlgProc(renderer, nullptr, rollouts::aboutIndex),
                              nullptr, ROLLUP_CAT_STANDARD + about.category);
  updateRolloutSet();
}

KRenderParamDlg::~KRenderParamDlg() = default;

void KRenderParamDlg::DeleteThis() {
  for (int i = 0; i < rollouts::rolloutCount; ++i) {
    if (maps[i] == nullptr) continue;
    // The panel state must be read before destroyMap, since it is asked through the map's window.
    if (ir->IsRollupPanelOpen(maps[i]->GetHWnd())) rememberedOpenMask |= 1u << i;
    destroyMap(i);
  }
  if (aboutMap) DestroyRParamMap2(aboutMap);
  aboutMap = nullptr;
  if (WebStatic* link = renderer.getAboutLink()) {
    WebStatic::destroy(link);
    renderer.setAboutLink(nullptr);
  }
  if (renderer.getParamDlg() == this) renderer.setParamDlg(nullptr);
  // This must stay the last statement, as no member may be touched after it.
  delete this;
}

unsigned KRenderParamDlg::getRememberedOpenMask() { return rememberedOpenMask; }

IParamMap2* KRenderParamDlg::getMap(int index) const {
  return index >= 0 && index < rollouts::rolloutCount ? maps[index] : nullptr;
}

void KRenderParamDlg::applyRules(int index) {
  if (IParamMap2* map = getMap(index)) applyRolloutRules(renderer, index, map);
}

void KRenderParamDlg::createMap(int index) {
  const rollouts::Rollout& rollout = rollouts::table[index];
  // With the mask at 0x4, index 2 gives flags 0 and opens, while index 3 tests 0x8 and starts
  // rolled up.
  const DWORD flags = rememberedOpenMask & (1u << index) ? 0 : APPENDROLL_CLOSED;
  maps[index] = CreateRParamMap2(renderer.getBlock(rollout.block), ir, moduleInstance(), rollout.templateId,
                                 rollout.title, flags, new RolloutDlgProc(renderer, this, index), nullptr,
                                 ROLLUP_CAT_STANDARD + rollout.category);
  // Works only after the map is stored, because applyRules looks it up in the array.
  applyRules(index);
}

void KRenderParamDlg::destroyMap(int index) {
  DestroyRParamMap2(maps[index]);
  maps[index] = nullptr;
}

bool KRenderParamDlg::wanted(int index) const {
  using namespace settings;
  IParamBlock2* giBlock = renderer.getBlock(giBlockId);
  const int primary = giBlock->GetInt(gi_primary_type);
  const int secondary = giBlock->GetInt(gi_secondary_type);
  const int sampler = renderer.getBlock(imageSamplerBlockId)->GetInt(imageSampler_type);
  switch (index) {
    case rollouts::qmcGI: return primary == 2 || secondary == 2;
    case rollouts::irradianceMap: return primary == 0;
    case rollouts::photonMap: return primary == 1 || secondary == 1;
    case rollouts::lightCache: return primary == 3 || secondary == 3;
    case rollouts::fixedSampler: return sampler == 0;
    case rollouts::adaptiveQMCSampler: return sampler == 1;
    case rollouts::adaptiveSubdivisionSampler: return sampler == 2;
    // The unconditional rollouts answer with their present state, so updateRolloutSet leaves them
    // as they are.
    default: return maps[index] != nullptr;
  }
}

void KRenderParamDlg::updateRolloutSet() {
  // For example, primary 0, secondary 3 and sampler 1 leave the irradiance map, light cache and
  // adaptive QMC rollouts as the conditional ones.
  for (int i = 0; i < rollouts::rolloutCount; ++i) {
    const bool want = wanted(i);
    if (want && maps[i] == nullptr)
      createMap(i);
    else if (!want && maps[i] != nullptr)
      destroyMap(i);
  }
  ir->GetIRollup()->UpdateLayout();
}
