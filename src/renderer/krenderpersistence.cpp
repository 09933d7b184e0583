// The renderer's chunks in the host's scene file, the settings upgrade after a load, and Clone.
#include "renderer/krender.h"

#include "foundation/chunkliststream.h"
#include "foundation/klmaxrendprog.h"
#include "foundation/memorystream.h"
#include "host/chunkfields.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/filterkernel.h"
#include "host/iload.h"
#include "host/inode.h"
#include "host/paramblock.h"
#include "host/remapdir.h"
#include "renderer/krendermodule.h"
#include "renderer/maxdistrend.h"
#include "renderer/settingsupgrade.h"
#include "sobrane/kelovfb.h"

#include <memory>
#include <string>

namespace {

// These numbers are stored in scene files, so an existing one must not change or be reused. The
// legacy reset chunk is only read; Save never writes it.
enum ChunkId : USHORT {
  filterChunk = 0x100,
  legacyResetChunk = 0x101,
  stampFontChunk = 0x102,
  versionChunk = 0x104,
  renderParamsChunk = 0x300,
  vfbStateChunk = 0x301,
  overrideExcludesChunk = 0x302,
};

constexpr int currentSettingsVersion = 4;
// The position in this array is also the position in the filter chunk and in filterSnapshot, so
// the order is part of the file format.
constexpr ParamID filterParams[4] = {settings::filter_size, settings::filter_paramA, settings::filter_paramB,
                                     settings::filter_paramC};

// The LOGFONT field by field: five words, eight bytes, the 32-byte face name.
template <class Io>
void transferFont(Io& io, LOGFONT& font) {
  // The writer and the reader run through the same list, so a change of order here would make
  // scenes already saved load wrongly.
  for (LONG* w : {&font.lfHeight, &font.lfWidth, &font.lfEscapement, &font.lfOrientation, &font.lfWeight})
    word(io, *w);
  for (BYTE* b : {&font.lfItalic, &font.lfUnderline, &font.lfStrikeOut, &font.lfCharSet, &font.lfOutPrecision,
                  &font.lfClipPrecision, &font.lfQuality, &font.lfPitchAndFamily})
    io.field(*b);
  io.bytes(font.lfFaceName, LF_FACESIZE);
}

// The 242 bytes of chunk 0x300: the view parameters, then the render parameters.
template <class Io>
void transferParams(Io& io, ViewParams& view, RendParams& rp) {
  // As with the font, this sequence is the layout of the chunk for both directions. A field added,
  // dropped or moved shifts everything behind it in existing files.
  io.field(view.prevAffineTM);
  io.field(view.affineTM);
  word(io, view.projType);
  for (float* v : {&view.hither, &view.yon, &view.distance, &view.zoom, &view.fov, &view.nearRange, &view.farRange})
    io.field(*v);
  word(io, rp.rendType);
  word(io, rp.isNetRender);
  word(io, rp.fieldRender);
  word(io, rp.fieldOrder);
  word(io, rp.frameDur);
  word(io, rp.colorCheck);
  word(io, rp.vidCorrectMethod);
  word(io, rp.ntsc_pal);
  word(io, rp.superBlack);
  word(io, rp.sbThresh);
  word(io, rp.rendHidden);
  word(io, rp.force2Side);
  word(io, rp.inMtlEdit);
  io.field(rp.mtlEditTile);
  word(io, rp.mtlEditAA);
  word(io, rp.multiThread);
  word(io, rp.useEnvAlpha);
  word(io, rp.dontAntialiasBG);
  word(io, rp.useDisplacement);
  io.field(rp.useRadiosity);
  io.field(rp.computeRadiosity);
  word(io, rp.firstFrame);
  word(io, rp.scanBandHeight);
  word(io, rp.extraFlags);
  word(io, rp.width);
  word(io, rp.height);
  word(io, rp.filterBG);
  word(io, rp.alphaOnly);
}

// The frame buffer window's state, gathered through a chunk-list stream as the window writes
// it; empty when it wrote nothing.
std::unique_ptr<MemoryStream> saveVFBState(KUtils::KeloVFB* vfb, int& size) {
  // The stream is used in two passes: it is opened for the window to write and closed, then opened
  // again to be read into one contiguous buffer. The size is taken between the passes, because the
  // buffer has to be allocated before the copy.
  ChunkListStream chunks(1000);
  chunks.open();
  vfb->saveState(&chunks);
  chunks.close();
  size = static_cast<int>(chunks.getSize());
  auto memory = std::make_unique<MemoryStream>();
  memory->allocate(size);
  chunks.open();
  memory->open();
  int64_t read = 0, written = 0;
  copyStream(memory.get(), &chunks, size, &read, &written, 0x8000);
  memory->close();
  chunks.close();
  return memory;
}

}  // namespace

