// A light's list of nodes it includes or excludes, with what the list decides.
#pragma once

#include "host/isave.h"

#include <windows.h>

#include <vector>

class ILoad;
class INode;
class ISave;

// Flags: the list names the nodes the light includes (else those it excludes); the listed
// nodes' illumination, and their shadow casting, follow the list.
constexpr ULONG NT_INCLUDE = 1;
constexpr ULONG NT_AFFECT_ILLUM = 2;
constexpr ULONG NT_AFFECT_SHADOWCAST = 4;

class ExclList {
public:
  // An empty exclusion list that affects illumination and shadow casting.
  ExclList() = default;

  int Count() const { return static_cast<int>(nodes_.size()); }
  // Node i; i is not checked.
  INode *operator[](int i) const { return nodes_[static_cast<size_t>(i)]; }
  // The index of node, or -1 when it is not listed.
  int FindNode(INode *node) const;
  // Appends node unless it is listed or null; returns its index (-1 for null).
  int AddNode(INode *node);
  // Removes entry i; out-of-range indices are ignored.
  void RemoveNode(int i);
  void SetFlag(ULONG flag, BOOL on = TRUE) { flags_ = on ? flags_ | flag : flags_ & ~flag; }
  // True when any bit of flag is set.
  BOOL TestFlag(ULONG flag) const { return (flags_ & flag) != 0; }

  // Writes the flags, then the count and the scene file numbers of the nodes (nodes outside the
  // file are left out), each a 32-bit little-endian word, in the open chunk.
  IOResult Save(ISave *isave);
  // Replaces flags and nodes from the open chunk; numbers that name no node of the file are
  // dropped. IO_ERROR when the data is cut short (the list then keeps what came).
  IOResult Load(ILoad *iload);
  // The same from an old file's name table in the open chunk: the flags, the count and each
  // node's name (a 32-bit length and its bytes). Names of no node of the file are dropped;
  // IO_ERROR when the data is cut short.
  IOResult loadNameTable(ILoad *iload);

private:
  // Flags, count and count entries, each read by readTarget(ReferenceTarget *&) into the file's
  // object it names (null for none); non-nodes are dropped.
  template <class ReadTarget>
  IOResult loadEntries(ILoad *iload, ReadTarget readTarget);

  ULONG flags_ = NT_AFFECT_ILLUM | NT_AFFECT_SHADOWCAST;
  std::vector<INode *> nodes_;
};
