/*
 * Owns the array of per-thread records: createThreadData fills it, getThreadData reads it by
 * index, and destroyThreadData empties it, at the latest from the destructor.
 */
#include "driver/threaddatarenderer.h"

#include "driver/genthreaddata.h"
#include "sobrane/kelocontext.h"

namespace {

// Black with full transparency stands for adding no light and hiding nothing behind it.
void resetResults(KUtils::KeloContext& context) {
  context.resultColor = KUtils::Color(0.0f, 0.0f, 0.0f);
  context.resultTransparency = KUtils::Color(1.0f, 1.0f, 1.0f);
  context.resultAlpha = KUtils::Color(0.0f, 0.0f, 0.0f);
  context.resultAlphaTransparency = KUtils::Color(1.0f, 1.0f, 1.0f);
}

}  // namespace

ThreadDataRenderer::~ThreadDataRenderer() { destroyThreadData(); }

KUtils::KeloThreadData* ThreadDataRenderer::getThreadData(int index) { return threadDataAt(index); }

void ThreadDataRenderer::shadeAtmosphere(KUtils::KeloContext& context) { resetResults(context); }

void ThreadDataRenderer::shadeBackground(KUtils::KeloContext& context) { resetResults(context); }

void ThreadDataRenderer::createThreadData(int count) {
  // Must come first, since the assignments below overwrite the only pointer to the old records.
  destroyThreadData();
  threadData = new GenThreadData*[count];
  threadCount = count;
  for (int i = 0; i < count; i++) threadData[i] = new GenThreadData(i, this);
}

void ThreadDataRenderer::destroyThreadData() {
  if (!threadData) return;
  for (int i = 0; i < threadCount; i++) delete threadData[i];
  delete[] threadData;
  // The null pointer makes a repeated call return early, as when the destructor follows an
  // explicit destroy.
  threadData = nullptr;
  threadCount = 0;
}
