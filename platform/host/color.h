// Host colours: linear RGB floats, and RGB with alpha.
#pragma once

// Holds colours as plain floats and does arithmetic on them one component at a time, with no
// clamping, so a sum may pass 1 and a difference may go below 0. Color carries r, g and b; AColor
// adds alpha, which its operators treat as a fourth component. The two convert into each other
// implicitly: Color to AColor takes alpha 1 unless told otherwise, and the way back drops alpha.
// Indexing counts from the address of r, so the fields must stay declared in the order r, g, b, a.
class Color {
public:
  float r = 0.0f, g = 0.0f, b = 0.0f;

  Color() = default;
  Color(float r, float g, float b) : r(r), g(g), b(b) {}
  Color(double r, double g, double b)
      : r(static_cast<float>(r)), g(static_cast<float>(g)), b(static_cast<float>(b)) {}
  // Whole-number arguments need this overload: with only the float and double ones, Color(1, 0, 0)
  // would be ambiguous, since int converts equally well to either.
  Color(int r, int g, int b)
      : r(static_cast<float>(r)), g(static_cast<float>(g)), b(static_cast<float>(b)) {}
  explicit Color(const float *v) : r(v[0]), g(v[1]), b(v[2]) {}

  // Component 0 is r, 1 g, 2 b; other indices are not checked.
  float &operator[](int i) { return (&r)[i]; }
  float operator[](int i) const { return (&r)[i]; }

  Color operator+(const Color &c) const { return {r + c.r, g + c.g, b + c.b}; }
  Color operator-(const Color &c) const { return {r - c.r, g - c.g, b - c.b}; }
  Color operator*(const Color &c) const { return {r * c.r, g * c.g, b * c.b}; }
  Color operator*(float f) const { return {r * f, g * f, b * f}; }
  Color operator/(float f) const { return {r / f, g / f, b / f}; }
  Color operator-() const { return {-r, -g, -b}; }
  Color &operator+=(const Color &c) {
    r += c.r;
    g += c.g;
    b += c.b;
    return *this;
  }
  Color &operator-=(const Color &c) {
    r -= c.r;
    g -= c.g;
    b -= c.b;
    return *this;
  }
  Color &operator*=(const Color &c) {
    r *= c.r;
    g *= c.g;
    b *= c.b;
    return *this;
  }
  Color &operator*=(float f) {
    r *= f;
    g *= f;
    b *= f;
    return *this;
  }
  // Exact float comparison, without a tolerance.
  bool operator==(const Color &c) const { return r == c.r && g == c.g && b == c.b; }
  bool operator!=(const Color &c) const { return !(*this == c); }

  void Black() { r = g = b = 0.0f; }
  void White() { r = g = b = 1.0f; }
};

inline Color operator*(float f, const Color &c) { return c * f; }

// A default AColor is zero throughout, alpha included, while one built from three floats or from a
// Color has alpha 1.
class AColor {
public:
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

  AColor() = default;
  AColor(float r, float g, float b, float a = 1.0f) : r(r), g(g), b(b), a(a) {}
  AColor(const Color &c, float a = 1.0f) : r(c.r), g(c.g), b(c.b), a(a) {}

  // Component 0 is r, 1 g, 2 b, 3 a; other indices are not checked.
  float &operator[](int i) { return (&r)[i]; }
  float operator[](int i) const { return (&r)[i]; }
  // The colour without its alpha.
  operator Color() const { return {r, g, b}; }

  AColor operator+(const AColor &c) const { return {r + c.r, g + c.g, b + c.b, a + c.a}; }
  AColor operator-(const AColor &c) const { return {r - c.r, g - c.g, b - c.b, a - c.a}; }
  AColor operator*(const AColor &c) const { return {r * c.r, g * c.g, b * c.b, a * c.a}; }
  AColor operator*(float f) const { return {r * f, g * f, b * f, a * f}; }
  AColor &operator+=(const AColor &c) {
    r += c.r;
    g += c.g;
    b += c.b;
    a += c.a;
    return *this;
  }
  AColor &operator*=(float f) {
    r *= f;
    g *= f;
    b *= f;
    a *= f;
    return *this;
  }
  bool operator==(const AColor &c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
  bool operator!=(const AColor &c) const { return !(*this == c); }
};
