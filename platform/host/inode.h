// A scene node: a named place in the node tree with a transform over time, an object reference,
// a material, render properties and user properties.
#pragma once

#include "host/baseinterface.h"
#include "host/keytrack.h"
#include "host/matrix3.h"
#include "host/nodebakeproperties.h"
#include "host/object.h"
#include "host/quat.h"
#include "host/reference.h"

#include <windows.h>

#include <string>
#include <vector>

class Mtl;
class RenderData;

// The interface a node answers through GetInterface(Interface_ID): the node itself.
inline const Interface_ID INODE_INTERFACE(0x67b113ca, 0x34204b2b);
constexpr SClass_ID BASENODE_CLASS_ID = 1;
inline const Class_ID nodeClassID(0x486f0003, 0);

class INode : public ReferenceTarget, public BaseInterface {
public:
  // A node at the root of no tree; HostScene makes the root and attaches the others.
  explicit INode(const char *name = "");
  // Frees the child nodes with it and leaves the selection.
  ~INode() override;

  SClass_ID SuperClassID() override { return BASENODE_CLASS_ID; }
  Class_ID ClassID() override { return nodeClassID; }
  void GetClassName(std::string &name) override { name = "Node"; }
  // The node itself for INODE_INTERFACE, its bake settings for NODE_BAKE_PROPERTIES_INTERFACE;
  // null otherwise.
  BaseInterface *GetInterface(Interface_ID id) override;
  using ReferenceTarget::GetInterface;
  Interface_ID GetID() override { return INODE_INTERFACE; }
  // A node goes with its tree (or DeleteNode), never with the last reference to it.
  bool freedWithLastReference() override { return false; }
  // Reference 0 is the object reference, 1 the material.
  int NumRefs() override { return 2; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  // Reference 0 holds an object, 1 a material.
  bool AcceptsReference(int i, RefTargetHandle target) override;

  const char *GetName() const { return name_.c_str(); }
  // A null name clears it.
  void SetName(const char *name) { name_ = name ? name : ""; }
  // A number unique among the nodes of the process.
  ULONG GetHandle() const { return handle_; }

  BOOL IsRootNode() const { return root_; }
  INode *GetParentNode() const { return parent_; }
  int NumberOfChildren() const { return static_cast<int>(children_.size()); }
  // Child i in attachment order; null out of range.
  INode *GetChildNode(int i) const;
  // Moves child (with its subtree) under this node. Transforms are kept relative to the
  // parent, so set world transforms after attaching. A node cannot be attached under itself or
  // its own subtree, and the root cannot be attached at all.
  void AttachChild(INode *child);
  BOOL IsGroupMember() const { return groupMember_; }
  void SetGroupMember(BOOL member) { groupMember_ = member != FALSE; }
  // The node a target camera or light looks at; null for free ones.
  INode *GetTarget() const { return target_; }
  // Makes the node look at target: its -Z axis points at the target, X stays level (normal to
  // world Z). Null frees it again.
  void SetTarget(INode *target) { target_ = target; }

  // The node's world transform at t, narrowing valid when given.
  Matrix3 GetNodeTM(TimeValue t, Interval *valid = nullptr);
  // Keys the world transform at t (a node without keys holds its one transform forever).
  void SetNodeTM(TimeValue t, const Matrix3 &tm);
  // The object offset (applied before the node transform): scale, then rotation, then
  // translation.
  void SetObjOffsetPos(const Point3 &pos);
  void SetObjOffsetRot(const Quat &rot);
  void SetObjOffsetScale(const Point3 &scale);
  // The object's world transform: object offset then node transform.
  Matrix3 GetObjectTM(TimeValue t, Interval *valid = nullptr);
  // The object transform before and after world-space modifiers; the scene has none, so both
  // are GetObjectTM.
  Matrix3 GetObjTMBeforeWSM(TimeValue t, Interval *valid = nullptr);
  Matrix3 GetObjTMAfterWSM(TimeValue t, Interval *valid = nullptr);

  Object *GetObjectRef() { return object_; }
  void SetObjectRef(Object *obj) { ReplaceReference(0, obj); }
  // Evaluates the object reference at t; the state is empty without one. The result stays
  // valid until the next evaluation of this node.
  const ObjectState &EvalWorldState(TimeValue t, BOOL evalHidden = TRUE);
  Mtl *GetMtl() { return mtl_; }
  void SetMtl(Mtl *mtl);
  // The wire colour as 0x00BBGGRR.
  DWORD GetWireColor() const { return wireColor_; }
  void SetWireColor(DWORD color) { wireColor_ = color; }

  // The node's visibility times its parent's when it inherits visibility.
  float GetVisibility(TimeValue t, Interval *valid = nullptr);
  // The node's own visibility (1 unless keyed).
  float GetLocalVisibility(TimeValue t, Interval *valid = nullptr);
  void SetVisibility(TimeValue t, float vis) { visibility_.SetKey(t, vis); }
  // The node's image motion-blur multiplier (1 unless set); the same at every time.
  float GetImageBlurMultiplier(TimeValue) const { return imageBlurMultiplier_; }
  void SetImageBlurMultiplier(float m) { imageBlurMultiplier_ = m; }
  int GetInheritVisibility() const { return inheritVisibility_; }
  void SetInheritVisibility(BOOL on) { inheritVisibility_ = on != FALSE; }
  int Renderable() const { return renderable_; }
  void SetRenderable(BOOL on) { renderable_ = on != FALSE; }
  int CastShadows() const { return castShadows_; }
  void SetCastShadows(BOOL on) { castShadows_ = on != FALSE; }
  int RcvShadows() const { return rcvShadows_; }
  void SetRcvShadows(BOOL on) { rcvShadows_ = on != FALSE; }
  int ApplyAtmospherics() const { return applyAtmospherics_; }
  void SetApplyAtmospherics(BOOL on) { applyAtmospherics_ = on != FALSE; }
  BOOL GetPrimaryVisibility() const { return primaryVisibility_; }
  void SetPrimaryVisibility(BOOL on) { primaryVisibility_ = on != FALSE; }
  BOOL GetSecondaryVisibility() const { return secondaryVisibility_; }
  void SetSecondaryVisibility(BOOL on) { secondaryVisibility_ = on != FALSE; }
  int IsHidden(DWORD = 0, BOOL = FALSE) const { return hidden_; }
  void Hide(BOOL on) { hidden_ = on != FALSE; }
  int IsFrozen() const { return frozen_; }
  void Freeze(BOOL on) { frozen_ = on != FALSE; }
  // Whether the node is in the selection; not until set.
  int Selected() const { return selected_; }
  void setSelected(BOOL on) { selected_ = on != FALSE; }
  // The id renderers give the node for one render (0 until set).
  WORD GetRenderID() const { return renderID_; }
  void SetRenderID(WORD id) { renderID_ = id; }
  // The G-buffer object id (0 unless set).
  int GetGBufID() const { return gbufID_; }
  void SetGBufID(ULONG id) { gbufID_ = static_cast<int>(id); }
  // Per-render data a renderer attaches; the node does not own it.
  RenderData *GetRenderData() const { return renderData_; }
  void SetRenderData(RenderData *data) { renderData_ = data; }

  // User properties are lines "key = value" in one text buffer; keys match without regard to
  // case. The typed getters return FALSE, leaving the output alone, when the key is absent or
  // its value does not parse; bools read true/false or a number.
  void GetUserPropBuffer(std::string &buf) const { buf = userProps_; }
  void SetUserPropBuffer(const std::string &buf) { userProps_ = buf; }
  BOOL UserPropExists(const std::string &key) const;
  BOOL GetUserPropString(const std::string &key, std::string &value) const;
  BOOL GetUserPropInt(const std::string &key, int &value) const;
  BOOL GetUserPropFloat(const std::string &key, float &value) const;
  BOOL GetUserPropBool(const std::string &key, BOOL &value) const;
  // Replaces the key's value, or appends "key = value" on a new line.
  void SetUserPropString(const std::string &key, const std::string &value);
  void SetUserPropInt(const std::string &key, int value);
  // Written with enough digits to read back the same float.
  void SetUserPropFloat(const std::string &key, float value);
  void SetUserPropBool(const std::string &key, BOOL value);

  // The node's own data: name, transform and visibility keys, object offset, switches, ids and
  // user properties. Its place in the tree and its target are the scene file's.
  IOResult Save(ISave *isave) override;
  IOResult Load(ILoad *iload) override;

private:
  friend class HostScene;
  void detach();
  Matrix3 parentTM(TimeValue t, Interval *valid);
  Matrix3 objectOffset() const;
  // The fields of Save and Load, for ChunkWriter and ChunkReader alike.
  template <class Io>
  void transfer(Io &io);

  std::string name_;
  ULONG handle_;
  bool root_ = false;
  INode *parent_ = nullptr;
  std::vector<INode *> children_;
  INode *target_ = nullptr;
  // The transform relative to the parent.
  KeyTrack<Matrix3> localTM_{Matrix3(TRUE)};
  Point3 offsetPos_;
  Quat offsetRot_;
  Point3 offsetScale_{1.0f, 1.0f, 1.0f};
  Object *object_ = nullptr;
  Mtl *mtl_ = nullptr;
  ObjectState worldState_;
  DWORD wireColor_ = 0x00808080;
  KeyTrack<float> visibility_{1.0f};
  bool inheritVisibility_ = true;
  bool renderable_ = true;
  bool castShadows_ = true;
  bool rcvShadows_ = true;
  bool applyAtmospherics_ = true;
  bool primaryVisibility_ = true;
  bool secondaryVisibility_ = true;
  bool hidden_ = false;
  bool frozen_ = false;
  bool selected_ = false;
  bool groupMember_ = false;
  WORD renderID_ = 0;
  float imageBlurMultiplier_ = 1.0f;
  int gbufID_ = 0;
  RenderData *renderData_ = nullptr;
  std::string userProps_;
  NodeBakeProperties bakeProperties_;
};
