// Colours of the core library: RGB, and RGB with alpha.
#pragma once

namespace KUtils {

// Three plain floats without clamping: values above 1 and below 0 pass through the arithmetic
// unchanged.
class Color {
public:
  float r, g, b;

  // Leaves the components unset, like Vector.
  Color() = default;
  constexpr Color(float r, float g, float b) : r(r), g(g), b(b) {}

  constexpr Color& operator+=(const Color& c) { r += c.r; g += c.g; b += c.b; return *this; }
  constexpr Color& operator-=(const Color& c) { r -= c.r; g -= c.g; b -= c.b; return *this; }
  // Scales each component by its own counterpart, as a filter does: (1, 0.5, 0) times (0.5, 0.5,
  // 0.5) gives (0.5, 0.25, 0).
  constexpr Color& operator*=(const Color& c) { r *= c.r; g *= c.g; b *= c.b; return *this; }
  constexpr Color& operator*=(float f) { r *= f; g *= f; b *= f; return *this; }
  // One division and three products. An f of zero makes the factor infinite: non-zero components
  // become infinite, zero ones NaN, so callers check f first.
  constexpr Color& operator/=(float f) { return *this *= 1.0f / f; }
};

constexpr Color operator+(const Color& a, const Color& c) { return Color(a.r + c.r, a.g + c.g, a.b + c.b); }
constexpr Color operator-(const Color& a, const Color& c) { return Color(a.r - c.r, a.g - c.g, a.b - c.b); }
// Component-wise product, as filters and light colours combine.
constexpr Color operator*(const Color& a, const Color& c) { return Color(a.r * c.r, a.g * c.g, a.b * c.b); }
constexpr Color operator*(const Color& a, float f) { return Color(a.r * f, a.g * f, a.b * f); }
constexpr Color operator*(float f, const Color& a) { return a * f; }
// Uses the reciprocal as operator/= does, so both round alike.
constexpr Color operator/(const Color& a, float f) { return a * (1.0f / f); }

// Alpha is a fourth component with no special role in the arithmetic.
class AColor {
public:
  float r, g, b, a;

  // Leaves the components unset, like Vector.
  AColor() = default;
  constexpr AColor(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}
  // Takes the colour as it is, without multiplying it by alpha.
  constexpr AColor(const Color& c, float a) : r(c.r), g(c.g), b(c.b), a(a) {}

  // The colour without its alpha.
  constexpr Color color() const { return Color(r, g, b); }

  // Adds alpha like the colour; this sums samples and does not composite one over the other.
  constexpr AColor& operator+=(const AColor& c) { r += c.r; g += c.g; b += c.b; a += c.a; return *this; }
  constexpr AColor& operator*=(float f) { r *= f; g *= f; b *= f; a *= f; return *this; }
};

constexpr AColor operator+(const AColor& x, const AColor& c) { return AColor(x.r + c.r, x.g + c.g, x.b + c.b, x.a + c.a); }
constexpr AColor operator*(const AColor& x, float f) { return AColor(x.r * f, x.g * f, x.b * f, x.a * f); }
constexpr AColor operator*(float f, const AColor& x) { return x * f; }

}  // namespace KUtils
