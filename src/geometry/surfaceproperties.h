// The rendering properties of one node that the core reads back at every hit of its geometry:
// GI and caustics participation, matte behaviour, the GI surface and the material. Render
// instances embed one (instance shading fills it at frame begin), and so does the material
// wrapper; every primitive that a render mesh hands to the ray server points at it.
#pragma once

#include <cstdint>

#include "foundation/interfaceholder.h"
#include "foundation/quilmarexport.h"
#include "sobrane/color.h"

class Mtl;

namespace KUtils {

constexpr uint64_t SurfacePropertiesInterfaceId = 0xffff0003;

class QUILMAR_EXPORT SurfaceProperties : public InterfaceHolder {
public:
  // The part that the record answers for SurfacePropertiesInterfaceId.
  class Properties final : public OwnedInterface {
  public:
    explicit Properties(InterfaceHolder* owner) : owner(owner) {}
    uint64_t getID() override { return SurfacePropertiesInterfaceId; }
    InterfaceHolder* getOwner() override { return owner; }

  private:
    InterfaceHolder* owner;
  };

  Properties properties{this};
  float generateGIMult = 0.0f;    // 0 when the node generates no GI
  float receiveGIMult = 0.0f;     // 0 when the node receives no GI
  float generateCaustics = 0.0f;  // 1 or 0
  float causticsMult = 0.0f;      // 0 when the node receives no caustics
  float alphaContribution = 0.0f; // of a matte; may be negative
  int matteSurface = 0;
  int matteShadows = 0;
  int matteShadowsAffectAlpha = 0;
  Color matteShadowColor{0.0f, 0.0f, 0.0f};
  float matteShadowBrightness = 0.0f;
  float matteReflectionMultiplier = 0.0f;
  float matteRefractionMultiplier = 0.0f;
  float matteGIMultiplier = 0.0f;
  int matteNoGIOnOtherMattes = 0;
  int visibleToGI = 0;
  int giSurfaceID = 0;
  Mtl* material = nullptr;
  int renderFlag = 0;  // the node applies atmospherics; 0 leaves the atmospheric out for its hits

  SurfaceProperties() = default;

  // The properties part for SurfacePropertiesInterfaceId; the holder's list for any other id.
  OwnedInterface* findInterface(uint64_t id) override;
};

}  // namespace KUtils
