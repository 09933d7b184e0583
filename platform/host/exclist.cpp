#include "host/exclist.h"

#include "host/coreinterface.h"
#include "host/hosthooks.h"
#include "host/iload.h"
#include "host/inode.h"

#include <algorithm>
#include <functional>
#include <mutex>

int ExclList::FindNode(INode *node) const {
  auto it = std::find(nodes_.begin(), nodes_.end(), node);
  return it == nodes_.end() ? -1 : static_cast<int>(it - nodes_.begin());
}

int ExclList::AddNode(INode *node) {
  if (node == nullptr) return -1;
  int found = FindNode(node);
  if (found >= 0) return found;
  nodes_.push_back(node);
  return Count() - 1;
}

void ExclList::RemoveNode(int i) {
  if (i >= 0 && i < Count()) nodes_.erase(nodes_.begin() + i);
}

IOResult ExclList::Save(ISave *isave) {
  std::vector<int32_t> ids;
  // Unnumbered nodes are dropped before the count is written, so the count matches the numbers
  // that follow: nodes numbered 4, -1 and 9 give flags, 2, 4, 9.
  for (INode *node : nodes_)
    if (isave->GetRefID(node) >= 0)
      ids.push_back(isave->GetRefID(node));
  IOResult result = writeU32(isave, flags_);
  if (result == IO_OK)
    result = writeU32(isave, static_cast<uint32_t>(ids.size()));
  for (int32_t id : ids)
    if (result == IO_OK)
      result = writeI32(isave, id);
  return result;
}

IOResult ExclList::Load(ILoad *iload) {
  uint32_t flags = 0, count = 0;
  // Both words go into locals first, so a chunk that ends here leaves the list unchanged.
  if (readU32(iload, flags) != IO_OK || readU32(iload, count) != IO_OK)
    return IO_ERROR;
  flags_ = flags;
  nodes_.clear();
  for (uint32_t i = 0; i < count; ++i) {
    int32_t id = 0;
    if (readI32(iload, id) != IO_OK)
      return IO_ERROR;
    ReferenceTarget *target = iload->objectAt(id);
    // The class test is what makes the downcast valid. AddNode skips repeats, so the list can end
    // up shorter than count.
    if (target != nullptr && target->SuperClassID() == BASENODE_CLASS_ID)
      AddNode(static_cast<INode *>(target));
  }
  return IO_OK;
}

namespace {

struct ExclusionDialogScript {
  std::mutex lock;
  std::function<bool(ExclList &)> answer;
  std::vector<hosthooks::ExclusionListRequest> requests;
};

ExclusionDialogScript &exclusionDialogScript() {
  // Never deleted, so it stays usable while static objects are destroyed at exit.
  static auto *script = new ExclusionDialogScript;
  return *script;
}

}  // namespace

BOOL Interface::DoExclusionListDialog(ExclList *list, BOOL doIncludeFlag) {
  if (list == nullptr) return FALSE;
  std::function<bool(ExclList &)> answer;
  {
    ExclusionDialogScript &script = exclusionDialogScript();
    std::lock_guard<std::mutex> hold(script.lock);
    script.requests.push_back({list, doIncludeFlag});
    // Copied out so that the callback runs without the lock; a callback that used the hosthooks
    // functions would otherwise deadlock on this non-recursive mutex.
    answer = script.answer;
  }
  // The user edits a copy; only OK hands it back.
  ExclList edited = *list;
  // With no callback set the dialog counts as cancelled, though the request has already been
  // recorded.
  if (!answer || !answer(edited)) return FALSE;
  *list = edited;
  return TRUE;
}

namespace hosthooks {

void setExclusionListAnswer(std::function<bool(ExclList &list)> answer) {
  std::lock_guard<std::mutex> hold(exclusionDialogScript().lock);
  exclusionDialogScript().answer = std::move(answer);
}

std::vector<ExclusionListRequest> exclusionListRequests() {
  std::lock_guard<std::mutex> hold(exclusionDialogScript().lock);
  return exclusionDialogScript().requests;
}

void clearExclusionListRequests() {
  std::lock_guard<std::mutex> hold(exclusionDialogScript().lock);
  exclusionDialogScript().requests.clear();
}

}  // namespace hosthooks
