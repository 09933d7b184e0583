/*
 * Places a scene node in its hierarchy and keeps its object, material, text properties and
 * visibility. World transforms and inherited visibility are worked out on request by recursing
 * through parent_, so AttachChild and detach must keep parent_ and children_ in step and free of
 * cycles. User properties live in one text of "key = value" lines that the getters search and the
 * setters edit in place. Save and Load share transfer for the plain fields, then handle the two
 * key tracks in the same order.
 */
#include "host/inode.h"

#include "host/chunkfields.h"

#include "host/coreinterface.h"
#include "host/mtl.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <strings.h>

namespace {

// Atomic, so that nodes built on several threads at once get different handles.
std::atomic<ULONG> nextHandle{1};

// Strips the carriage return too, because lines are split at '\n' alone; text of blanks only gives
// an empty string.
std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The line of buf whose key is key: its start, its length (without the line break) and the
// position of its '='. False when no line has the key.
bool findLine(const std::string &buf, const std::string &key, size_t &start, size_t &length, size_t &equals) {
  const std::string wanted = trim(key);
  for (size_t at = 0; at < buf.size();) {
    size_t end = buf.find('\n', at);
    if (end == std::string::npos) end = buf.size();
    size_t eq = buf.find('=', at);
    // The '=' found may belong to a later line; eq < end keeps a line without one from borrowing
    // it. Case is ignored, and the first matching line wins.
    if (eq != std::string::npos && eq < end && strcasecmp(trim(buf.substr(at, eq - at)).c_str(), wanted.c_str()) == 0) {
      start = at;
      length = end - at;
      equals = eq;
      return true;
    }
    at = end + 1;
  }
  return false;
}

// The whole text must be the number: "12" passes, "12 cm" and an empty text fail. On "12 cm" value
// has already become 12, which is why callers parse into a local first.
template <class T>
bool parseNumber(const std::string &text, T &value) {
  const char *end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

} // namespace

INode::INode(const char *name) : name_(name ? name : ""), handle_(nextHandle++) {}

INode::~INode() {
  GetCOREInterface()->forgetNode(this);
  // The list is moved out and each parent_ cleared before DeleteThis, so that a child's own detach
  // returns at once instead of editing its siblings' list.
  std::vector<INode *> children = std::move(children_);
  for (INode *child : children) {
    child->parent_ = nullptr;
    child->DeleteThis();
  }
  detach();
}

BaseInterface *INode::GetInterface(Interface_ID id) {
  if (id == INODE_INTERFACE) return this;
  if (id == NODE_BAKE_PROPERTIES_INTERFACE) return &bakeProperties_;
  return ReferenceTarget::GetInterface(id);
}

RefTargetHandle INode::GetReference(int i) {
  if (i == 0) return object_;
  if (i == 1) return mtl_;
  return nullptr;
}

// The casts are unchecked: target must be null or of the type that AcceptsReference tests for at
// this index.
void INode::SetReference(int i, RefTargetHandle target) {
  if (i == 0) object_ = static_cast<Object *>(target);
  else if (i == 1) mtl_ = static_cast<Mtl *>(target);
}

// Null is refused at 0 and 1, as the dynamic_cast gives null; other indices accept anything.
bool INode::AcceptsReference(int i, RefTargetHandle target) {
  if (i == 0) return dynamic_cast<Object *>(target) != nullptr;
  return i != 1 || dynamic_cast<Mtl *>(target) != nullptr;
}

INode *INode::GetChildNode(int i) const {
  return i >= 0 && i < NumberOfChildren() ? children_[static_cast<size_t>(i)] : nullptr;
}

void INode::AttachChild(INode *child) {
  if (child == nullptr || child->root_) return;
  // Refuses this node itself and its ancestors: a cycle would make GetNodeTM and GetVisibility
  // recurse without end.
  for (INode *n = this; n != nullptr; n = n->parent_)
    if (n == child) return;
  // Leaves the old parent first, so a node is in one children_ list at a time; attaching it again
  // to the same parent moves it to the end. Its local keys stay as they are, so its world position
  // follows the new parent.
  child->detach();
  child->parent_ = this;
  children_.push_back(child);
}

void INode::detach() {
  if (parent_ == nullptr) return;
  auto &siblings = parent_->children_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  parent_ = nullptr;
}

Matrix3 INode::parentTM(TimeValue t, Interval *valid) {
  return parent_ != nullptr ? parent_->GetNodeTM(t, valid) : Matrix3(TRUE);
}

Matrix3 INode::GetNodeTM(TimeValue t, Interval *valid) {
  // The local transform applies first, then the parent's.
  Matrix3 tm = localTM_.Value(t, valid) * parentTM(t, valid);
  if (target_ == nullptr) return tm;
  const Point3 pos = tm.GetTrans();
  // With a target only the position of tm survives; the axes are rebuilt so that Z points from the
  // target to the node and X stays level. A node at (0, -10, 0) aimed at the origin gets Z (0, -1,
  // 0), X (1, 0, 0) and Y (0, 0, 1).
  Point3 z = (pos - target_->GetNodeTM(t, valid).GetTrans()).Normalize();
  Point3 x = CrossProd(Point3(0.0f, 0.0f, 1.0f), z);
  // Looking straight up or down: any level X will do.
  if (x.LengthSquared() < 1e-12f) x = Point3(1.0f, 0.0f, 0.0f);
  x = x.Normalize();
  Matrix3 look(x, CrossProd(z, x), z, pos);
  look.ValidateFlags();
  return look;
}

void INode::SetNodeTM(TimeValue t, const Matrix3 &tm) {
  // Keys are kept in the parent's space, so the parent's transform at t is divided out: under an
  // unrotated, unscaled parent at x = 10, a world x of 15 is stored as 5.
  localTM_.SetKey(t, tm * Inverse(parentTM(t, nullptr)));
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void INode::SetObjOffsetPos(const Point3 &pos) { offsetPos_ = pos; }

void INode::SetObjOffsetRot(const Quat &rot) { offsetRot_ = rot; }

void INode::SetObjOffsetScale(const Point3 &scale) { offsetScale_ = scale; }

// Scales first, then rotates, then moves, all in the node's own space.
Matrix3 INode::objectOffset() const {
  Matrix3 rot(TRUE);
  offsetRot_.MakeMatrix(rot);
  Matrix3 m = ScaleMatrix(offsetScale_) * rot;
  m.Translate(offsetPos_);
  return m;
}

Matrix3 INode::GetObjectTM(TimeValue t, Interval *valid) { return objectOffset() * GetNodeTM(t, valid); }

Matrix3 INode::GetObjTMBeforeWSM(TimeValue t, Interval *valid) { return GetObjectTM(t, valid); }

Matrix3 INode::GetObjTMAfterWSM(TimeValue t, Interval *valid) { return GetObjectTM(t, valid); }

// The result refers to worldState_, which the next call overwrites; copy it to compare two times.
const ObjectState &INode::EvalWorldState(TimeValue t, BOOL) {
  worldState_ = object_ != nullptr ? object_->Eval(t) : ObjectState();
  return worldState_;
}

void INode::SetMtl(Mtl *mtl) { ReplaceReference(1, mtl); }

float INode::GetLocalVisibility(TimeValue t, Interval *valid) { return visibility_.Value(t, valid); }

float INode::GetVisibility(TimeValue t, Interval *valid) {
  float vis = GetLocalVisibility(t, valid);
  // A local 0.5 under a parent of 0.5 gives 0.25. The climb ends at the first node that does not
  // inherit.
  if (inheritVisibility_ && parent_ != nullptr) vis *= parent_->GetVisibility(t, valid);
  return vis;
}

BOOL INode::UserPropExists(const std::string &key) const {
  size_t start, length, equals;
  return findLine(userProps_, key, start, length, equals);
}

BOOL INode::GetUserPropString(const std::string &key, std::string &value) const {
  size_t start, length, equals;
  if (!findLine(userProps_, key, start, length, equals)) return FALSE;
  // Takes what follows the first '=' up to the line's end. For "size = 12" at 0, length is 9 and
  // equals 5, so 3 characters from 6 are cut and trimmed to "12"; a later '=' stays in the value.
  value = trim(userProps_.substr(equals + 1, start + length - equals - 1));
  return TRUE;
}

BOOL INode::GetUserPropInt(const std::string &key, int &value) const {
  std::string text;
  int parsed = 0;
  if (!GetUserPropString(key, text) || !parseNumber(text, parsed)) return FALSE;
  value = parsed;
  return TRUE;
}

BOOL INode::GetUserPropFloat(const std::string &key, float &value) const {
  std::string text;
  float parsed = 0.0f;
  if (!GetUserPropString(key, text) || !parseNumber(text, parsed)) return FALSE;
  value = parsed;
  return TRUE;
}

BOOL INode::GetUserPropBool(const std::string &key, BOOL &value) const {
  std::string text;
  if (!GetUserPropString(key, text)) return FALSE;
  float number = 0.0f;
  // Accepts the two words in either case, or a number, where nonzero such as 0.5 means TRUE. Other
  // text such as "yes" returns FALSE and leaves value alone.
  if (strcasecmp(text.c_str(), "true") == 0) value = TRUE;
  else if (strcasecmp(text.c_str(), "false") == 0) value = FALSE;
  else if (parseNumber(text, number)) value = number != 0.0f;
  else return FALSE;
  return TRUE;
}

void INode::SetUserPropString(const std::string &key, const std::string &value) {
  const std::string line = trim(key) + " = " + value;
  size_t start, length, equals;
  if (findLine(userProps_, key, start, length, equals)) {
    // Keep a carriage return that ends the old line.
    bool cr = length > 0 && userProps_[start + length - 1] == '\r';
    userProps_.replace(start, length, cr ? line + "\r" : line);
    return;
  }
  // Ends an unfinished last line first, or the new property would run on from its value.
  if (!userProps_.empty() && userProps_.back() != '\n') userProps_ += "\r\n";
  userProps_ += line + "\r\n";
}

void INode::SetUserPropInt(const std::string &key, int value) { SetUserPropString(key, std::to_string(value)); }

void INode::SetUserPropFloat(const std::string &key, float value) {
  char text[32];
  // Writes the shortest text that reads back as the same float, whatever the locale, matching
  // from_chars in parseNumber.
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  SetUserPropString(key, std::string(text, ec == std::errc() ? end : text));
}

void INode::SetUserPropBool(const std::string &key, BOOL value) { SetUserPropString(key, value ? "true" : "false"); }

namespace {

// Keys past this many in one track are damage, not data.
constexpr uint32_t maxKeys = 1u << 20;

// Writes the key count, then a time and a value for each key; loadTrack must read them in this
// order.
template <class T>
void saveTrack(ChunkWriter &io, const KeyTrack<T> &track) {
  uint32_t count = static_cast<uint32_t>(track.NumKeys());
  io.field(count);
  for (int i = 0; i < track.NumKeys(); ++i) {
    int32_t t = track.keyTime(i);
    T value = track.keyValue(i);
    io.field(t);
    io.field(value);
  }
}

template <class T>
bool loadTrack(ChunkReader &io, ILoad *iload, KeyTrack<T> &track) {
  uint32_t count = 0;
  io.field(count);
  // A key takes more than one byte, so a count above the bytes left cannot be true and is refused
  // before the loop.
  if (!io.ok() || count > maxKeys || count > iload->bytesLeftInChunk())
    return false;
  for (uint32_t i = 0; i < count && io.ok(); ++i) {
    int32_t t = 0;
    T value = track.Value(0);
    io.field(t);
    io.field(value);
    // A key cut short is not set, but the keys read before it stay in the track.
    if (io.ok())
      track.SetKey(t, value);
  }
  return io.ok();
}

} // namespace

// Serves both directions, so Save and Load cannot drift apart. The order of the calls is the file
// layout: moving or inserting a field makes files already saved read wrongly.
template <class Io>
void INode::transfer(Io &io) {
  io.field(name_);
  io.field(offsetPos_);
  for (float *q : {&offsetRot_.x, &offsetRot_.y, &offsetRot_.z, &offsetRot_.w})
    io.field(*q);
  io.field(offsetScale_);
  word(io, wireColor_);
  for (bool *b : {&inheritVisibility_, &renderable_, &castShadows_, &rcvShadows_, &applyAtmospherics_,
                  &primaryVisibility_, &secondaryVisibility_, &hidden_, &frozen_, &groupMember_})
    io.field(*b);
  io.field(imageBlurMultiplier_);
  word(io, gbufID_);
  io.field(userProps_);
}

IOResult INode::Save(ISave *isave) {
  ChunkWriter io(isave);
  transfer(io);
  saveTrack(io, localTM_);
  saveTrack(io, visibility_);
  return io.ok() ? IO_OK : IO_ERROR;
}

IOResult INode::Load(ILoad *iload) {
  ChunkReader io(iload);
  transfer(io);
  // Stops at the first failure, as a later track would be read from the wrong place. What was read
  // until then is not undone.
  if (!io.ok() || !loadTrack(io, iload, localTM_) || !loadTrack(io, iload, visibility_))
    return IO_ERROR;
  return IO_OK;
}
