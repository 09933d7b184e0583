// The proxy object: a geometric object of the host that stands in the scene for the mesh of a
// proxy mesh file. It holds only the file name and a display choice; whenever the file name
// changes or its scene is loaded it reads the file's preview voxel (or, without one, the mesh
// voxels' boxes) once for the viewport. It offers the host no mesh: renderers recognise it by
// its class and read the file themselves (proxyrenderobject.h). Everything here runs on the
// host's user-interface thread.
#pragma once

#include "host/box3.h"
#include "host/classid.h"
#include "host/iload.h"
#include "host/object.h"
#include "host/singleblockowner.h"
#include "host/viewexp.h"

#include <cstdint>
#include <string>
#include <vector>

class ClassDesc2;
class GraphicsWindow;

inline const Class_ID keloProxyClassId(0x6cf53873, 0x1ff85498);

// The parameters of the proxy's block MeshProxyParams, by id.
enum KeloProxyParam : ParamID { proxy_fileName = 0, proxy_display = 1 };

// The values of display.
enum KeloProxyDisplay { proxyDisplayBox = 0, proxyDisplayPreview = 1 };

class KeloProxy : public SingleBlockOwner<GeomObject>, public PostLoadCallback {
 public:
  // No file name, no preview and an empty box; the block is made at once.
  KeloProxy();

  void GetClassName(std::string& name) override { name = "KeloProxy"; }
  Class_ID ClassID() override { return keloProxyClassId; }
  // Opens the block's rollout, whose Browse button then picks the file (browseMeshFile).
  void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override;
  void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override;
  // The block ("MeshProxy params").
  int NumSubs() override { return 1; }
  Animatable* SubAnim(int i) override;
  std::string SubAnimName(int i) override;

  // Records fileName, unless it is empty; with FILE_ENUM_MISSING_ONLY only when it opens
  // neither under its own name nor under the name the host's map paths resolve. The name is
  // recorded as stored. The block is not asked.
  void EnumAuxFiles(NameEnumCallback& nameEnum, DWORD flags) override;
  // Registers the object's post-load callback, which reads the file once the scene is loaded.
  IOResult Load(ILoad* iload) override;
  void proc(ILoad* iload) override;
  // A change of fileName reads the file again; any change of the block refreshes its rollout.
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                             RefMessage message) override;
  // A proxy with a clone of the block; its preview stays empty until its file is read.
  ReferenceTarget* Clone(RemapDir& remap) override;

  // One click creates the proxy at the snapped point and opens browseMeshFile.
  CreateMouseCallBack* GetCreateMouseCallBack() override;
  // Converts to nothing.
  int CanConvertToType(Class_ID) override { return 0; }
  Object* ConvertToType(TimeValue, Class_ID) override { return nullptr; }

  void GetLocalBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box) override;
  // The local box's corners by the node's transform after world-space modifiers at t.
  void GetWorldBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box) override;
  // The preview's edges (display 1) or the box's twelve triangles (display 0) by the node's
  // transform, in the node's wire colour (the freeze colour when frozen, else the selection
  // colour when selected); 0.
  int Display(TimeValue t, INode* node, ViewExp* view, int flags) override;
  // What Display draws, in pick mode around p with a 4-pixel tolerance: the hit for a point
  // region or a crossing selection; 1 for a window selection, which the host decides by boxes.
  int HitTest(TimeValue t, INode* node, int type, int crossing, int flags, IPoint2* p, ViewExp* view) override;

  // Reads the preview and the box from the file that fileName names at time 0, else from the
  // file of that name in the host's map paths. Without a name or a file that opens the preview
  // is empty and the box stays as it was.
  void loadMeshFile();
  // The host's open-file dialog "Choose external mesh file" over the host's main window, starting
  // from the current file name (at most 511 characters); a picked file becomes fileName, which
  // reads it.
  void browseMeshFile();

  const std::vector<float>& previewVertices() const { return previewVertices_; }
  const std::vector<int32_t>& previewFaces() const { return previewFaces_; }
  const Box3& localBox() const { return localBox_; }

 private:
  void draw(TimeValue t, INode* node, GraphicsWindow& gw);

  // Three floats per vertex and three vertex indices per face, copied from the preview voxel.
  std::vector<float> previewVertices_;
  std::vector<int32_t> previewFaces_;
  Box3 localBox_;
};

ClassDesc2* GetKeloProxyDesc();
