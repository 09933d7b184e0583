// Host points and vectors: plain float triples and pairs with the host's free helpers.
#pragma once

#include <cmath>

class Point2 {
public:
  float x = 0.0f, y = 0.0f;

  Point2() = default;
  Point2(float x, float y) : x(x), y(y) {}

  // Component 0 is x, 1 is y; other indices are not checked.
  float &operator[](int i) { return i == 0 ? x : y; }
  float operator[](int i) const { return i == 0 ? x : y; }

  Point2 operator+(const Point2 &p) const { return {x + p.x, y + p.y}; }
  Point2 operator-(const Point2 &p) const { return {x - p.x, y - p.y}; }
  Point2 operator*(float f) const { return {x * f, y * f}; }
  Point2 operator/(float f) const { return {x / f, y / f}; }
  Point2 operator-() const { return {-x, -y}; }
  Point2 &operator+=(const Point2 &p) {
    x += p.x;
    y += p.y;
    return *this;
  }
  Point2 &operator-=(const Point2 &p) {
    x -= p.x;
    y -= p.y;
    return *this;
  }
  Point2 &operator*=(float f) {
    x *= f;
    y *= f;
    return *this;
  }
  bool operator==(const Point2 &p) const { return x == p.x && y == p.y; }

  float Length() const { return std::sqrt(x * x + y * y); }
};

class Point3 {
public:
  float x = 0.0f, y = 0.0f, z = 0.0f;

  Point3() = default;
  Point3(float x, float y, float z) : x(x), y(y), z(z) {}
  Point3(double x, double y, double z)
      : x(static_cast<float>(x)), y(static_cast<float>(y)), z(static_cast<float>(z)) {}
  Point3(int x, int y, int z)
      : x(static_cast<float>(x)), y(static_cast<float>(y)), z(static_cast<float>(z)) {}
  explicit Point3(const float *v) : x(v[0]), y(v[1]), z(v[2]) {}

  // Component 0 is x, 1 y, 2 z; other indices are not checked.
  float &operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }

  Point3 operator+(const Point3 &p) const { return {x + p.x, y + p.y, z + p.z}; }
  Point3 operator-(const Point3 &p) const { return {x - p.x, y - p.y, z - p.z}; }
  // Component-wise product; the dot and cross products are DotProd and CrossProd.
  Point3 operator*(const Point3 &p) const { return {x * p.x, y * p.y, z * p.z}; }
  Point3 operator*(float f) const { return {x * f, y * f, z * f}; }
  Point3 operator/(float f) const { return {x / f, y / f, z / f}; }
  Point3 operator-() const { return {-x, -y, -z}; }
  Point3 &operator+=(const Point3 &p) {
    x += p.x;
    y += p.y;
    z += p.z;
    return *this;
  }
  Point3 &operator-=(const Point3 &p) {
    x -= p.x;
    y -= p.y;
    z -= p.z;
    return *this;
  }
  Point3 &operator*=(float f) {
    x *= f;
    y *= f;
    z *= f;
    return *this;
  }
  Point3 &operator/=(float f) {
    x /= f;
    y /= f;
    z /= f;
    return *this;
  }
  bool operator==(const Point3 &p) const { return x == p.x && y == p.y && z == p.z; }
  bool operator!=(const Point3 &p) const { return !(*this == p); }

  float Length() const { return std::sqrt(LengthSquared()); }
  float LengthSquared() const { return x * x + y * y + z * z; }
  // The unit vector in this direction; the zero vector stays zero.
  Point3 Normalize() const {
    float l = Length();
    return l > 0.0f ? *this / l : *this;
  }
  // Index of the component with the largest magnitude (0 on ties with x).
  int MaxComponent() const {
    float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    return ax >= ay ? (ax >= az ? 0 : 2) : (ay >= az ? 1 : 2);
  }
};

inline Point3 operator*(float f, const Point3 &p) { return p * f; }
inline float DotProd(const Point3 &a, const Point3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Point3 CrossProd(const Point3 &a, const Point3 &b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const Point3 &p) { return p.Length(); }
inline float LengthSquared(const Point3 &p) { return p.LengthSquared(); }
// The unit vector in the direction of p; the zero vector stays zero.
inline Point3 Normalize(const Point3 &p) { return p.Normalize(); }

// An integer pixel position.
class IPoint2 {
public:
  int x = 0, y = 0;

  IPoint2() = default;
  IPoint2(int x, int y) : x(x), y(y) {}
  bool operator==(const IPoint2 &p) const { return x == p.x && y == p.y; }
};

// A screen position with depth.
class IPoint3 {
public:
  int x = 0, y = 0, z = 0;

  IPoint3() = default;
  IPoint3(int x, int y, int z) : x(x), y(y), z(z) {}
  bool operator==(const IPoint3 &p) const { return x == p.x && y == p.y && z == p.z; }
};
