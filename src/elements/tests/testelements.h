// Render elements derived from the base as the renderer's own elements derive: a colour element
// that hands the self-illumination of the materials it is called for to its channel, and the same
// class with a block that has only the parameters every element has. Each records the calls of
// its hook, in order, in calls. The drive and host folders of the whole run lie in one fresh
// folder.
#pragma once

#include "elements/kelorenderelement.h"
#include "host/classdesc.h"

#include <string>
#include <vector>

namespace elementtest {

// The channel identifier of the self-illumination element.
constexpr int selfIllumChannelId = 104;

class SelfIllumElement : public KeloRenderElement {
public:
  explicit SelfIllumElement(ClassDesc2* classDesc) : KeloRenderElement(classDesc) {}

  int getChannelId() override { return selfIllumChannelId; }
  void PostIllum(ShadeContext& sc, IllumParams& ip) override;

  // "register <index>", "renderBegin", "frameBegin <field mask>", "enter", "leave", "frameEnd",
  // "renderEnd".
  std::vector<std::string> calls;

  int registerChannel(KUtils::SequenceData* sequence) override;
  void renderBegin(KUtils::KeloRenderer* renderer) override;
  void renderEnd(KUtils::KeloRenderer* renderer) override;
  void frameBegin(KUtils::KeloRenderer* renderer) override;
  void frameEnd(KUtils::KeloRenderer* renderer) override;
  void enterRendering(KUtils::KeloRenderer* renderer) override;
  void leaveRendering(KUtils::KeloRenderer* renderer) override;
};

// The class with the full block (parameters 0-5, 8, 9 and 21), and the class whose block has only
// parameters 0, 2, 3, 4 and 5.
ClassDesc2* selfIllumElementDesc();
ClassDesc2* bareElementDesc();

// The lines of the renderer's log file of the run, without their time stamps.
std::vector<std::string> logLines();

// A new element of the class, made as the host makes it.
inline SelfIllumElement* makeElement(ClassDesc2* desc) { return static_cast<SelfIllumElement*>(desc->Create(FALSE)); }

}  // namespace elementtest
