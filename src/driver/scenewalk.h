// The driver's walks over the host scene at sequence begin and end: the node tree, the work flag
// that marks what a walk has met, and the enumeration that sends RenderBegin and RenderEnd.
#pragma once

#include "host/inode.h"
#include "host/reference.h"

namespace KUtils {
class SequenceData;
}  // namespace KUtils

// Calls visit on node and on every node below it, depth first: each node before its children,
// the children in index order.
template <class Visit>
void forEachNode(INode* node, Visit&& visit) {
  visit(node);
  for (int i = 0; i < node->NumberOfChildren(); i++) forEachNode(node->GetChildNode(i), visit);
}

// Clears flag on every node of the tree under root and on everything the nodes reference.
void clearFlagInTree(INode* root, DWORD flag);
// Clears flag as clearFlagInTree does on the sequence's node tree, and on the camera node, the
// atmospheric, the render effect, the four environment maps and the tone operator and what they
// reference, each when the sequence has it.
void clearSequenceFlag(const KUtils::SequenceData& data, DWORD flag);

// One enumeration that calls RenderBegin or RenderEnd once on each reference maker it visits and
// marks it with A_WORK1; a maker already marked gets no call, but the enumeration goes on below
// it. It is open from construction to destruction; with preventDuplicates the host's enumeration
// visits each maker once across all its sends. RenderBegin walks every reference, RenderEnd only
// the direct, persistent ones.
class RenderCallEnum final : public RefEnumProc {
public:
  enum class Call { renderBegin, renderEnd };

  // flags go to RenderBegin only.
  RenderCallEnum(Call call, TimeValue time, ULONG flags, bool preventDuplicates);
  ~RenderCallEnum() override;
  RenderCallEnum(const RenderCallEnum&) = delete;
  RenderCallEnum& operator=(const RenderCallEnum&) = delete;

  int proc(ReferenceMaker* maker) override;
  // Enumerates from maker; nothing for null.
  void send(ReferenceMaker* maker);
  // Enumerates from each node of the tree under root that takes part in the render (each node
  // before its children); nothing for null.
  void sendTree(INode* root, const KUtils::SequenceData& data);

private:
  Call call;
  TimeValue time;
  ULONG flags;
  bool preventDuplicates;
};
