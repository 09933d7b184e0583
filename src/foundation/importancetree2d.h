// A binary tree of weights over a grid of cells of the unit square, for drawing points in
// proportion to a colour function (a dome light's texture) and for looking up the density of a
// point afterwards.
#pragma once

#include "foundation/sequence.h"
#include "sobrane/color.h"
#include "sobrane/vector.h"

#include <vector>

class ImportanceTree2D {
public:
  // The colour function; its first virtual operation fills the colour at (u, v) of the unit
  // square, du and dv being the size of one evaluation cell.
  class ColorCallback {
  public:
    virtual void eval(KUtils::Color& colour, float u, float v, float du, float dv) = 0;

  protected:
    ~ColorCallback() = default;
  };

  struct Node {
    double weight;
    // Inner nodes hold their children (first covers the lower part of the split axis), the
    // probability p of the first and the share t of the region it covers, so a descent touches
    // one node per level; leaves the largest red, green and blue seen in their samples.
    union {
      struct {
        Node* children[2];
        float p;
        float t;
      };
      float colour[3];
    };
  };

  // nodeBlockSize: nodes per storage block.
  explicit ImportanceTree2D(int nodeBlockSize);
  ImportanceTree2D(const ImportanceTree2D&) = delete;
  ImportanceTree2D& operator=(const ImportanceTree2D&) = delete;

  // Replaces any earlier tree by one over width x height cells, sampling the callback on a grid
  // of at least minEvalWidth x minEvalHeight; sides below 1 count as 1. Returns the root.
  // Negative or NaN colours weigh 0.
  Node* build(ColorCallback* callback, int width, int height, int minEvalWidth, int minEvalHeight);

  // A point (u, v) of the unit square for r1, r2 in [0, 1), drawn in proportion to the weights,
  // with z the ratio area share / probability of the cell reached; never enters a child of
  // probability 1e-12 or less. leafColour receives the leaf's colour. Needs a built tree.
  KUtils::Vector sample(float r1, float r2, KUtils::Color* leafColour) const;

  // The ratio sample gives at (u, v), 0 inside cells it never enters; leafColour receives the
  // leaf's colour. Needs a built tree.
  float getWeight(float u, float v, KUtils::Color* leafColour) const;

  int getWidth() const { return width; }
  int getHeight() const { return height; }
  int getEvalWidth() const { return evalWidth; }
  int getEvalHeight() const { return evalHeight; }
  int getNodeCount() const { return nodes.count; }

private:
  Node* root = nullptr;
  Sequence<Node> nodes;
  ColorCallback* callback = nullptr;
  int width = 0;
  int height = 0;
  int evalWidth = 0;
  int evalHeight = 0;

  // The colour of every cell, row by row, three floats each, kept for the next build.
  std::vector<float> cellColours;

  void fillCellColours();
  template <class Choose>
  const Node* descend(Choose&& choose) const;
  Node* buildNode(int x0, int y0, int x1, int y1);
};
