/*
 * Implements a geometry object that shows a mesh kept in an external file, either as the file's
 * preview triangles or as a box. The file name and the display choice live in the parameter block.
 * A new name, or the end of a scene load, leads to loadMeshFile, which refills the cached
 * vertices, faces and local box. Drawing, hit testing and the bounding boxes work from that cache
 * and never open the file. The class descriptor, the block's description and the creation callback
 * are single objects shared by all proxies.
 */
#include "proxy/keloproxy.h"

#include "foundation/moduleinstance.h"
#include "foundation/regularfile.h"
#include "host/bitmap.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/graphicswindow.h"
#include "host/inode.h"
#include "host/nameenumcallback.h"
#include "host/paramblock.h"
#include "host/parammap2.h"
#include "host/paramtable.h"
#include "host/remapdir.h"
#include "host/viewexp.h"
#include "proxy/keloproxyresources.h"
#include "proxy/meshvoxel.h"
#include "proxy/meshvoxelstore.h"
#include "proxy/objectviewport.h"

#include <cstring>

namespace {

// The string id of the block's title; the rollout's controls by parameter.
constexpr int meshProxyParamsString = 1260;
constexpr int fileNameEdit[] = {keloproxyresources::fileNameEdit};
// Box first, then preview, in the order of the display parameter's range.
constexpr int displayRadios[] = {keloproxyresources::boxRadio, keloproxyresources::previewRadio};

class KeloProxyClassDesc : public ClassDesc2 {
 public:
  int IsPublic() override { return 1; }
  // The cast to Object settles which base the untyped pointer refers to. It matters because a
  // proxy also serves as the load's callback, and its bases may lie at different addresses.
  void* Create(BOOL) override { return static_cast<Object*>(new KeloProxy); }
  const char* ClassName() override { return "KeloProxy"; }
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  Class_ID ClassID() override { return keloProxyClassId; }
  const char* Category() override { return "Kelo"; }
  const char* InternalName() override { return "KeloProxy"; }
  HINSTANCE HInstance() override { return moduleInstance(); }
};

// Defined before proxyBlock, which takes its address: objects in one source file are constructed
// in order of definition.
KeloProxyClassDesc proxyDesc;

// Automatic construction lets the descriptor make this block for each new proxy, as reference 0.
// The automatic interface builds the rollout from the control ids given with the parameters.
ParamBlockDesc2 proxyBlock(
    0, "MeshProxyParams", meshProxyParamsString, &proxyDesc, P_AUTO_CONSTRUCT | P_AUTO_UI, 0,
    keloproxyresources::rolloutId,
    meshProxyParamsString,
    {
        {.ID = proxy_fileName, .int_name = "fileName", .type = TYPE_FILENAME, .local_name = keloproxyresources::fileNameString,
         .ctrl_type = TYPE_EDITBOX, .ctrl_count = 1, .ctrl_IDs = fileNameEdit},
        {.ID = proxy_display, .int_name = "display", .type = TYPE_INT, .local_name = keloproxyresources::displayString,
         .def = {.i = proxyDisplayPreview}, .has_range = true, .range_low = {.i = proxyDisplayBox},
         .range_high = {.i = proxyDisplayPreview}, .ctrl_type = TYPE_RADIO, .ctrl_count = 2,
         .ctrl_IDs = displayRadios},
    });

// The box's twelve triangles, corners numbered by bits (bit 0 maximum x, bit 1 maximum y, bit 2
// maximum z), each wound to face out of the box.
constexpr int boxTriangles[12][3] = {{0, 2, 1}, {1, 2, 3}, {0, 1, 4}, {1, 5, 4}, {0, 4, 2}, {4, 6, 2},
                                     {1, 3, 7}, {7, 5, 1}, {3, 2, 7}, {2, 6, 7}, {4, 5, 6}, {5, 7, 6}};

// The store opened on name, else on the name the host's map paths resolve; null when neither
// opens or no store could be made.
MeshVoxelStore* openStore(const char* name) {
  MeshVoxelStore* store = newMeshVoxelStore();
  if (!store) return nullptr;
  // The name as stored wins over the host's map paths. On success the caller owns the store and
  // has to close and delete it.
  if (store->open(name)) return store;
  BitmapInfo resolved(name);
  if (BMMGetFullFilename(&resolved) && store->open(resolved.Name())) return store;
  deleteMeshVoxelStore(store);
  return nullptr;
}

// Creates a proxy with one click: the node goes to the snapped point, then the user picks the file.
class KeloProxyCreateCallBack : public CreateMouseCallBack {
 public:
  KeloProxy* proxy = nullptr;

