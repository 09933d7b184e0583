/*
 * Copies all voxels of a source into a new file, cutting geometry voxels into pieces on the way.
 * Each voxel is fetched, written and released before the next one, and the write state from
 * beginFile runs through every append until endFile turns it into a result. Pieces are built one
 * at a time, which keeps the extra memory to a single piece's channels.
 */
#include "proxy/writevoxelfile.h"

#include "foundation/win32filestream.h"
#include "proxy/meshvoxelsource.h"
#include "proxy/voxelsplitter.h"
#include "sobrane/progresscallback.h"

namespace {

// Appends the voxel's pieces, each built only while it is written.
void appendPieces(MeshVoxelSource& source, const MeshVoxel& voxel, int facesPerVoxel, VoxelWriteState* state,
                  KUtils::ProgressCallback* progress) {
  VoxelSplitter splitter(progress);
  if (progress) {
    progress->setTitle("Subdividing voxel");
    progress->startTimer();
  }
  splitter.split(voxel, facesPerVoxel);
  if (progress) {
    progress->stopTimer();
    progress->setTitle("Saving voxel");
    // Progress now counts pieces instead of the faces counted by split.
    progress->setTotal(static_cast<unsigned>(splitter.getNumVoxels()));
    progress->startTimer();
  }
  for (int j = 0; j < splitter.getNumVoxels(); ++j) {
    VoxelPiece& piece = splitter.getPiece(j);
    splitter.makeVoxel(piece);
    if (progress) progress->setProgress(static_cast<unsigned>(j));
    source.appendVoxel(&piece.voxel, piece.box, meshVoxelGeometry, state);
    // The piece's data are needed only for the append; freeing them here keeps pieces from piling
    // up.
    piece.voxel.freeMem();
    if (progress) progress->setProgress(static_cast<unsigned>(j));
  }
  splitter.freeMem();
  if (progress) progress->stopTimer();
}

}  // namespace

int writeVoxelFile(MeshVoxelSource* source, const char* fileName, int facesPerVoxel,
                   KUtils::ProgressCallback* progress) {
  Win32FileStream file;
  if (file.openWrite(fileName, 0) != 0) return 0;
  VoxelWriteState* state = source->beginFile(&file);
  for (int i = 0; i < source->getNumVoxels(); ++i) {
    if (progress) {
      progress->setTitle("Reading voxel");
      progress->startTimer();
    }
    MeshVoxel* voxel = source->getVoxel(i, nullptr);
    if (progress) progress->stopTimer();
    const int flags = source->getVoxelFlags(i);
    // A bit test, so a voxel with further flags is split too, and its pieces carry the geometry
    // flag alone.
    if (flags & meshVoxelGeometry) {
      appendPieces(*source, *voxel, facesPerVoxel, state, progress);
    } else {
      KUtils::Box box;
      source->appendVoxel(voxel, source->getVoxelBBox(box, i), flags, state);
    }
    // Only now may the voxel go, since the splitter reads its channels while the pieces are
    // written.
    source->releaseVoxel(voxel, nullptr);
  }
  const int written = source->endFile(state);
  // close comes first in the condition, so the file is closed even when writing failed.
  return file.close() == 0 && written == 1 ? 1 : 0;
}
