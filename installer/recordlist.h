// The engine's lists: a growable array of fixed-size records that grows by five at a time.
#pragma once

#include <vector>

template <typename Record>
class RecordList {
 public:
  static constexpr int growthStep = 5;

  void append(const Record& record) {
    if (records.size() == records.capacity()) records.reserve(records.capacity() + growthStep);
    records.push_back(record);
  }
  void clear() { records.clear(); }
  int count() const { return static_cast<int>(records.size()); }
  int capacity() const { return static_cast<int>(records.capacity()); }
  const Record* data() const { return records.data(); }
  bool contains(int index) const { return index >= 0 && index < count(); }
  // index must be within count().
  const Record& operator[](int index) const { return records[static_cast<size_t>(index)]; }
  Record& operator[](int index) { return records[static_cast<size_t>(index)]; }

 private:
  std::vector<Record> records;
};
