/*
 * Keeps a holder's interfaces in a singly linked list whose entries the holder allocates and
 * deletes, while the interfaces are only pointed to. Teardown calls release() on the entries
 * marked owned. The base release() just reports back to the owner's interfaceReleased, so an
 * interface's memory is freed only where a derived class does it.
 */
#include "foundation/interfaceholder.h"

#include <cstring>
#include <new>

struct InterfaceEntry {
  OwnedInterface* itf;
  int owned;
  InterfaceEntry* next;
};

const char* OwnedInterface::getName() { return nullptr; }

void OwnedInterface::release() {
  if (InterfaceHolder* owner = getOwner()) owner->interfaceReleased(this);
}

void InterfaceHolder::releaseInterfaces() {
  // Reverse the list first, so that owned interfaces are released in the order they were added.
  InterfaceEntry* oldest = nullptr;
  while (InterfaceEntry* entry = interfaces) {
    interfaces = entry->next;
    entry->next = oldest;
    oldest = entry;
  }
  // The member list is already empty here, so a release() that calls back into the holder cannot
  // reach the entries being deleted.
  while (InterfaceEntry* entry = oldest) {
    oldest = entry->next;
    if (entry->owned && entry->itf) entry->itf->release();
    delete entry;
  }
}

OwnedInterface* InterfaceHolder::findInterface(uint64_t id) {
  for (InterfaceEntry* entry = interfaces; entry; entry = entry->next)
    if (entry->itf && entry->itf->getID() == id) return entry->itf;
  return nullptr;
}

void InterfaceHolder::interfaceReleased(OwnedInterface*) {}

int InterfaceHolder::addInterface(OwnedInterface* added, int owned) {
  InterfaceEntry* entry = new (std::nothrow) InterfaceEntry{added, owned, interfaces};
  if (!entry) return 0;
  interfaces = entry;
  return 1;
}

int InterfaceHolder::removeInterface(OwnedInterface* removed) {
  // link addresses the pointer that leads to the entry, so the head unlinks like any other.
  for (InterfaceEntry** link = &interfaces; *link; link = &(*link)->next) {
    InterfaceEntry* entry = *link;
    if (entry->itf == removed) {
      *link = entry->next;
      delete entry;
      return 1;
    }
  }
  return 0;
}

NamedInterfaceHolder::~NamedInterfaceHolder() { delete[] name; }

const char* NamedInterfaceHolder::getDescription() { return nullptr; }

void NamedInterfaceHolder::setName(const char* text) {
  delete[] name;
  // Cleared before allocating, so that if new throws, the destructor does not delete the old name
  // again.
  name = nullptr;
  if (text) {
    size_t size = strlen(text) + 1;
    name = new char[size];
    memcpy(name, text, size);
  }
}

uint64_t BuiltInInterface::getID() { return builtInInterfaceId; }

InterfaceHolder* BuiltInInterface::getOwner() { return holder; }
