// How far the tree builds let splits copy records before a large node becomes a leaf. Thin
// triangles meeting in one point, large ones overlapping in one plane, or crowded ones sweeping far
// past one another straddle most planes: cells ever smaller would list them, their entries growing
// with the square of their count. Other meshes copy records far less while nodes hold that many.
#pragma once

struct CopyLimit {
  int minRecords = 1000;
  double maxDuplication = 4.0;

  // Whether a node of count records, whose splits above made duplication records of each record
  // they parted, is a leaf.
  bool reached(int count, double duplication) const { return count > minRecords && duplication > maxDuplication; }

  // A node's duplication is the product of (records of both children) / (records parted) over the
  // splits above it: over the nodes of any cut through the tree, count / duplication adds up to the
  // number of faces.
  static double ofChildren(double duplication, int count, int lowerCount, int upperCount) {
    return duplication * (lowerCount + upperCount) / count;
  }
};
