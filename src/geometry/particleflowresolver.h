// The way to the host's particle-flow module: its GetPFObject, looked up once per process in the
// module if that is loaded by then (it is never loaded from here). A module loaded only after
// the first look-up stays unseen until the process ends: its particle systems render from their
// own render mesh.
#pragma once

#include "foundation/quilmarexport.h"

#include <windows.h>

class INode;
class IParticleSystem;
class Object;

class QUILMAR_EXPORT ParticleFlowResolver {
public:
  typedef Object* (*GetPFObjectProc)(Object*);

  // The process-wide record.
  static HMODULE module;
  static int done;
  static GetPFObjectProc getPFObject;

  // Looks the module and its GetPFObject up unless done; done is set first.
  static void resolve();
  // The particle-system interface of node's object (its object reference) when the module knows
  // it as a particle system; null otherwise, or without the module. Resolves first.
  static IParticleSystem* particleSystem(INode* node);
};