  // Moving drags the node along with the snapped cursor; the first click fixes it and opens the
  // file dialog. Cancelling that dialog still ends the creation normally and leaves a proxy
  // without a file.
  int proc(ViewExp* view, int msg, int point, int, IPoint2 m, Matrix3& mat) override {
    if (msg == MOUSE_ABORT) return CREATE_ABORT;
    if ((msg != MOUSE_POINT && msg != MOUSE_MOVE) || point != 0) return CREATE_CONTINUE;
    mat.SetTrans(view->SnapPoint(m, m));
    if (msg == MOUSE_MOVE) return CREATE_CONTINUE;
    proxy->browseMeshFile();
    return CREATE_STOP;
  }
};

// One callback serves all proxies. GetCreateMouseCallBack points it at the proxy being created, so
// it acts on the one that asked last.
KeloProxyCreateCallBack createCallBack;

// Beside the rollout of one proxy: its Browse button picks the proxy's file. The rollout's map
// frees it.
class KeloProxyDlgProc : public ParamMap2UserDlgProc {
 public:
  explicit KeloProxyDlgProc(KeloProxy* proxy) : proxy(proxy) {}
  INT_PTR DlgProc(TimeValue, IParamMap2*, HWND, UINT message, WPARAM wParam, LPARAM) override {
    if (message == WM_COMMAND && LOWORD(wParam) == keloproxyresources::browseButton) proxy->browseMeshFile();
    return FALSE;
  }
  void DeleteThis() override { delete this; }

 private:
  KeloProxy* proxy;
};

}  // namespace

ClassDesc2* GetKeloProxyDesc() { return &proxyDesc; }

// Creates the parameter block, so a new proxy has its defaults before anything reads them.
KeloProxy::KeloProxy() { proxyDesc.MakeAutoParamBlocks(this); }

// The descriptor has to open the rollout first, since the map that takes the button's procedure
// does not exist before that.
void KeloProxy::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
  proxyDesc.BeginEditParams(ip, this, flags, prev);
  if (IParamMap2* map = proxyDesc.GetParamMap(&proxyBlock)) map->SetUserDlgProc(new KeloProxyDlgProc(this));
}

void KeloProxy::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
  // The description closes its rollout without the procedure, which the object gave it.
  IParamMap2* map = proxyDesc.GetParamMap(&proxyBlock);
  // Fetched while the map still exists and freed only after the rollout is closed, so the rollout
  // never holds a deleted procedure.
  ParamMap2UserDlgProc* proc = map ? map->GetUserDlgProc() : nullptr;
  proxyDesc.EndEditParams(ip, this, flags, next);
  if (proc) proc->DeleteThis();
}

Animatable* KeloProxy::SubAnim(int i) { return i == 0 ? pblock_ : nullptr; }

std::string KeloProxy::SubAnimName(int i) { return i == 0 ? proxyDesc.GetRsrcString(meshProxyParamsString) : ""; }

// With FILE_ENUM_MISSING_ONLY the name is left out if it opens directly or through the host's map
// paths, the same two ways openStore tries. What gets recorded is the name as stored, not the
// resolved one.
void KeloProxy::EnumAuxFiles(NameEnumCallback& nameEnum, DWORD flags) {
  const char* name = nullptr;
  Interval valid = FOREVER;
  // The block answers "" for a name never set: a proxy without a file has nothing to report.
  if (!pblock_ || !pblock_->GetValue(proxy_fileName, 0, name, valid) || name == nullptr || name[0] == '\0') return;
  if (flags & FILE_ENUM_MISSING_ONLY) {
    if (canOpenRegularFile(name)) return;
    BitmapInfo resolved(name);
    if (BMMGetFullFilename(&resolved) && canOpenRegularFile(resolved.Name())) return;
  }
  nameEnum.RecordName(name);
}

