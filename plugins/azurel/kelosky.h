// KeloSky, the environment map of azurel: the analytic daylight sky of the scene's sun (the first
// enabled KeloSun, with its atmosphere), or of a picked node with the map's own atmosphere. In
// this renderer it adds the sun's disc weighted against the sun light's own sampling.
#pragma once

#include "azurel/sunskyparams.h"
#include "host/mtl.h"
#include "host/paramdef.h"

struct SkyModel;
class ClassDesc2;
class INode;
class IParamBlock2;

inline const Class_ID keloSkyClassId(0x48480b4e, 0x62ff5a90);

// Parameter ids of block 0, "KeloSky parameters".
enum KeloSkyParam : ParamID {
  sky_sun_node = 0,
  sky_sun_turbidity = 1,
  sky_manual_sun_node = 2,
  sky_sun_intensity_multiplier = 3,
  sky_sun_size_multiplier = 4,
  sky_sun_ozone = 5,
  sky_sun_water = 6,
  sky_sun_invisible = 7,
  sky_legacy_flag = 8,   // set when an older scene is converted; read by nothing here
  sky_unused_flag = 9,
};

ClassDesc2* GetKeloSkyDesc();

// The scene's sun below root, depth first with the children from the last to the first: the
// first KeloSun that is enabled at time 0, else the first found, else none.
INode* findSceneSun(INode* root);

// Puts a new KeloSky named "DefaultKeloSky" into the host's environment slot and switches the
// environment map on; a map already in the slot is replaced only when the user says Yes.
void addSkyToEnvironment();

class KeloSky : public Texmap {
public:
  static constexpr int currentVersion = 2;

  KeloSky();
  ~KeloSky() override;

  Class_ID ClassID() override { return keloSkyClassId; }
  void GetClassName(std::string& name) override { name = "KeloSky"; }

  int NumSubs() override { return 1; }
  Animatable* SubAnim(int i) override;
  std::string SubAnimName(int i) override { return i == 0 ? "KeloSky Parameters" : ""; }
  int NumParamBlocks() override { return 1; }
  IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
  IParamBlock2* GetParamBlockByID(short id) override { return id == 0 ? pblock : nullptr; }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  // Any change empties the validity; a change of the block invalidates its rollout entry.
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                             RefMessage message) override;

  // The material editor's rollout "KeloSky Parameters", generated from the block.
  ParamDlg* CreateParamDlg(HWND editor, IMtlParams* params) override;

  // Rebuilds the parameters (from the picked node in manual mode, else from the scene's sun) and
  // the model; the result holds at t alone, and valid is narrowed to it.
  void Update(TimeValue t, Interval& valid) override;
  Interval Validity(TimeValue t) override;
  void Reset() override;

  // The sky in the context's view direction (directions below the horizon see the horizon),
  // with the disc weighted by the density of a ray of this renderer; alpha 1.
  AColor EvalColor(ShadeContext& sc) override;
  // These two first give the context the map's G-buffer id, when it has one.
  float EvalMono(ShadeContext& sc) override;
  Point3 EvalNormalPerturb(ShadeContext& sc) override;

  // Chunks 0x4000 (the map's base data) and 0x4001 (version).
  IOResult Save(ISave* isave) override;
  // A scene without the version chunk is converted after loading.
  IOResult Load(ILoad* iload) override;
  ReferenceTarget* Clone(RemapDir& remap) override;

  int getVersion() const { return version; }
  INode* getSunNode() const { return sunNode; }
  const SunSkyParams& getParams() const { return params; }
  const SkyModel* getModel() const { return model; }

  IParamBlock2* pblock = nullptr;

private:
  class Conversion;
  class Dialog;

  int version = currentVersion;
  Interval validity;
  INode* sunNode = nullptr;
  SkyModel* model = nullptr;
  SunSkyParams params;
};
