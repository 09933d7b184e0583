// A material's free lists of pooled BRDFs of one variant, one list per render thread. Each render
// thread touches only its own list, so no lock is taken; a BRDF goes back to the list of the
// thread that took it. Each list head has a cache line of its own.
#pragma once

#include "foundation/threadslot.h"
#include "materials/mtlbrdf.h"

template <class Variant>
class BRDFPool {
public:
  BRDFPool() = default;
  BRDFPool(const BRDFPool&) = delete;
  BRDFPool& operator=(const BRDFPool&) = delete;
  ~BRDFPool() { clear(); }

  // One empty list per thread; every BRDF pooled before is freed.
  void reset(int threads) {
    clear();
    if (threads <= 0) return;
    heads = new ThreadSlot<PooledBRDF<Variant>*>[threads]();
    count = threads;
  }
  // Frees every pooled BRDF and the lists.
  void clear() {
    for (int i = 0; i < count; i++)
      while (PooledBRDF<Variant>* brdf = heads[i].value) {
        heads[i].value = brdf->nextFree;
        delete brdf;
      }
    delete[] heads;
    heads = nullptr;
    count = 0;
  }
  // False outside a render and for a thread that the render does not have.
  bool serves(int thread) const { return thread >= 0 && thread < count; }
  // The thread's next free BRDF, or a new one when its list is empty.
  PooledBRDF<Variant>* take(int thread) {
    PooledBRDF<Variant>* brdf = heads[thread].value;
    if (!brdf) return new PooledBRDF<Variant>();
    heads[thread].value = brdf->nextFree;
    brdf->nextFree = nullptr;
    return brdf;
  }
  void give(int thread, MtlBRDF* brdf) {
    auto* pooled = static_cast<PooledBRDF<Variant>*>(static_cast<Variant*>(brdf));
    pooled->nextFree = heads[thread].value;
    heads[thread].value = pooled;
  }

private:
  ThreadSlot<PooledBRDF<Variant>*>* heads = nullptr;
  int count = 0;
};
