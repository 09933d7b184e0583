// The texture-coordinate generator that texture maps hold as a reference: where a map's
// coordinates come from, their tiling and their transform (offset and scale in U and V).
#pragma once

#include "host/mtl.h"

class ClassDesc2;

inline const Class_ID uvGenClassID(0x2f5e1c07, 0);
constexpr SClass_ID UVGEN_CLASS_ID = 0xc20;

// Coordinate sources (GetUVWSource).
constexpr int UVWSRC_EXPLICIT = 0;
constexpr int UVWSRC_OBJXYZ = 1;

class UVGen : public MtlBase {
public:
  static constexpr USHORT settingsChunk = 0x100;

  SClass_ID SuperClassID() override { return UVGEN_CLASS_ID; }
  Class_ID ClassID() override { return uvGenClassID; }
  void GetClassName(std::string &name) override { name = "UVGen"; }

  // Scale, then offset, of U and V.
  void GetUVTransform(Matrix3 &uvtrans);
  int GetTextureTiling() const { return tiling_; }
  void SetTextureTiling(int tiling) { tiling_ = tiling; }
  int GetUVWSource() const { return source_; }
  void SetUVWSource(int source) { source_ = source; }
  int GetMapChannel() const { return channel_; }
  void SetMapChannel(int channel) { channel_ = channel; }
  void SetOffset(float u, float v) { uOffset_ = u, vOffset_ = v; }
  void SetScale(float u, float v) { uScale_ = u, vScale_ = v; }
  // Explicit coordinates need the mesh's texture coordinates.
  ULONG Requirements(int) override { return source_ == UVWSRC_EXPLICIT ? MTLREQ_UV : 0; }
  // Explicit coordinates of channel 1, wrapped in U and V, offset 0 and scale 1.
  void Reset() override;

  // The settings, in chunk 0x100.
  IOResult Save(ISave *isave) override;
  IOResult Load(ILoad *iload) override;
  // A generator with the same settings.
  ReferenceTarget *Clone(RemapDir &remap) override;

private:
  int source_ = UVWSRC_EXPLICIT;
  int channel_ = 1;
  int tiling_ = U_WRAP | V_WRAP;
  float uOffset_ = 0.0f, vOffset_ = 0.0f;
  float uScale_ = 1.0f, vScale_ = 1.0f;
};

// A new generator with the default settings.
UVGen *GetNewDefaultUVGen();
// Its class descriptor, which lets scenes recreate saved generators.
ClassDesc2 *GetUVGenDesc();
