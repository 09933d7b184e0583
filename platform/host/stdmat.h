// The host's standard material. It shades, so scenes without renderer materials render:
// for each of the context's lights whose Illuminate answers colour c, direction L and
// dot_nl = N . L > 0,
//   diffuse  += c * dot_nl                       (lights that affect diffuse),
//   specular += c * (N . H)^e, H = normalize(L + V), e = 2^(1 + glossiness / 10)
//                                                (lights that affect specular),
// with N the context's normal and V the unit direction towards the viewer (-ShadeContext::V);
// then
//   colour       = Kd * (ambient + diffuse) + Ks * specularLevel * specular + Kd * selfIllumAmount
//   transparency = 1 - opacity,
// plus the colour of the reflection map evaluated with the view set to the mirrored view
// direction and the colour of the refraction map with the view refracted by "ior" (each while
// its slot is on and the context does maps; the view is restored after each),
// where ambient is the context's ambientLight, Ks the specular colour and Kd the diffuse colour,
// or the colour of the diffuse map when it is on and the context does maps. In shadow mode
// only the transparency is written (the colour is black). Otherwise every enabled render element
// of the context is then handed these terms through PostIllum.
#pragma once

#include "host/illumparams.h"
#include "host/mtl.h"
#include "host/paramblock.h"
#include "host/singleblockowner.h"

class ClassDesc2;

inline const Class_ID stdMatClassID(2, 0);

// Standard map ids; a map's slot (sub-texmap index) is its id.
constexpr int ID_AM = 0;
constexpr int ID_DI = 1;
constexpr int ID_SP = 2;
constexpr int ID_SH = 3;
constexpr int ID_SS = 4;
constexpr int ID_SI = 5;
constexpr int ID_OP = 6;
constexpr int ID_FI = 7;
constexpr int ID_BU = 8;
constexpr int ID_RL = 9;
constexpr int ID_RR = 10;
constexpr int ID_DP = 11;
constexpr int STD_NUM_MAPS = 12;

// Parameters of the material's block, by id. The diffuse, reflection, refraction and
// displacement maps are the ones this material keeps (their slots are ID_DI, ID_RL, ID_RR and
// ID_DP).
enum StdMatParam : ParamID {
  std_diffuse,
  std_specular,
  std_glossiness,
  std_specularLevel,
  std_selfIllumAmount,
  std_opacity,
  std_twoSided,
  std_diffuseMap,
  std_diffuseMapOn,
  std_reflectionMap,
  std_reflectionMapOn,
  std_refractionMap,
  std_refractionMapOn,
  std_displacementMap,
  std_displacementMapOn,
  std_displacementMapAmount,
  std_ior,
};

// Map states of GetMapState.
constexpr int MAPSTATE_NONE = 0;
constexpr int MAPSTATE_OFF = 1;
constexpr int MAPSTATE_ON = 2;

class StdMat2 : public SingleBlockOwner<Mtl> {
public:
  // A grey (0.5) material with white specular colour, glossiness 10, specular level 0, no self
  // illumination, opacity 1, one-sided, no maps.
  StdMat2();

  Class_ID ClassID() override { return stdMatClassID; }
  void GetClassName(std::string &name) override { name = "Standard"; }

  void Shade(ShadeContext &sc) override;
  // MTLREQ_2SIDE when two-sided, MTLREQ_TRANSP when opacity < 1, MTLREQ_UV with an active
  // diffuse map, MTLREQ_DISPLACEMAP with an active displacement map.
  ULONG Requirements(int subMtlNum) override;
  // The displacement map's intensity (EvalMono) times the displacement amount while the map is
  // active; 0 otherwise.
  float EvalDisplacement(ShadeContext &sc) override;
  // The displacement map's validity while it is active; FOREVER otherwise.
  Interval DisplacementValidity(TimeValue t) override;
  // Updates its maps at t, narrowing valid to their validity.
  void Update(TimeValue t, Interval &valid) override;
  Color GetDiffuse(int = 0, BOOL = FALSE) override;
  Color GetSpecular(int = 0, BOOL = FALSE) override;
  // glossiness / 100.
  float GetShininess(int = 0, BOOL = FALSE) override;
  // The specular level.
  float GetShinStr(int = 0, BOOL = FALSE) override;
  // 1 - opacity.
  float GetXParency(int = 0, BOOL = FALSE) override;
  int NumSubTexmaps() override { return STD_NUM_MAPS; }
  // The map of a slot; null for slots the material does not keep.
  Texmap *GetSubTexmap(int i) override;
  // Ignored for slots the material does not keep.
  void SetSubTexmap(int i, Texmap *map) override;

  // The slot of a standard map id (the id itself).
  int StdIDToChannel(int id) const { return id; }
  // MAPSTATE_NONE without a map in the slot, MAPSTATE_OFF when it is switched off, else
  // MAPSTATE_ON.
  int GetMapState(int channel);
  // Switches a kept map slot on or off (maps are on when set).
  void EnableMap(int channel, BOOL on);

  // Shortcuts for the block's parameters.
  void SetDiffuse(const Color &c, TimeValue t = 0) override;
  void SetSpecular(const Color &c, TimeValue t = 0) override;
  // v in 0..1 is glossiness / 100.
  void SetShininess(float v, TimeValue t = 0) override;
  void SetShinStr(float v, TimeValue t = 0);
  void SetSelfIllum(float v, TimeValue t = 0);
  void SetOpacity(float v, TimeValue t = 0);
  void SetTwoSided(BOOL on);

private:
  // The shader that render elements see: its map channels are the standard slots.
  class SlotShader final : public Shader {
  public:
    long StdIDToChannel(long id) override { return id >= 0 && id < STD_NUM_MAPS ? id : -1; }
  };
  SlotShader shader_;
};

// The class descriptor of StdMat2.
ClassDesc2 *GetStdMatDesc();
