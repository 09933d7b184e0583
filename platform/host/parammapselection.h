// Parameter maps over a chosen part of a block: a block whose parameters spread over several
// rollouts gets one map per rollout, each showing and setting only its own parameters. Control
// ids then need to be unique within each rollout only.
#pragma once

#include "host/parammap2.h"

#include <vector>

// A command-panel map (as CreateCPParamMap2) that binds only the parameters in shown.
IParamMap2 *CreateCPParamMap2(const std::vector<ParamID> &shown, IParamBlock2 *block, Interface *ip,
                              HINSTANCE instance, int templateId, LPCSTR title, DWORD flags,
                              ParamMap2UserDlgProc *proc = nullptr);
