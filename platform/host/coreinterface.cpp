/*
 * Keeps the state that plug-ins ask the host for and answers from it: command modes, the running
 * creation, selection, named sets, folders and the scene file. GetCOREInterface hands out the
 * single Interface, and GetMasterScale and GetHostVersion read through it. Nodes and modes are
 * held as plain pointers, so a deleted node has to go through forgetNode before the selection or a
 * named set is used again. Saving and loading run through sceneFileStep, which turns an exception
 * into a log entry and FALSE; both change the file path and the save flag only after success.
 */
#include "host/coreinterface.h"

#include "host/classdesc.h"
#include "host/commandmode.h"
#include "host/inode.h"
#include "host/rendparams.h"
#include "host/scene.h"
#include "host/toneop.h"
#include "host/scenefile.h"
#include "host/viewexp.h"

#include "winpath.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

void Interface::SetTime(TimeValue t, BOOL) { time_ = t; }

void Interface::PushCommandMode(CommandMode *mode) {
  if (mode == nullptr) return;
  // The covered mode is exited while still on top and the new one is entered once it is on the
  // stack, so GetCommandMode answers with the mode being called both times.
  if (!commandModes_.empty()) commandModes_.back()->ExitMode();
  commandModes_.push_back(mode);
  mode->EnterMode();
}

void Interface::RemoveMode(CommandMode *mode) {
  auto it = std::find(commandModes_.begin(), commandModes_.end(), mode);
  if (it == commandModes_.end()) return;
  // Must be worked out before the erase, which invalidates the iterator. With A, B, C on the
  // stack, removing B calls nothing and leaves A, C; removing C then exits C and enters A.
  const bool active = std::next(it) == commandModes_.end();
  commandModes_.erase(it);
  if (!active) return;
  mode->ExitMode();
  if (!commandModes_.empty()) commandModes_.back()->EnterMode();
}

BOOL Interface::startCreating(ClassDesc2 *cd) {
  // The running creation ends even when cd then refuses to start.
  StopCreating();
  if (!cd->OkToCreate(this)) return FALSE;
  // Set before BeginCreate, so that a StopCreating made from inside it reaches cd's EndCreate.
  creating_ = cd;
  cd->BeginCreate(this);
  return TRUE;
}

void Interface::StopCreating() {
  // Cleared first: an EndCreate that removes its mode may be asked to stop again.
  if (ClassDesc2 *cd = std::exchange(creating_, nullptr)) cd->EndCreate(this);
}

ViewExp *Interface::GetActiveViewExp() {
  static ViewExp view;
  return &view;
}

INode *Interface::CreateObjectNode(Object *obj, const char *name) {
  if (scene_ == nullptr) return nullptr;
  std::string own;
  // With neither a name nor an object the node gets an empty name.
  if (name == nullptr && obj != nullptr) obj->InitNodeName(own);
  return scene_->CreateObjectNode(obj, name != nullptr ? name : own.c_str());
}

void Interface::BindToTarget(INode *node, INode *target) {
  if (node) node->SetTarget(target);
}

Effect *Interface::GetEffect(int i) {
  Effect **effect = effects_.Addr(i);
  return effect != nullptr ? *effect : nullptr;
}

void Interface::AddEffect(Effect *effect) { effects_.Append(1, &effect); }

void Interface::DeleteEffect(int i) { effects_.Delete(i, 1); }

void Interface::SetupRendParams(RendParams &rp, ViewParams *, int type) {
  rp.rendType = static_cast<RendType>(type);
  rp.width = rendWidth_;
  rp.height = rendHeight_;
  rp.frameDur = GetTicksPerFrame();
  rp.envMap = environmentMap_;
  rp.pToneOp = toneOperator_;
  rp.isNetRender = netServer_;
  rp.renderElementMgr = &renderElements_;
}

// The path is worked out at the first request for a code and then kept, so a later change of
// KELO_HOST_DIR does not move a folder already asked for. With the variable set to /srv/h, code 5
// gives /srv/h/dir5 and APP_PLUGCFG_DIR gives /srv/h/plugcfg.
const char *Interface::GetDir(int which) {
  auto it = dirs_.find(which);
  if (it == dirs_.end()) {
    const char *root = std::getenv("KELO_HOST_DIR");
    // Never a folder shared by every user: what the host keeps there (the render servers to
    // send scenes to, the clients a server takes jobs from) would be anybody's to write.
    std::string base = root != nullptr && *root != '\0' ? root : kwin32::homeFolder() + "/.kelo/host";
    std::string name = which == APP_PLUGCFG_DIR  ? "plugcfg"
                       : which == APP_EXPORT_DIR ? "export"
                                                 : "dir" + std::to_string(which);
    it = dirs_.emplace(which, base + "/" + name).first;
  }
  return it->second.c_str();
}

// A null path is stored as empty text and still counts as set: GetDir then answers with the empty
// text, not the default folder.
void Interface::setDir(int which, const char *path) { dirs_[which] = path != nullptr ? path : ""; }

INode *Interface::GetSelNode(int i) {
  INode **node = selection_.Addr(i);
  return node != nullptr ? *node : nullptr;
}

void Interface::SelectNode(INode *node, int clearSel) {
  // Clearing comes before the null check, so a null node with clearSel set empties the selection.
  if (clearSel)
    selection_.ZeroCount();
  if (node != nullptr && selection_.Find(node) < 0)
    selection_.Append(1, &node);
}

// Find gives a negative index for a node that is not selected, and this relies on Delete ignoring
// it.
void Interface::DeSelectNode(INode *node) { selection_.Delete(selection_.Find(node), 1); }

