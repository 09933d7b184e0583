// Optional interfaces that callers find by 64-bit identifier. The virtual slots of
// OwnedInterface, InterfaceHolder and NamedInterfaceHolder head the tables of many classes that
// the core library and other plug-ins call, so their order is fixed.
#pragma once

#include <cstdint>

class InterfaceHolder;

// Base of every interface kept by an InterfaceHolder.
class OwnedInterface {
public:
  virtual ~OwnedInterface() = default;
  // The interface's identifier; all 64 bits count.
  virtual uint64_t getID() = 0;
  // The holder that owns the interface, or null.
  virtual InterfaceHolder* getOwner() = 0;
  // A name for the interface; null unless a derived class names it.
  virtual const char* getName();
  // Tells the owner (when there is one) through interfaceReleased; frees nothing. Interfaces that
  // own resources override it.
  virtual void release();
};

struct InterfaceEntry;

class InterfaceHolder {
public:
  InterfaceHolder() = default;
  InterfaceHolder(const InterfaceHolder&) = delete;
  InterfaceHolder& operator=(const InterfaceHolder&) = delete;
  // Frees the list and releases the owned interfaces, the oldest added first. Inline for the
  // holders that live on the stack for one hit and never list an interface.
  virtual ~InterfaceHolder() { clearInterfaces(); }
  // Frees the list and releases the owned interfaces now, as destruction does; for a holder that
  // is kept and used again.
  void clearInterfaces() {
    if (interfaces) releaseInterfaces();
  }
  // The most recently added interface whose identifier equals id in all 64 bits; null when none.
  virtual OwnedInterface* findInterface(uint64_t id);
  // Called by an interface's base release(); the base holder ignores it.
  virtual void interfaceReleased(OwnedInterface* released);
  // Lists the interface first; owned nonzero makes the holder release it when destroyed. The same
  // interface may be added twice. Returns 1, or 0 with the list unchanged when out of memory.
  virtual int addInterface(OwnedInterface* added, int owned);
  // Unlinks the newest entry of the interface without releasing it; returns 1, or 0 when absent.
  virtual int removeInterface(OwnedInterface* removed);

private:
  InterfaceEntry* interfaces = nullptr;  // newest first

  void releaseInterfaces();
};

// A holder with a heap copy of a name.
class NamedInterfaceHolder : public InterfaceHolder {
public:
  NamedInterfaceHolder() = default;
  // Frees the name, then the list as InterfaceHolder does.
  ~NamedInterfaceHolder() override;
  // A description that derived classes may answer; null in the base.
  virtual const char* getDescription();
  // Replaces the name with a copy of text; null clears it.
  virtual void setName(const char* text);

protected:
  char* name = nullptr;
};

// Identifier of the interface that holders embed right behind their holder part instead of
// listing it (render meshes, light descriptors): low half 0xFFFF0002, high half 0.
constexpr uint64_t builtInInterfaceId = 0xFFFF0002u;

// The embedded interface: answers builtInInterfaceId, names its enclosing holder as owner and
// keeps the base release(). The enclosing class answers builtInInterfaceId with it in its
// findInterface before searching the list.
class BuiltInInterface : public OwnedInterface {
public:
  explicit BuiltInInterface(InterfaceHolder* holder) : holder(holder) {}
  uint64_t getID() override;
  InterfaceHolder* getOwner() override;

private:
  InterfaceHolder* holder;
};
