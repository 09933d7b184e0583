// A renderer after the host's start-up, with the host's render and view parameters of an Open,
// for the tests of the sequence record, frame rendering and the region-done callback.
#pragma once

#include "driver/kelo.h"
#include "foundation/klmaxrendprog.h"
#include "host/coreinterface.h"
#include "host/notify.h"
#include "host/paramblock.h"
#include "renderer/krender.h"
#include "renderer/krendermodule.h"
#include "renderer/maxdistrend.h"
#include "sobrane/kelorenderer.h"
#include "rendertestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rendertest {

class RendererFixture : public ::testing::Test {
protected:
  void SetUp() override {
    BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
    renderer = static_cast<KRender*>(GetKRenderDesc()->Create(FALSE));
    params.width = 16;
    params.height = 8;
    mark();
  }
  void TearDown() override {
    close();
    renderer->DeleteThis();
    BroadcastNotification(NOTIFY_SYSTEM_SHUTDOWN);
  }

  int open(INode* viewNode = nullptr) {
    return renderer->Open(host->GetRootNode(), viewNode, &view, params, nullptr);
  }
  void close() { renderer->Close(nullptr); }
  IParamBlock2* block(BlockID id) const { return renderer->getBlock(id); }
  RendererSequenceData& record() { return maxDistRend().jobSequenceData; }
  KUtils::FrameData& frameRecord() { return maxDistRend().jobFrameData; }

  // Later log lines start after this.
  void mark() { marked = logLines().size(); }
  std::vector<std::string> newLines() const {
    std::vector<std::string> lines = logLines();
    return std::vector<std::string>(lines.begin() + static_cast<long>(std::min(marked, lines.size())),
                                    lines.end());
  }
  // Whether a new line, without its indentation, is text.
  bool logged(const std::string& text) const {
    for (std::string line : newLines()) {
      line.erase(0, line.find_first_not_of(' '));
      if (line == text) return true;
    }
    return false;
  }

  Interface* host = GetCOREInterface();
  KRender* renderer = nullptr;
  RendParams params;
  ViewParams view;
  size_t marked = 0;
};

}  // namespace rendertest