IOResult KRender::Save(ISave* isave) {
  KLMAXRendProg& log = rendererLog();
  log.logMessage(0, 30000, "Saving to file.\n");
  log.increaseIndent();
  log.logMessage(0, 30000, "Saving distributed renderer.\n");
  log.logMessage(0, 30000, "Saving filter parameters.\n");
  // Results of single writes are not tested along the way; the writer's ok() is asked once at the
  // end.
  ChunkWriter io(isave);

  isave->BeginChunk(filterChunk);
  IParamBlock2* sampler = getBlock(imageSamplerBlockId);
  for (ParamID id : filterParams) {
    // Without a sampler block four zeros are written, so the chunk still holds the four floats
    // that Load reads.
    float value = sampler ? sampler->GetFloat(id, 0) : 0.0f;
    io.field(value);
  }
  isave->EndChunk();

  isave->BeginChunk(stampFontChunk);
  transferFont(io, stampFont);
  isave->EndChunk();

  isave->BeginChunk(versionChunk);
  // A 32-bit copy fixes the width in the file, whatever type the member has.
  int32_t version = settingsVersion;
  io.field(version);
  isave->EndChunk();

  isave->BeginChunk(renderParamsChunk);
  transferParams(io, viewParams, rendParams);
  isave->EndChunk();

  if (mainVFB) {
    int size = 0;
    std::unique_ptr<MemoryStream> state = saveVFBState(mainVFB, size);
    // The chunk is left out when the window wrote nothing. Otherwise a 4-byte length precedes the
    // data, so a state of 1000 bytes takes 1004, and Load checks that length against what the
    // chunk really holds.
    if (size != 0) {
      isave->BeginChunk(vfbStateChunk);
      uint32_t length = static_cast<uint32_t>(size);
      io.field(length);
      io.bytes(state->getBuffer(), static_cast<ULONG>(size));
      isave->EndChunk();
    }
  }

  isave->BeginChunk(overrideExcludesChunk);
  IOResult result = overrideExcludes.Save(isave);
  isave->EndChunk();

  log.decreaseIndent();
  log.logMessage(0, 30000, "Saving done.\n");
  // A write that failed anywhere fails the save, so the host reports it.
  return io.ok() && isave->ok() ? result : IO_ERROR;
}

IOResult KRender::Load(ILoad* iload) {
  KLMAXRendProg& log = rendererLog();
  log.logMessage(0, 30000, "Loading from file.\n");
  log.increaseIndent();
  // Load only parks the filter values, the reset flag and the version in members. They reach the
  // settings blocks in upgradeSettings, which needs the scene's blocks to be in place.
  iload->RegisterPostLoadCallback(new SettingsUpgradeCallback(this));
  if (isRenderServer()) iload->RegisterPostLoadCallback(new ServerLoadCallback());

  // Starting values for a scene that lacks the chunks. They also clear what an earlier load left
  // behind; a file without a version chunk counts as version 0 and is treated as the oldest.
  filterSnapshot[0] = 1.5f;
  filterSnapshot[1] = filterSnapshot[2] = filterSnapshot[3] = 0.0f;
  legacyReset = 0;
  settingsVersion = 0;
  log.logMessage(0, 30000, "Loading filter parameters.\n");

  ChunkReader io(iload);
  IOResult result = IO_OK;
  while (iload->PeekNextChunkID() != 0) {
    if (iload->OpenChunk() != IO_OK) {
      // No closing line, but the nesting is given back: later lines must not stay indented.
      log.decreaseIndent();
      return IO_ERROR;
    }
    switch (iload->CurChunkID()) {
      case filterChunk:
        for (float& value : filterSnapshot) io.field(value);
        break;
      case legacyResetChunk:
        // The mere presence of the chunk is the flag, and its content is not read.
        legacyReset = 1;
        break;
      case stampFontChunk:
        transferFont(io, stampFont);
        // The face name may come without its terminator.
        stampFont.lfFaceName[LF_FACESIZE - 1] = '\0';
        break;
      case versionChunk: {
        int32_t version = settingsVersion;
        io.field(version);
        settingsVersion = version;
        break;
      }
      case renderParamsChunk:
        transferParams(io, viewParams, rendParams);
        break;
      case vfbStateChunk: {
        uint32_t size = 0;
        // A length beyond the chunk is damage: nothing is allocated for it.
        if (readU32(iload, size) != IO_OK || size > iload->bytesLeftInChunk()) break;
        // Declared before the stream, so it is destroyed after it and the buffer outlives its
        // reader.
        std::unique_ptr<char[]> state(new char[size > 0 ? size : 1]);
        ULONG read = 0;
        if (iload->Read(state.get(), size, &read) != IO_OK) break;
        MemoryStream stream;
        stream.setBuffer(state.get(), static_cast<int>(size));
        stream.open();
        // With no frame buffer window the stored state is read and dropped.
        if (mainVFB) mainVFB->loadState(&stream);
        stream.close();
        break;
      }
      case overrideExcludesChunk:
        overrideExcludes.Load(iload);
        break;
      default:
        // An unknown chunk is no error: closing it below moves on to the next one, so scenes with
        // additional chunks still load.
        break;
    }
    result = iload->CloseChunk();
  }

  log.decreaseIndent();
  log.logMessage(0, 30000, "Loading done.\n");
  return result;
}

