// The host's reference system: makers hold numbered references to targets, targets know their
// dependents and notify them of changes. Objects reached through references are owned by the
// system: a target that loses its last dependent through ReplaceReference, DeleteReference,
// DeleteAllRefs or the destruction of its maker is freed with DeleteThis, so targets must be
// made on the heap.
#pragma once

#include "host/animatable.h"
#include "host/interval.h"
#include "host/isave.h"

#include <windows.h>

#include <unordered_set>
#include <utility>
#include <vector>

class ILoad;
class ISave;
class NameEnumCallback;
class RemapDir;
class ReferenceTarget;
class ReferenceMaker;
typedef ReferenceTarget *RefTargetHandle;
typedef ReferenceMaker *RefMakerHandle;

typedef ULONG PartID;
typedef unsigned int RefMessage;

enum RefResult { REF_FAIL, REF_SUCCEED, REF_DONTCARE, REF_STOP, REF_INVALID };

constexpr PartID PART_ALL = 0x800037ff;
constexpr RefMessage REFMSG_TARGET_DELETED = 0x20;
constexpr RefMessage REFMSG_CHANGE = 0x50;
// The structure of a maker's sub-animatables changed (a map was put in a slot).
constexpr RefMessage REFMSG_SUBANIM_STRUCTURE_CHANGED = 0x102;
// NotifyDependents sends to dependents of every superclass.
constexpr SClass_ID NOTIFY_ALL = 0xfffffff0;
// RenderBegin flag of material-editor renders.
constexpr ULONG RENDERBEGIN_IN_MEDIT = 1;

// Visitor of EnumRefHierarchy. proc answers one of the REF_ENUM_ values.
class RefEnumProc {
public:
  static constexpr int REF_ENUM_CONTINUE = 0;
  // Stops the whole enumeration.
  static constexpr int REF_ENUM_HALT = 1;
  // Does not descend into the references of the maker just visited.
  static constexpr int REF_ENUM_SKIP = 2;

  virtual ~RefEnumProc() = default;
  virtual int proc(ReferenceMaker *maker) = 0;
  // Opens an enumeration spanning several EnumRefHierarchy calls; with preventDuplicates
  // every maker is visited once across all of them. Reopening forgets earlier visits.
  void BeginEnumeration(bool preventDuplicates = true);
  // Closes the enumeration and forgets the visits.
  void EndEnumeration();

private:
  friend class ReferenceMaker;
  bool open_ = false;
  bool preventDuplicates_ = false;
  std::unordered_set<ReferenceMaker *> visited_;
};

class ReferenceMaker : public Animatable {
public:
  // Drops every reference made through ReplaceReference; targets left without dependents
  // are freed.
  ~ReferenceMaker() override;

  virtual int NumRefs() { return 0; }
  // Reference i, or null.
  virtual RefTargetHandle GetReference(int i);
  // Stores reference i; called by the reference system, plug-ins call ReplaceReference.
  virtual void SetReference(int i, RefTargetHandle target);
  // Whether reference i can hold target (not null): a reader of files asks before it sets a
  // reference that the file names. Default: any target.
  virtual bool AcceptsReference(int, RefTargetHandle) { return true; }
  // Answers a message from a target; REF_STOP ends its propagation. Default: REF_SUCCEED.
  virtual RefResult NotifyRefChanged(const Interval &changeInt, RefTargetHandle target,
                                     PartID &partID, RefMessage message);
  // Called once per object before and after a render; the defaults do nothing and answer 0.
  virtual int RenderBegin(TimeValue t, ULONG flags = 0);
  virtual int RenderEnd(TimeValue t);
  // The object's own data in a scene file, beside its class and references, which the host
  // writes and restores itself. Load runs after every object of the file exists and before
  // references are restored. The defaults store nothing and answer IO_OK.
  virtual IOResult Save(ISave *isave);
  virtual IOResult Load(ILoad *iload);
  // Reports the files the maker uses to nameEnum, as flags (FILE_ENUM_*) choose. The default has
  // no files of its own and, unless FILE_ENUM_DONT_RECURSE, asks each of its references.
  virtual void EnumAuxFiles(NameEnumCallback &nameEnum, DWORD flags);

  // Makes reference which point at target (null drops it). Fails for an index outside
  // 0..NumRefs()-1 and when target already depends on this maker (a reference cycle). With
  // delOld the old target is freed when this was its last dependent.
  RefResult ReplaceReference(int which, RefTargetHandle target, BOOL delOld = TRUE);
  RefResult DeleteReference(int which);
  RefResult DeleteAllRefs();

  // Visits this maker and then, depth first in index order, everything it references. The
  // object model has no custom attributes, indirect or non-persistent references, so those
  // switches change nothing. Without an open enumeration (BeginEnumeration) the call is its
  // own enumeration. False when proc halted.
  bool EnumRefHierarchy(RefEnumProc &proc, bool includeCustAttribs = true,
                        bool includeIndirectRefs = true, bool includeNonPersistentRefs = true,
                        bool preventDuplicatesViaFlag = true);
  // Clears the work flags in mask on this maker and everything it references, directly or not.
  void ClearAFlagInHierarchy(DWORD mask);

private:
  friend class ReferenceTarget;
  bool enumerate(RefEnumProc &proc, bool preventDuplicates);
  // True when this maker is target or reaches it through references.
  bool reaches(ReferenceMaker *target);

  // The targets that ReplaceReference linked, by reference index.
  std::vector<RefTargetHandle> linked_;
};

class ReferenceTarget : public ReferenceMaker {
public:
  // Clears the references that dependents still hold to this target, without a message: the
  // target is no longer whole. DeleteMe is the way to delete a referenced target.
  ~ReferenceTarget() override;

  // A copy made for a clone of what references it; targets already cloned through remap are
  // shared. Null by default: the class cannot be copied.
  virtual ReferenceTarget *Clone(RemapDir &remap);
  // What every Clone does for the host: records that to is the copy of from.
  virtual void BaseClone(ReferenceTarget *from, ReferenceTarget *to, RemapDir &remap);

  // Tells every dependent REFMSG_TARGET_DELETED while the target is still whole, clears their
  // references to it and frees it with DeleteThis.
  void DeleteMe();

  // Sends message to the dependents (only those of superclass sclass unless NOTIFY_ALL),
  // naming target (this when null) as the sender; with propagate, a dependent that is itself
  // a target passes the message on to its own dependents unless it answered REF_STOP.
  RefResult NotifyDependents(const Interval &changeInt, PartID partID, RefMessage message,
                             SClass_ID sclass = NOTIFY_ALL, BOOL propagate = TRUE,
                             RefTargetHandle target = nullptr);
  // True when some maker references this target through ReplaceReference.
  BOOL HasDependents() const { return dependents_.size() > departed_; }

private:
  friend class ReferenceMaker;
  // Forgets every dependent and clears its reference; with notify, first sends each maker
  // REFMSG_TARGET_DELETED once.
  void releaseDependents(bool notify);
  // Removes one link; false when there was none.
  bool removeDependent(ReferenceMaker *maker, int slot);
  void deleteIfUnreferenced();
  // Whether losing the last dependent frees the target; nodes belong to their tree instead.
  virtual bool freedWithLastReference() { return true; }

  // One entry per reference: the maker and its reference index, in the order linked, from
  // departed_ on. The entries before it have gone: makers freed in the order they linked (the
  // nodes of a scene, of one shared material) leave from the front, where an erase would move
  // every entry after it; they are erased together once they are half the entries.
  std::vector<std::pair<ReferenceMaker *, int>> dependents_;
  std::size_t departed_ = 0;
};
