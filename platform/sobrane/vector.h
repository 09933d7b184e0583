// Three-float vector of the core library: points, directions and normals alike.
#pragma once

#include <cmath>

namespace KUtils {

class Vector {
public:
  float x, y, z;

  // Leaves the components unset, so arrays of vectors cost nothing to create.
  Vector() = default;
  constexpr Vector(float x, float y, float z) : x(x), y(y), z(z) {}

  // Component by axis: 0 x, 1 y, anything else z.
  constexpr float& operator[](int axis) { return axis == 0 ? x : axis == 1 ? y : z; }
  constexpr float operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }

  constexpr Vector operator-() const { return Vector(-x, -y, -z); }
  constexpr Vector& operator+=(const Vector& b) { x += b.x; y += b.y; z += b.z; return *this; }
  constexpr Vector& operator-=(const Vector& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
  constexpr Vector& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
  constexpr Vector& operator/=(float f) { return *this *= 1.0f / f; }

  constexpr float lengthSqr() const { return x * x + y * y + z * z; }
  float length() const { return std::sqrt(lengthSqr()); }
};

constexpr Vector operator+(const Vector& a, const Vector& b) { return Vector(a.x + b.x, a.y + b.y, a.z + b.z); }
constexpr Vector operator-(const Vector& a, const Vector& b) { return Vector(a.x - b.x, a.y - b.y, a.z - b.z); }
constexpr Vector operator*(const Vector& a, float f) { return Vector(a.x * f, a.y * f, a.z * f); }
constexpr Vector operator*(float f, const Vector& a) { return a * f; }
constexpr Vector operator/(const Vector& a, float f) { return a * (1.0f / f); }

// Dot product.
constexpr float operator*(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Cross product; (P1 - P0) ^ (P2 - P0) is twice the area of a triangle along its normal.
constexpr Vector operator^(const Vector& a, const Vector& b) {
  return Vector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Unit vector along v; a zero vector gives non-finite components, so callers test the length first.
inline Vector normalize(const Vector& v) { return v / v.length(); }

}  // namespace KUtils