// The mesh file is not read here, because the block with its name may not be restored yet. The
// callback runs proc once loading is done.
IOResult KeloProxy::Load(ILoad* iload) {
  iload->RegisterPostLoadCallback(this);
  return IO_OK;
}

void KeloProxy::proc(ILoad*) { loadMeshFile(); }

// Only a changed file name reads the file again; switching the display merely refreshes the
// rollout.
RefResult KeloProxy::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message) {
  if (message != REFMSG_CHANGE || target != pblock_ || pblock_ == nullptr) return REF_SUCCEED;
  if (pblock_->LastNotifyParamID() == proxy_fileName) loadMeshFile();
  proxyDesc.InvalidateUI(&proxyBlock);
  return REF_SUCCEED;
}

ReferenceTarget* KeloProxy::Clone(RemapDir& remap) {
  auto* copy = new KeloProxy;
  BaseClone(this, copy, remap);
  // The constructor already gave the copy a default block; this puts the clone of the original's
  // block in its place.
  copy->ReplaceReference(0, remap.CloneRef(pblock_));
  return copy;
}

// The preview is emptied before any early return, so a name that cannot be opened leaves no
// triangles of the previous file behind.
void KeloProxy::loadMeshFile() {
  previewVertices_.clear();
  previewFaces_.clear();
  const char* name = nullptr;
  Interval valid = FOREVER;
  if (!pblock_ || !pblock_->GetValue(proxy_fileName, 0, name, valid) || name == nullptr) return;
  MeshVoxelStore* store = openStore(name);
  if (!store) return;
  localBox_.Init();
  KUtils::Box meshVoxels;
  int preview = -1;
  // Searches from the last voxel down and stops at the first preview. With voxels geometry,
  // geometry, preview, the first step finds the preview and no geometry box is read. Without a
  // preview all geometry boxes are merged.
  for (int i = store->getNumVoxels() - 1; i >= 0 && preview < 0; i--) {
    const int voxelFlags = store->getVoxelFlags(i);
    if (voxelFlags & meshVoxelPreview) {
      preview = i;
    } else if (voxelFlags & meshVoxelGeometry) {
      KUtils::Box box;
      meshVoxels += store->getVoxelBBox(box, i);
    }
  }
  // Without a preview voxel the face list stays empty, so the preview display draws nothing and
  // only the box display shows the mesh's extent.
  if (preview < 0) {
    localBox_ = Box3(Point3(meshVoxels.pmin.x, meshVoxels.pmin.y, meshVoxels.pmin.z),
                     Point3(meshVoxels.pmax.x, meshVoxels.pmax.y, meshVoxels.pmax.z));
  } else {
    MeshVoxel* voxel = store->getVoxel(preview, nullptr);
    const VoxelChannel* vertices = voxel->findChannel(voxelChannelVertexPositions);
    // The vertex channel names its face channel through linkedId, so the faces can only be looked
    // up after the vertices.
    const VoxelChannel* faces = vertices ? voxel->findChannel(vertices->linkedId) : nullptr;
    // The file's channels are outside input: only whole elements of the expected size count, and
    // faces that name vertices the voxel lacks are left out.
    if (vertices && faces && vertices->data && faces->data && vertices->elementSize == 12 && faces->elementSize == 12) {
      const float* p = static_cast<const float*>(vertices->data);
      // An element of 12 bytes is three floats, so 4 vertices give 12 values. They are copied
      // because the voxel is released below.
      previewVertices_.assign(p, p + 3 * size_t(vertices->elementCount));
      const int32_t* f = static_cast<const int32_t*>(faces->data);
      for (uint32_t k = 0; k < faces->elementCount; k++) {
        const int32_t* corners = f + 3 * size_t(k);
        bool inside = true;
        // The sign is tested before the unsigned comparison. With 4 vertices the indices 0 to 3
        // pass, and one bad corner drops the whole triangle. draw relies on this and indexes the
        // vertices unchecked.
        for (int c = 0; c < 3; c++) inside = inside && corners[c] >= 0 && uint32_t(corners[c]) < vertices->elementCount;
        if (inside) previewFaces_.insert(previewFaces_.end(), corners, corners + 3);
      }
      for (size_t v = 0; v + 2 < previewVertices_.size(); v += 3)
        localBox_ += Point3(previewVertices_[v], previewVertices_[v + 1], previewVertices_[v + 2]);
    }
    // The voxel goes back to the store before the store is closed and deleted.
    store->releaseVoxel(voxel, nullptr);
  }
  store->close();
  deleteMeshVoxelStore(store);
}

