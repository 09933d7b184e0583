// A render channel for tests that answers its identifier and value type and does nothing with
// values.
#pragma once

#include "sobrane/renderchannel.h"

class StubChannel : public KUtils::RenderChannel {
public:
  explicit StubChannel(int id, int type = KUtils::channelTypeVector) : id(id), type(type) {}

  void clearBuffer(void*, int) override {}
  void zeroValue(void*, int) override {}
  void addValue(void*, const void*) override {}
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
