// Host class, superclass and interface identifiers.
#pragma once

#include <windows.h>

// A plug-in class: two 32-bit words that saved scenes use to find the class again.
class Class_ID {
public:
  // The invalid id (both words 0xFFFFFFFF).
  Class_ID() = default;
  Class_ID(ULONG a, ULONG b) : a_(a), b_(b) {}

  ULONG PartA() const { return a_; }
  ULONG PartB() const { return b_; }
  void SetPartA(ULONG a) { a_ = a; }
  void SetPartB(ULONG b) { b_ = b; }
  bool operator==(const Class_ID &c) const { return a_ == c.a_ && b_ == c.b_; }
  bool operator!=(const Class_ID &c) const { return !(*this == c); }
  bool operator<(const Class_ID &c) const { return a_ < c.a_ || (a_ == c.a_ && b_ < c.b_); }

private:
  ULONG a_ = 0xFFFFFFFF;
  ULONG b_ = 0xFFFFFFFF;
};

// The kind of a plug-in class.
typedef ULONG SClass_ID;

constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x10;
constexpr SClass_ID CAMERA_CLASS_ID = 0x20;
constexpr SClass_ID LIGHT_CLASS_ID = 0x30;
constexpr SClass_ID SHAPE_CLASS_ID = 0x40;
constexpr SClass_ID SYSTEM_CLASS_ID = 0x60;
constexpr SClass_ID OSM_CLASS_ID = 0x810;
constexpr SClass_ID BMM_IO_CLASS_ID = 0xb30;
constexpr SClass_ID MATERIAL_CLASS_ID = 0xc00;
constexpr SClass_ID TEXMAP_CLASS_ID = 0xc10;
constexpr SClass_ID RENDERER_CLASS_ID = 0xf00;
constexpr SClass_ID FILTER_KERNEL_CLASS_ID = 0x10a0;
constexpr SClass_ID SHADOW_TYPE_CLASS_ID = 0x10d0;
constexpr SClass_ID RENDER_ELEMENT_CLASS_ID = 0x1150;
constexpr SClass_ID BAKE_ELEMENT_CLASS_ID = 0x1151;

// An interface that objects answer through GetInterface(Interface_ID).
class Interface_ID {
public:
  // The invalid id (both words 0xFFFFFFFF).
  Interface_ID() = default;
  Interface_ID(ULONG a, ULONG b) : a_(a), b_(b) {}

  ULONG PartA() const { return a_; }
  ULONG PartB() const { return b_; }
  bool operator==(const Interface_ID &i) const { return a_ == i.a_ && b_ == i.b_; }
  bool operator!=(const Interface_ID &i) const { return !(*this == i); }

private:
  ULONG a_ = 0xFFFFFFFF;
  ULONG b_ = 0xFFFFFFFF;
};