CreateMouseCallBack* KeloProxy::GetCreateMouseCallBack() {
  createCallBack.proxy = this;
  return &createCallBack;
}

void KeloProxy::browseMeshFile() {
  char name[512] = {};
  // Starts the dialog at the current file. The buffer is zeroed and at most 511 characters are
  // copied, so the name stays terminated.
  if (const char* current = pblock_ ? pblock_->GetStr(proxy_fileName) : nullptr)
    std::strncpy(name, current, sizeof name - 1);
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = GetCOREInterface()->GetMainHWnd();
  // Pairs of label and pattern, each ended by a zero byte. The literal's own terminator supplies
  // the second zero that ends the list.
  dialog.lpstrFilter = "Kelo mesh (*.klmesh)\0*.klmesh\0All files(*.*)\0*.*\0";
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = name;
  dialog.nMaxFile = sizeof name;
  dialog.lpstrTitle = "Choose external mesh file";
  dialog.lpstrDefExt = "klmesh";
  if (!GetOpenFileNameA(&dialog)) return;
  // Reading the file is left to NotifyRefChanged, which the block's change reaches; a cancelled
  // dialog changes nothing.
  pblock_->SetValue(proxy_fileName, 0, name);
}

void KeloProxy::GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) { box = localBox_; }

void KeloProxy::GetWorldBoundBox(TimeValue t, INode* node, ViewExp*, Box3& box) {
  box = localBox_ * node->GetObjTMAfterWSM(t);
}

// Vertices and box are in object space, so the node's transform is set before anything is drawn. A
// proxy without a block falls through to the box.
void KeloProxy::draw(TimeValue t, INode* node, GraphicsWindow& gw) {
  gw.setTransform(node->GetObjTMAfterWSM(t));
  const Point3 colour = nodeViewportColour(node);
  if (pblock_ && pblock_->GetInt(proxy_display, 0) != proxyDisplayBox) {
    gw.setColor(LINE_COLOR, colour);
    for (size_t f = 0; f + 2 < previewFaces_.size(); f += 3) {
      Point3 corners[3];
      for (int k = 0; k < 3; k++) {
        const float* p = &previewVertices_[3 * size_t(previewFaces_[f + k])];
        corners[k] = Point3(p[0], p[1], p[2]);
      }
      gw.polyline(3, corners, nullptr, TRUE, nullptr);
    }
    return;
  }
  // The headless window draws outlines only: each triangle of the shaded box as a closed line.
  gw.setColor(FILL_COLOR, colour);
  gw.setColor(LINE_COLOR, colour);
  for (const auto& triangle : boxTriangles) {
    // Box3 must number its corners as boxTriangles does: corner 5 has bits 0 and 2 set, so it is
    // maximum x, minimum y, maximum z.
    Point3 corners[3] = {localBox_[triangle[0]], localBox_[triangle[1]], localBox_[triangle[2]]};
    gw.polyline(3, corners, nullptr, TRUE, nullptr);
  }
}

int KeloProxy::Display(TimeValue t, INode* node, ViewExp* view, int) {
  draw(t, node, *view->getGW());
  return 0;
}

// Runs the same draw as Display, so what can be picked is exactly what is shown in the current
// display mode.
int KeloProxy::HitTest(TimeValue t, INode* node, int type, int crossing, int, IPoint2* p, ViewExp* view) {
  return hitTestDrawing(*view, type, crossing, p, [&](GraphicsWindow& gw) { draw(t, node, gw); });
}
