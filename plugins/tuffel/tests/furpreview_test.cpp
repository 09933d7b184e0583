#include "furpreview.h"

#include "strandgenerator.h"
#include "strandmapsampler.h"
#include "strandparams.h"

#include "geometry/staticmeshinfo.h"
#include "geometry/statictransformedmesh.h"
#include "host/mesh.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A strip of faces along x, face f from x = f to f + 0.5, each facing -y.
struct Strip {
  explicit Strip(int faces) {
    mesh.setNumVerts(3 * faces);
    mesh.setNumFaces(faces);
    for (int f = 0; f < faces; f++) {
      const float x = static_cast<float>(f);
      mesh.setVert(3 * f, Point3(x, 0.0f, 0.0f));
      mesh.setVert(3 * f + 1, Point3(x + 0.5f, 0.0f, 0.0f));
      mesh.setVert(3 * f + 2, Point3(x, 0.0f, 0.5f));
      mesh.faces[f].setVerts(3 * f, 3 * f + 1, 3 * f + 2);
    }
    info.update(mesh);
    placement.meshInfo = &info;
  }
  Mesh mesh;
  StaticMeshInfo info;
  StaticTransformedMesh placement;
};

// n f / F overflows 32 bits here: 40000 of 100000 faces are every face f with f mod 5 of 2 or 4.
TEST(FurPreview, ChoosesFacesEvenlyOnLargeMeshes) {
  Strip strip(100000);
  StrandParams params;
  params.numKnots = 2;
  StrandMapSampler maps(params, strip.placement);
  StrandGenerator generator(params, maps);
  fur::FurPreview preview;
  preview.buildPreview(strip.placement, generator, 40000);
  ASSERT_EQ(preview.count(), 40000);
  for (int i = 0; i < preview.count(); i++) {
    const fur::PreviewStrand &s = preview.strand(i);
    ASSERT_EQ(s.numKnots, 2);
    const int face = static_cast<int>(std::lround(s.points[0].x - 0.25f));
    ASSERT_TRUE(face % 5 == 2 || face % 5 == 4) << i << " " << face;
    ASSERT_EQ(face / 5 * 2 + (face % 5 == 4), i);
  }
  // Without a host mesh nothing grows.
  strip.info.mesh = nullptr;
  preview.buildPreview(strip.placement, generator, 40000);
  EXPECT_EQ(preview.count(), 0);
}

}  // namespace
