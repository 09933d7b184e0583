// The host's table of published interfaces, by internal name, as modules load and unload.
#include "host/functionpublishing.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The caller owns the descriptor, and its lifetime drives these tests: constructing one makes its
// name findable and destroying it ends that. The number becomes the first half of the
// Interface_ID, so two descriptors can share a name and still have different ids.
std::unique_ptr<FPInterfaceDesc> publish(const char* name, ULONG a) {
  return std::make_unique<FPInterfaceDesc>(Interface_ID(a, 1), name, 0, nullptr, FP_MIXIN,
                                           std::vector<FPFunctionDef>{{0, "run", TYPE_INT, 0, {}}});
}

TEST(FunctionPublishing, DescriptorsAreFoundByNameWhileTheyLive) {
  EXPECT_EQ(findPublishedInterface("Tool"), nullptr);
  auto first = publish("Tool", 1);
  auto other = publish("Other", 3);
  EXPECT_EQ(findPublishedInterface("Tool"), first.get());
  // The lookup is case sensitive.
  EXPECT_EQ(findPublishedInterface("tool"), nullptr);
  EXPECT_EQ(first->functions.at(0).internalName, "run");

  // A later descriptor of the same name takes the name; the earlier one's end leaves it there.
  auto second = publish("Tool", 2);
  EXPECT_EQ(findPublishedInterface("Tool"), second.get());
  first.reset();
  EXPECT_EQ(findPublishedInterface("Tool"), second.get());
  // With the earlier holder already gone, ending the current one leaves the name without a
  // descriptor, while other names keep theirs.
  second.reset();
  EXPECT_EQ(findPublishedInterface("Tool"), nullptr);
  EXPECT_EQ(findPublishedInterface("Other"), other.get());
}

// Supplies its descriptor through GetDesc and leaves GetID and GetInterface to the base class,
// which must work from that. The descriptor is borrowed, so it has to outlive the counter.
class Counter : public FPMixinInterface {
public:
  explicit Counter(FPInterfaceDesc* desc) : desc(desc) {}
  FPInterfaceDesc* GetDesc() override { return desc; }
  FPStatus _dispatch_fn(FunctionID, TimeValue, FPValue&, FPParams*) override { return FPS_FAIL; }

private:
  FPInterfaceDesc* desc;
};

TEST(FunctionPublishing, AnInterfaceAnswersItsDescriptorsId) {
  auto desc = publish("Counter", 7);
  Counter counter(desc.get());
  EXPECT_EQ(counter.GetID(), Interface_ID(7, 1));
  EXPECT_EQ(counter.GetInterface(Interface_ID(7, 1)), &counter);
  EXPECT_EQ(counter.GetInterface(Interface_ID(7, 2)), nullptr);
}

}  // namespace
