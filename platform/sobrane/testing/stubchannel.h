// A render channel for tests that answers its identifier and value type and keeps a handed value
// as the renderer's own channels do (a copy); it does nothing else with values.
#pragma once

#include <cstring>

#include "foundation/channeltypes.h"
#include "sobrane/renderchannel.h"

class StubChannel : public KUtils::RenderChannel {
public:
  explicit StubChannel(int id, int type = KUtils::channelTypeVector) : id(id), type(type) {}

  void clearBuffer(void*, int) override {}
  void zeroValue(void*, int) override {}
  void addValue(void* accumulator, const void* value) override {
    memcpy(accumulator, value, getChannelTypeSize(type));
  }
  void addWeighted(void*, const void*, const KUtils::Color*, int, int) override {}
  void multiply(void*, const KUtils::Color*, int) override {}
  void mapValue(void*, const KUtils::ShadeFragment*, KUtils::ColorMapper*, int, double, double) override {}
  void reserved(void*, void*) override {}
  void getValue(int, int, void*, const KUtils::ShadeFragment*, const KUtils::ShadeFragment*, float, int) override {}
  int getValueType() override { return type; }
  int getChannelId() override { return id; }
  const char* getName() override { return "stub"; }
  int getKind() override { return KUtils::channelKindAccumulated; }

private:
  int id;
  int type;
};
