/*
 * Supplies the empty defaults for sub-animatables and interfaces, and keeps attached data as id
 * and pointer pairs that are searched in order.
 */
#include "host/animatable.h"

Animatable *Animatable::SubAnim(int) { return nullptr; }

std::string Animatable::SubAnimName(int) { return {}; }

void *Animatable::GetInterface(ULONG) { return nullptr; }

void Animatable::ReleaseInterface(ULONG, void *) {}

BaseInterface *Animatable::GetInterface(Interface_ID) { return nullptr; }

void *Animatable::GetProperty(ULONG id) const {
  for (const auto &[key, data] : properties_)
    if (key == id)
      return data;
  return nullptr;
}

void Animatable::SetProperty(ULONG id, void *data) {
  // Erasing first keeps each id to one entry.
  std::erase_if(properties_, [id](const auto &property) { return property.first == id; });
  if (data != nullptr)
    properties_.emplace_back(id, data);
}
