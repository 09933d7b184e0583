// The render-time form of one evaluated scene object. Several nodes that instance the same object
// share it; it makes one render instance per node. The driver calls it through the operations
// below from sequence begin to sequence end, in this order: init, newRenderInstance per node,
// renderBegin; per frame frameBegin and frameEnd; renderEnd, deleteRenderInstance per instance and
// the destructor. The fur plug-in derives from it, so the fields and the order of the virtual
// operations are an interface.
#pragma once

#include <windows.h>

#include "foundation/quilmarexport.h"

class INode;
class KRenderInstance;
class Object;
class ObjectState;

namespace KUtils {
class KeloCore;
}  // namespace KUtils

// A scene object that brings its own render object answers this identifier through
// GetInterface(ULONG) and takes the render object back with ReleaseInterface.
constexpr ULONG KRenderObjectInterfaceId = 0x20122002;

class QUILMAR_EXPORT KRenderObject {
public:
  INode* node = nullptr;
  // The node's evaluated object; refreshed by getNumGeometrySamples and by subclasses at frame
  // begin.
  Object* object = nullptr;
  int updateTime = 0;  // ticks of the subclass's last mesh update
  // Written by the scene scan: the position in the driver's render objects, the names of the
  // nodes that use the object (", " between them; quoted in messages) and their number.
  unsigned id = 0;
  char nodeNames[512] = {};
  int numNodes = 0;
  // Non-zero when the object holds its own copy of the host mesh.
  int copyMesh = 0;

  KRenderObject() = default;
  virtual ~KRenderObject();
  KRenderObject(const KRenderObject&) = delete;
  KRenderObject& operator=(const KRenderObject&) = delete;

  // Takes the evaluated object of os and the node, copyMesh 0; returns 1. A subclass answers 0
  // for an object it cannot render.
  virtual int init(const ObjectState& os, INode* node, KUtils::KeloCore* core);
  // A new instance of node with that render ID; null when the instance's init failed.
  virtual KRenderInstance* newRenderInstance(INode* node, KUtils::KeloCore* core, int renderID) = 0;
  virtual void deleteRenderInstance(KRenderInstance* instance) = 0;
  virtual void renderBegin(int time, KUtils::KeloCore* core);
  virtual void renderEnd(KUtils::KeloCore* core);
  virtual void frameBegin(int time, KUtils::KeloCore* core);
  virtual void frameEnd(KUtils::KeloCore* core);
  // Reports the loss of a shared host mesh; the base has nothing to check and answers 0.
  virtual int checkDependency();

  // How many geometry samples the object needs in the frame: 1 without motion blur. With
  // checkValidity, first re-evaluates the node at the start of the shutter interval into object
  // (null after an exception, which is reported) and answers 1 when that object stays valid to
  // the end of the interval. Otherwise the node's own setting, else the sequence's.
  int getNumGeometrySamples(KUtils::KeloCore* core, int checkValidity);
};

// The geometry samples that node asks for: sequenceSamples unless its properties say
// Kelo_MoBlur_DefaultGeomSamples = false, then Kelo_MoBlur_GeomSamples (sequenceSamples when
// absent).
int nodeGeometrySamples(INode* node, int sequenceSamples);
