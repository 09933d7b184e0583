/*
 * Exercises the list of interfaces a holder keeps, the release path between interface and holder,
 * and the name a named holder stores. The helper classes make effects visible: a logged interface
 * writes its label into a vector owned by the test, and a listening holder collects the pointers
 * reported to it. Lookup prefers the newest entry, while destruction releases owned entries from
 * the oldest on. The log vector has to outlive the interfaces, since they keep a reference to it.
 */
#include "foundation/interfaceholder.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// An interface that records its releases, in the order they happen, into a shared log.
class LoggedInterface : public OwnedInterface {
public:
  LoggedInterface(const char* label, uint64_t id, InterfaceHolder* owner, std::vector<std::string>& log)
      : label(label), id(id), owner(owner), log(log) {}
  uint64_t getID() override { return id; }
  InterfaceHolder* getOwner() override { return owner; }
  void release() override {
    // The label is logged before the base class runs, so the entry exists even when there is no
    // owner to report to.
    log.push_back(label);
    OwnedInterface::release();
  }

private:
  const char* label;
  uint64_t id;
  InterfaceHolder* owner;
  std::vector<std::string>& log;
};

// Records the interfaces that report their release.
class ListeningHolder : public InterfaceHolder {
public:
  std::vector<OwnedInterface*> released;
  void interfaceReleased(OwnedInterface* itf) override { released.push_back(itf); }
};

// A holder with an interface embedded behind its holder part.
class HolderWithBuiltIn : public InterfaceHolder {
public:
  BuiltInInterface builtIn{this};
  OwnedInterface* findInterface(uint64_t id) override {
    return id == builtInInterfaceId ? &builtIn : InterfaceHolder::findInterface(id);
  }
};

class NamedHolder : public NamedInterfaceHolder {
public:
  const char* currentName() const { return name; }
};

}  // namespace

TEST(InterfaceHolder, FindsTheNewestMatchOnAll64Bits) {
  std::vector<std::string> log;
  InterfaceHolder holder;
  EXPECT_EQ(holder.findInterface(1), nullptr);

  LoggedInterface older("older", 2006100601, &holder, log), newer("newer", 2006100601, &holder, log);
  // This id is 0x100000007. Its low 32 bits are 7, so a lookup that dropped the upper half would
  // find it under 7.
  LoggedInterface wide("wide", 0x100000000ull | 7, &holder, log);
  ASSERT_EQ(holder.addInterface(&older, 0), 1);
  ASSERT_EQ(holder.addInterface(&newer, 0), 1);
  ASSERT_EQ(holder.addInterface(&wide, 0), 1);
  EXPECT_EQ(holder.findInterface(2006100601), &newer);
  EXPECT_EQ(holder.findInterface(7), nullptr);
  EXPECT_EQ(holder.findInterface(0x100000000ull | 7), &wide);

  // Removing the newer of two entries with the same id uncovers the older one. A second removal
  // finds nothing and returns 0, and neither call releases the interface.
  EXPECT_EQ(holder.removeInterface(&newer), 1);
  EXPECT_EQ(holder.findInterface(2006100601), &older);
  EXPECT_EQ(holder.removeInterface(&newer), 0);
  EXPECT_TRUE(log.empty());
}

TEST(InterfaceHolder, ReleasesOwnedInterfacesOldestFirst) {
  std::vector<std::string> log;
  auto holder = std::make_unique<InterfaceHolder>();
  LoggedInterface a("A", 1, holder.get(), log), b("B", 2, holder.get(), log), c("C", 3, holder.get(), log);
  LoggedInterface notOwned("not owned", 4, holder.get(), log), removed("removed", 5, holder.get(), log);
  // The second argument decides ownership: 1 has the holder release the interface when it is
  // destroyed, 0 leaves it alone.
  holder->addInterface(&a, 1);
  holder->addInterface(&notOwned, 0);
  holder->addInterface(&b, 1);
  holder->addInterface(&removed, 1);
  holder->addInterface(&c, 1);
  EXPECT_EQ(holder->removeInterface(&removed), 1);
  EXPECT_TRUE(log.empty());

  // The holder is destroyed here while the interfaces still exist, because it calls their release.
  // At the end of the scope they would go first, being declared after it.
  holder.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "C"}));
}

TEST(OwnedInterface, BaseReleaseReportsToItsOwner) {
  std::vector<std::string> log;
  ListeningHolder holder;
  LoggedInterface owned("owned", 1, &holder, log), orphan("orphan", 2, nullptr, log);
  owned.release();
  orphan.release();
  EXPECT_EQ(holder.released, std::vector<OwnedInterface*>{&owned});
  EXPECT_EQ(log, (std::vector<std::string>{"owned", "orphan"}));
}

TEST(InterfaceHolder, BuiltInInterfaceIsFoundWithoutTheList) {
  HolderWithBuiltIn holder;
  EXPECT_EQ(holder.findInterface(builtInInterfaceId), &holder.builtIn);
  // 0x1FFFF0002 shares its low 32 bits with the built-in id but must not match.
  EXPECT_EQ(holder.findInterface(0xFFFF0002ull | (1ull << 32)), nullptr);
  EXPECT_EQ(holder.builtIn.getOwner(), &holder);
  EXPECT_EQ(holder.builtIn.getID(), 0xFFFF0002u);
  EXPECT_EQ(holder.builtIn.getName(), nullptr);
}

TEST(NamedInterfaceHolder, KeepsACopyOfItsName) {
  NamedHolder holder;
  EXPECT_EQ(holder.currentName(), nullptr);
  EXPECT_EQ(holder.getDescription(), nullptr);
  char text[] = "Kelo";
  holder.setName(text);
  text[0] = 'X';
  EXPECT_STREQ(holder.currentName(), "Kelo");
  holder.setName("second");
  EXPECT_STREQ(holder.currentName(), "second");
  holder.setName(nullptr);
  EXPECT_EQ(holder.currentName(), nullptr);
  holder.setName("kept until destroyed");
}
