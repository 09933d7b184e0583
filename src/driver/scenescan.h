// The scan of the host scene that makes the driver's render-time scene at sequence begin: one
// render object per distinct renderable object (shared by the nodes that instance it unless the
// object is instance dependent), one render instance per node of a render object, the scene's
// lights and its render-settings objects.
#pragma once

#include "host/interval.h"
#include "sobrane/table.h"

class INode;
class Kelo;
class KRenderObject;
class Object;
class ReferenceMaker;

namespace KUtils {
class SequenceData;
}  // namespace KUtils

class SceneScan {
public:
  SceneScan(Kelo& driver, KUtils::SequenceData& data);
  SceneScan(const SceneScan&) = delete;
  SceneScan& operator=(const SceneScan&) = delete;

  // Walks the tree under root and appends to the driver's render objects, instances, lights and
  // render-settings records; counts the light nodes met into its scene light count.
  void run(INode* root);

private:
  // A node that takes part with an object at the sequence's start time.
  struct Record {
    INode* node;
    Object* object;
    KRenderObject* renderObject;
    int unshared;  // the object is instance dependent: its render object is not shared
  };

  Kelo& driver;
  KUtils::SequenceData& data;
  TimeValue startTime;
  KUtils::Table<Record, 1000> records;

  // Children first, then the node's references (last first), then the node itself.
  void visitNode(INode* node);
  // The target's references (last first), then the target. A target met before is not walked
  // again: everything below it was met then.
  void walk(ReferenceMaker* target);
  void walkReferences(ReferenceMaker* maker);
  // Marks the target and collects it once when it is a node that takes part.
  void examine(ReferenceMaker* target);
  void collect(INode* node);
  void createRenderObjects();
  // The object's own render object (native 1), else a render object of the driver (native 0) for
  // a geometric object or shape: a proxy render object for a proxy, a multi-sample mesh object
  // with motion blur on, else a static-mesh render object; null for anything else.
  KRenderObject* makeRenderObject(Object* object, INode* node, int& native);
  void createInstances();
};
