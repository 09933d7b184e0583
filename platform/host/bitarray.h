// The host's resizable array of bits.
#pragma once

#include <cstdint>
#include <vector>

class BitArray {
public:
  BitArray() = default;
  explicit BitArray(int size) { SetSize(size); }

  int GetSize() const { return size_; }
  // New bits are clear (kept bits stay when save is set, else all bits are cleared).
  void SetSize(int size, int save = 0);
  // Out-of-range indices are ignored by Set and Clear and read as clear.
  void Set(int i);
  void Set(int i, int value);
  void Clear(int i);
  int operator[](int i) const;
  void SetAll();
  void ClearAll();
  int NumberSet() const;
  bool IsEmpty() const { return NumberSet() == 0; }

private:
  int size_ = 0;
  std::vector<uint64_t> words_;
};
