// The faces of a node counted with copies of a face as one, up to a limit: the tree builds make a
// leaf of a node of copies of a few faces, which no plane parts.
#pragma once

#include <vector>

// Face is what is kept of each face; same(a, b) tells whether two faces are copies of one another.
template <class Face, class Same>
class DistinctFaces {
public:
  DistinctFaces(int limit, Same same) : limit_(limit), same_(same) {}

  // Keeps face unless a copy of it is kept already; answers withinLimit().
  bool add(const Face& face) {
    for (const Face& kept : faces_)
      if (same_(kept, face)) return true;
    faces_.push_back(face);
    return withinLimit();
  }
  // Whether no more than the limit are kept.
  bool withinLimit() const { return static_cast<int>(faces_.size()) <= limit_; }

private:
  int limit_;
  Same same_;
  std::vector<Face> faces_;
};
