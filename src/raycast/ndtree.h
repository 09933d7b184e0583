// What the two on-demand generator trees share: their settings, the modification stamp that
// makes concurrent searches restart, and the manager lock held across every change.
#pragma once

#include <atomic>
#include <cstdint>

#include "sobrane/dynamicgeometrymanager.h"

class NDTree {
public:
  // A search found the tree changed while it waited for the lock; restart from the root.
  struct TreeModifiedException {};

  // Flag word bits of both node kinds.
  static constexpr uint32_t kAxisMask = 0xf;
  static constexpr int kLevelShift = 4;
  static constexpr uint32_t kLevelMask = 0xfff0;
  static constexpr uint32_t kClipMask = 0xff0000;  // bits 16-18 minimum, 20-22 maximum
  static constexpr uint32_t kExpanded = 1u << 24;
  static constexpr uint32_t kNoOverlap = 1u << 26;
  static constexpr uint32_t kComplete = 1u << 27;
  static constexpr uint32_t kLeaf = 1u << 31;

  int maxLevels = 60;
  float faceLevelCoeff = 2.0f;
  KUtils::DynamicGeometryManager* manager = nullptr;

  // Entries a leaf at level may keep without being split; the same rule as the static tree's.
  int leafEntryLimit(int level) const;
  int stamp() const { return stamp_.load(std::memory_order_acquire); }
  int deepestLevel() const { return deepestLevel_; }
  // 1 when the last compile of a search answered 0.
  int compileFlag() const { return compileFlag_; }

protected:
  // Holds the manager's lock for one change of the tree and gives it back on any exit.
  class Lock {
  public:
    Lock(KUtils::DynamicGeometryManager* manager, int threadIndex) : manager_(manager), threadIndex_(threadIndex) {
      manager_->lock(threadIndex_, 0, 0);
    }
    ~Lock() { manager_->unlock(threadIndex_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

  private:
    KUtils::DynamicGeometryManager* manager_;
    int threadIndex_;
  };

  std::atomic<int> stamp_{0};
  int deepestLevel_ = 0;
  int compileFlag_ = 0;
  uint64_t reportedMemory_ = 0;
};
