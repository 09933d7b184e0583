// The host's scene: the node tree under one root node. The core interface answers
// GetRootNode with the root of the current scene.
#pragma once

#include "host/inode.h"

#include <memory>

class HostScene {
public:
  // A scene with an empty root node; it becomes the core interface's current scene.
  HostScene();
  // Frees the node tree and, through their references, the objects and materials it uses; the
  // core interface is left without a scene when this was its scene.
  ~HostScene();
  HostScene(const HostScene &) = delete;
  HostScene &operator=(const HostScene &) = delete;

  INode *GetRootNode() { return root_; }
  // A new node named name that references obj (which may be null), attached under parent or,
  // without one, under the root.
  INode *CreateObjectNode(Object *obj, const char *name, INode *parent = nullptr);
  // The first node with that name, depth first from the root (children in order); null when
  // there is none.
  INode *GetINodeByName(const char *name);
  // Holds target, which nothing in the node tree may reference (a renderer, an environment
  // map), until the scene goes or drops it.
  void keep(ReferenceTarget *target);
  // Drops every target kept; those without other dependents are freed.
  void dropKept();

private:
  class Keeper;

  INode *root_;
  std::unique_ptr<Keeper> keeper_;
};