void Interface::ClearNodeSelection(BOOL) { selection_.ZeroCount(); }

const char *Interface::GetNamedSelSetName(int setNum) {
  if (setNum < 0 || setNum >= GetNumNamedSelSets())
    return nullptr;
  // The text belongs to the set list; adding another set may move it, so the pointer should not be
  // kept.
  return namedSelSets_[static_cast<size_t>(setNum)].name.c_str();
}

int Interface::GetNamedSelSetItemCount(int setNum) {
  if (setNum < 0 || setNum >= GetNumNamedSelSets())
    return 0;
  return static_cast<int>(namedSelSets_[static_cast<size_t>(setNum)].nodes.size());
}

INode *Interface::GetNamedSelSetItem(int setNum, int i) {
  // A bad setNum has a count of 0, so this one test rejects both indices before either is used.
  if (i < 0 || i >= GetNamedSelSetItemCount(setNum))
    return nullptr;
  return namedSelSets_[static_cast<size_t>(setNum)].nodes[static_cast<size_t>(i)];
}

BOOL Interface::AddNewNamedSelSet(Tab<INode *> &nodes, const char *name) {
  // A null name counts as the empty name, so it too can be taken only once. Names are compared
  // exactly, case included.
  std::string setName = name != nullptr ? name : "";
  for (const NamedSelSet &set : namedSelSets_)
    if (set.name == setName)
      return FALSE;
  NamedSelSet set{setName, {}};
  for (int i = 0; i < nodes.Count(); i++)
    if (nodes[i] != nullptr)
      set.nodes.push_back(nodes[i]);
  namedSelSets_.push_back(std::move(set));
  return TRUE;
}

void *Interface::CreateInstance(SClass_ID superID, Class_ID classID) {
  ClassDesc2 *desc = dllDir_.ClassDir().FindClass(superID, classID);
  return desc != nullptr ? desc->Create(FALSE) : nullptr;
}

// The root and null are left alone. Children move up one at a time from index 0, which ends only
// because AttachChild takes each child away from node.
void Interface::DeleteNode(INode *node, BOOL, BOOL) {
  if (node == nullptr || node->IsRootNode()) return;
  INode *parent = node->GetParentNode();
  while (parent != nullptr && node->NumberOfChildren() > 0) parent->AttachChild(node->GetChildNode(0));
  // Whatever references the node hears that it goes.
  node->DeleteMe();
}

void Interface::forgetNode(INode *node) {
  DeSelectNode(node);
  for (NamedSelSet &set : namedSelSets_)
    std::erase(set.nodes, node);
}

BaseInterface *Interface::GetInterface(Interface_ID id) {
  static ToneOperatorInterface toneOperatorInterface;
  return id == TONE_OPERATOR_INTERFACE ? &toneOperatorInterface : nullptr;
}

ToneOperator *ToneOperatorInterface::GetToneOperator() { return GetCOREInterface()->GetToneOperator(); }

double GetMasterScale(int type) { return type == UNITS_METERS ? GetCOREInterface()->metersPerUnit() : 1.0; }

Interface *GetCOREInterface() {
  // Built at the first call, so it can also be used while other static objects are being
  // initialised.
  static Interface core;
  return &core;
}

DWORD GetHostVersion() { return GetCOREInterface()->getHostVersion(); }

std::string Interface::GetCurFileName() {
  // Scene paths may be the host's own, with backslashes.
  const size_t separator = curFilePath_.find_last_of("/\\");
  return separator == std::string::npos ? curFilePath_ : curFilePath_.substr(separator + 1);
}

void Interface::SetSaveRequiredFlag(BOOL require, BOOL) { saveRequired_ = require != FALSE; }

namespace {

// Runs a save or load of the scene file; a failure goes to the system log as message with the
// path and the reason.
bool sceneFileStep(LogSys &log, const char *title, const char *message, const char *path,
                   const std::function<void()> &step) {
  try {
    step();
  } catch (const std::exception &e) {
    // message must hold two %s, the path first and the reason second. Exceptions not derived from
    // std::exception pass through to the caller.
    log.LogEntry(SYSLOG_ERROR, FALSE, title, message, path ? path : "", e.what());
    return false;
  }
  return true;
}

} // namespace

BOOL Interface::SaveToFile(const char *path) {
  // A missing scene or name is thrown inside the step so that it is logged like a failed write.
  // Past this test path is known not to be null.
  if (!sceneFileStep(log_, "Save", "The scene could not be saved to %s: %s\n", path, [&] {
        if (scene_ == nullptr || path == nullptr || path[0] == '\0')
          throw SceneFileError("there is no scene or no file name to save it to");
        saveSceneFile(*scene_, path);
      }))
    return FALSE;
  curFilePath_ = path;
  saveRequired_ = FALSE;
  return TRUE;
}

BOOL Interface::LoadFromFile(const char *path, BOOL) {
  if (!sceneFileStep(log_, "Open", "The scene file %s could not be loaded: %s\n", path, [&] {
        if (scene_ == nullptr || path == nullptr)
          throw SceneFileError("there is no scene to load into");
        loadSceneFile(*scene_, path);
      }))
    return FALSE;
  curFilePath_ = path;
  saveRequired_ = FALSE;
  return TRUE;
}

BOOL Interface::ExecuteCommand(int id) {
  if (id != FILE_SAVE_COMMAND || curFilePath_.empty())
    return FALSE;
  // A copy, because SaveToFile assigns curFilePath_ from its argument, which would otherwise point
  // into that same string.
  const std::string path = curFilePath_;
  return SaveToFile(path.c_str());
}
