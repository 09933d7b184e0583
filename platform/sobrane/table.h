// The core library's growable array with a fixed growth step N. It grows only when full, to the
// next multiple of the step, copying the elements one by one; growth goes through the program's
// operator new, which throws on failure.
#pragma once

namespace KUtils {

template <class T, int N>
class Table {
public:
  int count = 0;
  int step = N;
  int capacity = 0;
  T* elements = nullptr;

  Table() = default;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table() { freeMem(); }

  T& operator[](int i) { return elements[i]; }
  const T& operator[](int i) const { return elements[i]; }

  // Appends a copy of item, which may be one of the table's own elements; a full table first
  // grows to the multiple of the step above count + 1 (step 100: the 101st append grows to 200).
  void append(const T& item) {
    T* old = capacity < count + 1 ? grow(count + 1) : nullptr;
    elements[count++] = item;
    delete[] old;
  }

  // Sets the count to n, growing the array as append would for n elements; elements beyond the
  // old count are unset for plain types, and shrinking keeps the array.
  void setCount(int n) {
    if (capacity < n) delete[] grow(n);
    count = n;
  }

  // Empties the table and frees the array; the step stays.
  void freeMem() {
    delete[] elements;
    elements = nullptr;
    count = 0;
    capacity = 0;
  }

private:
  // Copies the elements into a new array for at least `needed`; returns the old array, which the
  // caller frees once it no longer reads from it.
  T* grow(int needed) {
    int newCapacity = needed - needed % step + step;
    T* grown = new T[newCapacity];
    for (int i = 0; i < count; i++) grown[i] = elements[i];
    T* old = elements;
    elements = grown;
    capacity = newCapacity;
    return old;
  }
};

}  // namespace KUtils
