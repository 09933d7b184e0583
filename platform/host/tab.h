// The host's growable table of plain values (pointers, numbers, small records).
#pragma once

#include <algorithm>
#include <vector>

template <class T> class Tab {
public:
  int Count() const { return static_cast<int>(items_.size()); }
  // New entries are value-initialised; a negative count empties the table.
  void SetCount(int n) { items_.resize(n > 0 ? static_cast<size_t>(n) : 0); }
  void ZeroCount() { items_.clear(); }
  // Appends n values from p (nothing when p is null or n <= 0); returns the old count.
  int Append(int n, const T *p) {
    int at = Count();
    if (p != nullptr && n > 0)
      items_.insert(items_.end(), p, p + n);
    return at;
  }
  // Inserts n values from p before index at (clamped to 0..Count()); returns the index used.
  int Insert(int at, int n, const T *p) {
    at = std::clamp(at, 0, Count());
    if (p != nullptr && n > 0)
      items_.insert(items_.begin() + at, p, p + n);
    return at;
  }
  // Removes up to n entries from index start; out-of-range parts are ignored. Returns the new
  // count.
  int Delete(int start, int n) {
    if (start >= 0 && start < Count() && n > 0) {
      int end = std::min(Count(), start + n);
      items_.erase(items_.begin() + start, items_.begin() + end);
    }
    return Count();
  }
  // Index of the first entry equal to value, or -1.
  int Find(const T &value) const {
    auto it = std::find(items_.begin(), items_.end(), value);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
  }
  // Unchecked access, like an array.
  T &operator[](int i) { return items_[static_cast<size_t>(i)]; }
  const T &operator[](int i) const { return items_[static_cast<size_t>(i)]; }
  // The address of entry i, or null when i is out of range.
  T *Addr(int i) { return i >= 0 && i < Count() ? &items_[static_cast<size_t>(i)] : nullptr; }

private:
  std::vector<T> items_;
};
