// A value animated by keys at whole ticks, blended linearly between neighbouring keys and held
// before the first and after the last. Node transforms and visibility are kept this way.
#pragma once

#include "host/interval.h"

#include <algorithm>
#include <utility>
#include <vector>

class Matrix3;

// The host's animate mode: while it is on, setting an animatable parameter at a time sets a key
// there. Off until switched on.
void AnimateOn();
void AnimateOff();
bool Animating();

// a + (b - a) * u, for every type a KeyTrack holds; matrices blend row by row, which is exact
// for moves and scales and only near for turns.
float blend(float a, float b, float u);
Matrix3 blend(const Matrix3 &a, const Matrix3 &b, float u);

template <class T>
class KeyTrack {
public:
  // The value without keys.
  explicit KeyTrack(const T &rest) : rest_(rest) {}

  // Sets the key at t (replacing one at the same tick).
  void SetKey(TimeValue t, const T &value) {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), t, [](const auto &k, TimeValue v) { return k.first < v; });
    if (it != keys_.end() && it->first == t) it->second = value;
    else keys_.insert(it, {t, value});
  }
  int NumKeys() const { return static_cast<int>(keys_.size()); }
  // Key i (0 <= i < NumKeys()): its time and value.
  TimeValue keyTime(int i) const { return keys_[static_cast<size_t>(i)].first; }
  const T &keyValue(int i) const { return keys_[static_cast<size_t>(i)].second; }

  // The value at t; valid, when given, is narrowed to the ticks around t that give the same
  // value.
  T Value(TimeValue t, Interval *valid = nullptr) const {
    if (keys_.size() <= 1) return keys_.empty() ? rest_ : keys_.front().second;
    if (t <= keys_.front().first) {
      narrow(valid, Interval(TIME_NegInfinity, keys_.front().first));
      return keys_.front().second;
    }
    if (t >= keys_.back().first) {
      narrow(valid, Interval(keys_.back().first, TIME_PosInfinity));
      return keys_.back().second;
    }
    auto next = std::upper_bound(keys_.begin(), keys_.end(), t, [](TimeValue v, const auto &k) { return v < k.first; });
    auto prev = next - 1;
    narrow(valid, Interval(t, t));
    float u = static_cast<float>(t - prev->first) / static_cast<float>(next->first - prev->first);
    return blend(prev->second, next->second, u);
  }

private:
  static void narrow(Interval *valid, const Interval &range) {
    if (valid != nullptr) *valid &= range;
  }

  T rest_;
  std::vector<std::pair<TimeValue, T>> keys_;
};
