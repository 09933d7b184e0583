// KeloHDRI: a texture map that shows a Radiance RGBE image, usually as an environment. It turns
// a direction (or, in one mode, a texture coordinate) into a position in the image, filters the
// four neighbouring texels and returns the colour times a multiplier with an optional gamma. The
// image is read by LoadMapFiles from a .hdr file or from the line of an image file list (.ifl)
// that the frame chooses.
#pragma once

#include "host/classdesc.h"
#include "host/mtl.h"
#include "host/paramdef.h"
#include "materials/hdriimage.h"
#include "materials/hdrilookup.h"
#include "materials/nosubmaps.h"
#include "materials/texmapresolutioninterface.h"

#include <cstdio>
#include <string>

class IParamBlock2;

namespace KUtils {
class ProgressCallback;
}

inline const Class_ID KeloHDRIClassId(0x6769144b, 0x2c1017d);

// "KeloHDRI": the descriptor that quilmar's class table answers for index 8.
ClassDesc2 *GetKeloHDRIDesc();

class KeloHDRI : public Texmap, public TexmapResolutionInterface {
public:
  static constexpr BlockID blockId = 0;
  enum ParamId : ParamID {
    fileName,
    multiplier,
    mapType,
    horizontalRotation,
    verticalRotation,
    horizontalFlip,
    verticalFlip,
    mapChannel,
    gamma
  };
  static constexpr USHORT baseChunk = 0x1000;

  KeloHDRI();

  void GetClassName(std::string &name) override { name = "KeloHDRI"; }
  Class_ID ClassID() override { return KeloHDRIClassId; }
  void *GetInterface(ULONG id) override;
  using Texmap::GetInterface;

  int NumSubs() override { return 2; }
  Animatable *SubAnim(int i) override;
  std::string SubAnimName(int i) override;
  int NumParamBlocks() override { return 1; }
  IParamBlock2 *GetParamBlock(int i) override { return i == 0 ? pblock_ : nullptr; }
  IParamBlock2 *GetParamBlockByID(short id) override { return id == blockId ? pblock_ : nullptr; }
  int NumRefs() override { return 2; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  RefResult NotifyRefChanged(const Interval &changeInt, RefTargetHandle target, PartID &partID,
                             RefMessage message) override;
  // With no file name nothing. Without FILE_ENUM_MISSING_ONLY the name; with it, the name only
  // when neither it nor its full name in the map paths opens as a regular file.
  void EnumAuxFiles(NameEnumCallback &nameEnum, DWORD flags) override;

  void Update(TimeValue t, Interval &valid) override;
  Interval Validity(TimeValue t) override;
  void Reset() override;
  // Both forget that the image is loaded, so the next LoadMapFiles reads it again; 1.
  int RenderBegin(TimeValue t, ULONG flags) override;
  int RenderEnd(TimeValue t) override;
  // Reads the image for the frame of t unless it is in memory already; 1 whatever happens. A
  // failure leaves no image. Messages go to the render's log only while this renderer is the
  // host's current one and its sequence has a progress callback.
  int LoadMapFiles(TimeValue t) override;

  // The image's colour in the context's view direction (or at its texture coordinate for the
  // explicit channel), alpha 1; black with alpha 0 without an image.
  AColor EvalColor(ShadeContext &sc) override;
  Point3 EvalNormalPerturb(ShadeContext &) override { return Point3(); }
  ParamDlg *CreateParamDlg(HWND hwMtlEdit, IMtlParams *imp) override;

  IOResult Save(ISave *isave) override;
  IOResult Load(ILoad *iload) override;
  ReferenceTarget *Clone(RemapDir &remap) override;

  void getResolution(int &width, int &height) override;

  // The dialog's file choice: the image will be read again.
  void forgetLoadedImage() { loaded_ = 0; }
  // The image in memory, for inspection.
  const HDRIImage &image() const { return image_; }

private:
  // The file named by the parameter; empty when there is none.
  std::string storedName() const;
  // The image path of the list entry for frame; false (after the message) when there is none.
  bool resolveList(std::string &path, int frame, KUtils::ProgressCallback *log);
  // Reads the image at path (or at its full name in the map paths, which then becomes the path)
  // into memory; false after the message.
  bool readImage(std::string &path, KUtils::ProgressCallback *log);

  NoSubMaps subMap_{*this};
  IParamBlock2 *pblock_ = nullptr;
  Interval validity_ = NEVER;
  HDRIImage image_;
  HDRILookup lookup_;
  int mapChannel_ = 1;
  int loaded_ = 0;
  int fromList_ = 0;
  int listFrame_ = 0;
};