void KRender::upgradeSettings() {
  if (refSlot) ReplaceReference(0, nullptr);
  // A loaded scene may lack any block; what it lacks is left alone.
  if (IParamBlock2* sampler = getBlock(imageSamplerBlockId))
    for (int i = 0; i < 4; i++) sampler->SetValue(filterParams[i], 0, filterSnapshot[i]);
  if (legacyReset) ResetParams();
  // Moved values keep the irradiance preset they were stored with.
  movingSettings = true;
  // Version 0 without a light cache block goes through A and then B. Version 0 with that block, or
  // version 1, goes through B alone, and from version 2 on neither runs.
  if (settingsVersion == 0 && !lightCacheBlockSeen) runMigrationA(*this);
  if (settingsVersion < 2) runMigrationB(*this);
  // From here on NotifyRefChanged again treats a change to a watched value as a departure from the
  // preset.
  movingSettings = false;

  followLogSetting();

  Interface* host = GetCOREInterface();
  // All three must hold: silent mode off, the host not in quiet mode, and this renderer the
  // current one. Otherwise an unattended load could stop at a message box.
  const bool mayAsk = getSilentMode() == 0 && !host->GetQuietMode() && host->GetCurrentRenderer() == this;
  if (mayAsk && settingsVersion < 3) {
    const std::string text =
        std::string("This file was created with an older version of the Kelo renderer.\nThe rQMC sampler Noise "
                    "threshold parameter may need to be increased\nin order to get similar results and render "
                    "times.\n\nFor more information about other changes in this build of Kelo\nplease consult the "
                    "documentation or write to ") +
        keloSupportAddress + ".\n";
    MessageBox(mainWindow, text.c_str(), "Kelo warning", MB_OK | MB_ICONINFORMATION);
  }
  if (settingsVersion < currentSettingsVersion) {
    // Legacy models are the default when nobody can be asked, so an older scene keeps its look.
    // Yes stores legacy 0 and photometric units 1; No, or no question at all, stores 1 and 0.
    int legacyModels = 1;
    if (mayAsk) {
      const int answer = MessageBox(
          mainWindow,
          "This version of Kelo includes updated models for KeloSun, KeloSky,\nKeloPhysicalCamera and KeloLight. "
          "Would you like to use the updated models?\n\nIf you choose No, these plugins will render in the same "
          "way as with previous versions.\n\n(You can also change this later from the 'Kelo::Global switches' "
          "rollout.)\n",
          "Kelo warning", MB_YESNO | MB_ICONQUESTION);
      legacyModels = answer == IDYES ? 0 : 1;
    }
    if (IParamBlock2* switches = getBlock(globalSwitchesBlockId)) {
      switches->SetValue(settings::options_useLegacyModels, 0, legacyModels);
      switches->SetValue(settings::options_use3dsMaxPhotometricUnits, 0, 1 - legacyModels);
    }
  }
  // Marks the upgrade as done: the next save writes version 4, and the questions do not come back
  // for that scene.
  settingsVersion = currentSettingsVersion;
}

ReferenceTarget* KRender::Clone(RemapDir& remap) {
  rendererLog().logMessage(0, 30000, "Cloning KRender.\n");
  // The descriptor builds a complete new renderer, and the steps below then replace its references
  // with clones of this one's.
  auto* copy = static_cast<KRender*>(GetKRenderDesc()->Create(FALSE));
  BaseClone(this, copy, remap);
  if (filterKernel) {
    // The kernel is the renderer's own: a copy shared through the caller's clone would tie two
    // renderers to one kernel.
    RemapDir own;
    copy->ReplaceReference(filterKernelRef, own.CloneRef(filterKernel));
  }
  if (refSlot) copy->ReplaceReference(0, remap.CloneRef(refSlot));
  // The node is passed on as it is, not cloned: both renderers refer to the same scene node.
  copy->ReplaceReference(viewNodeRef, viewNode, FALSE);
  // A null reference is skipped, so the copy keeps whatever it was created with in that place.
  for (int i = settingsBlockRef(1); i < refCount; i++)
    if (RefTargetHandle block = GetReference(i)) copy->ReplaceReference(i, remap.CloneRef(block));
  return copy;
}
