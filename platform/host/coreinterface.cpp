#include "host/coreinterface.h"

#include "host/rendparams.h"

#include <cstdlib>

void Interface::SetTime(TimeValue t, BOOL) { time_ = t; }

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
}

const char *Interface::GetDir(int which) {
  auto it = dirs_.find(which);
  if (it == dirs_.end()) {
    const char *root = std::getenv("KELO_HOST_DIR");
    const char *home = std::getenv("HOME");
    std::string base = root != nullptr && *root != '\0' ? root
                       : home != nullptr                ? std::string(home) + "/.kelo/host"
                                                        : "/tmp/kelo-host";
    std::string name = which == APP_PLUGCFG_DIR  ? "plugcfg"
                       : which == APP_EXPORT_DIR ? "export"
                                                 : "dir" + std::to_string(which);
    it = dirs_.emplace(which, base + "/" + name).first;
  }
  return it->second.c_str();
}

void Interface::setDir(int which, const char *path) { dirs_[which] = path != nullptr ? path : ""; }

INode *Interface::GetSelNode(int i) {
  INode **node = selection_.Addr(i);
  return node != nullptr ? *node : nullptr;
}

void Interface::SelectNode(INode *node, int clearSel) {
  if (clearSel)
    selection_.ZeroCount();
  if (node != nullptr && selection_.Find(node) < 0)
    selection_.Append(1, &node);
}

void Interface::DeSelectNode(INode *node) { selection_.Delete(selection_.Find(node), 1); }

void Interface::ClearNodeSelection(BOOL) { selection_.ZeroCount(); }

Interface *GetCOREInterface() {
  static Interface core;
  return &core;
}

DWORD GetHostVersion() { return GetCOREInterface()->getHostVersion(); }
