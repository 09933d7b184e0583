// The texture coordinates of a strand hit: those of the source surface at the strand's root,
// constant along the strand, with the position along the strand as w in the fur's W channel.
#pragma once

#include "sobrane/vector.h"

class StaticMeshInfo;

// What the fur instance keeps for the W coordinate of its strands.
struct StrandWCoord {
  int generate = 0;  // generateWcoord
  int channel = 1;   // wChannel
};

// The three corner UVWs of the hit's source face in channel (the face-map corners when faceMapped
// is set). In the W channel, with generation on, every corner's w is the hit's w (a face without
// coordinates there gets u = v = 0) and the answer is 1; otherwise the answer is the mesh's: 0
// with out untouched when it has no coordinates in channel.
int strandFaceUVWs(const StaticMeshInfo &mesh, KUtils::Vector out[3], int channel, int face, int faceMapped,
                   const StrandWCoord &wCoord, float w);
