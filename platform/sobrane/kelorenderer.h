// The core renderer: the base of the renderer's driver. It runs a sequence of frames and renders
// each frame's image bucket by bucket on the sequence's thread manager, calling back into the
// driver through KeloCore and the renderer's per-frame operations.
#pragma once

#include <memory>
#include <vector>

#include "foundation/interfaceholder.h"
#include "sobrane/color.h"
#include "sobrane/kelocamerasampler.h"
#include "sobrane/qmcsampler.h"

namespace KUtils {

class BucketRenderer;
class DistributedClient;
class DefaultDynamicGeometryManager;
class IntersectionData;
class IrradianceMap;
class IrradianceMapOwner;
class KeloContext;
class KeloFrameData;
class KeloImageData;
class KeloSequenceData;
class KeloThreadData;
class RayServerInterface;
class RegionImage;

// The callbacks that the core's render threads make into the driver. The slot order is binding.
class KeloCore {
public:
  // The thread data of render thread index, 0 to the thread count - 1.
  virtual KeloThreadData* getThreadData(int index) = 0;
  // Writes the atmosphere along the context's last segment into its four results.
  virtual void shadeAtmosphere(KeloContext& context) = 0;
  // Writes what a ray that hit nothing sees into the context's four results.
  virtual void shadeBackground(KeloContext& context) = 0;
  // Writes the sample's default channel values: depth, normal and object of the hit.
  virtual void setDefaultRenderChannels(KeloContext& context) = 0;
  // Finds the nearest hit of the context's ray; nonzero for a hit, with data filled. The hit's
  // on-demand geometry stays loaded until the context's next findIntersection or the end of its
  // traceRay.
  virtual int findIntersection(KeloContext& context, IntersectionData* data) = 0;
  // Shades the context's hit through the hit's surface shader.
  virtual void shadeRayResult(KeloContext& context) = 0;
  // Traces the context's ray through surfaces, their transparency and the background.
  virtual Color traceRay(KeloContext& context) = 0;
  virtual void setDefaultAtmosphericChannels(KeloContext& context) = 0;
  // Host ticks to frames.
  virtual double getTimeInFrames(double ticks) = 0;

protected:
  ~KeloCore() = default;
};

// Samples the pixels of one region.
class ImageSampler {
public:
  // Renders every pixel of region on render thread threadIndex; 0 when it stopped on an abort.
  virtual int sampleImage(RegionImage* region, int threadIndex) = 0;

protected:
  ~ImageSampler() = default;
};

// The slot order of the virtual operations is binding: NamedInterfaceHolder's, then those below.
class KeloRenderer : public NamedInterfaceHolder, public KeloCore, public ImageSampler {
public:
  KeloRenderer();
  ~KeloRenderer() override;

  // Starts a sequence on data, which lives until endSequence. On a render client whose data names
  // a distributed renderer and render hosts, the job starts on those servers. Puts the ray server that the factory
  // registered with setRayServerFactory makes into data's empty ray-server field, and the core's
  // QMC sampler into its sampler field. A begin before the end of the previous sequence frees the
  // ray server that the previous begin made. Returns 1; without a ray server in data and without
  // a factory the sequence does not begin: the error is logged, the progress callback's abort flag
  // set, and 0 returned.
  virtual int beginSequence(KeloSequenceData& data);
  // Opens a frame on frame, which lives until endFrame. Returns 0 outside a sequence, else 1.
  virtual int beginFrame(KeloFrameData& frame);
  // Renders the image of the open frame: the ray server's setParams, prepareFrame, the build,
  // enterRendering, the regions, leaveRendering and finishFrame. Does nothing (returns 0) without
  // an open frame. An exception of prepareFrame, the build, enterRendering, leaveRendering or
  // finishFrame passes to the caller, with nothing rendered after it and the frame's on-demand
  // geometry released; one on a render thread is reported through the progress callback and
  // aborts the frame. Returns 1 when every region was rendered, 0 when the frame was aborted.
  virtual int renderImage(KeloImageData& image);
  // Closes the frame: the ray server frees the frame's data. Returns 0 without an open frame.
  virtual int endFrame();
  // Ends the sequence (and the job on its render servers) and clears from its data what
  // beginSequence put there. Returns 1.
  virtual int endSequence();
  // Keeps owner's map for the render: the core creates it through the owner before the next
  // frame's first sample, builds it after each frame and deletes it at the end of the sequence.
  // Answers the map's index.
  virtual int registerIrradianceMap(IrradianceMapOwner* owner);
  // Image rate of a GI prepass; 0, the core runs none.
  virtual int getPrepassRate();
  // The map of a registered index; null for an unknown index or a map not made yet.
  virtual IrradianceMap* getIrradianceMap(KeloContext& context, int index);
  virtual void reserved1();
  virtual void reserved2();
  virtual void reserved3();
  virtual void reserved4();
  // Around the regions of a frame; the core's bodies do nothing.
  virtual void enterRendering();
  virtual void leaveRendering();
  // Updates the scene and adds its geometry to the sequence's ray server; the core's body adds none.
  virtual void prepareFrame();
  // After the last ray of the frame.
  virtual void finishFrame();
  // Traces the camera sample at image position (x, y) pixels, time a in the shutter interval and
  // lens value b through the sequence's camera sampler.
  virtual void traceScreenRay(double x, double y, double a, double b, KeloContext& context);
  // Slots for distributed tasks of the renderer's own, which the transport does not use: all answer 0.
  virtual int setResult(int index, void* result);
  virtual int registerDistributedTask(void* task);
  virtual int getRenderData(void* buffer, int size);
  virtual int setRenderData(const void* buffer, int size);
  virtual int hostFailed(int host);
  virtual int getHostIP(int host, unsigned* address);
  virtual int getHostName(int host, char* buffer, int length);

  int findIntersection(KeloContext& context, IntersectionData* data) override;
  void shadeRayResult(KeloContext& context) override;
  Color traceRay(KeloContext& context) override;
  void setDefaultRenderChannels(KeloContext& context) override;
  void setDefaultAtmosphericChannels(KeloContext& context) override;
  int sampleImage(RegionImage* region, int threadIndex) override;

  // The running sequence's data, null outside a sequence.
  KeloSequenceData* getSequenceData() const { return sequenceData; }
  // The open frame, null outside beginFrame ... endFrame.
  KeloFrameData* getFrameData() const { return frameData; }
  // What the open frame's samples are multiplied by: the render camera's multiplier, else white.
  const Color& getCameraMultiplier() const { return cameraMultiplier; }

private:
  KeloSequenceData* sequenceData = nullptr;
  KeloFrameData* frameData = nullptr;
  RayServerInterface* ownRayServer = nullptr;  // what beginSequence put into the sequence data
  // Loads and unloads the frame's on-demand geometry; made for each rendered image.
  std::unique_ptr<DefaultDynamicGeometryManager> geometryManager;
  bool collectionPending = false;              // the ray server holds a collection to free
  Color cameraMultiplier{1.0f, 1.0f, 1.0f};
  KeloCameraSampler defaultCamera;
  QMCSampler qmcSampler;
  BucketRenderer* buckets = nullptr;
  // The render servers of the running sequence on a render client.
  std::unique_ptr<DistributedClient> distributedClient;
  // The materials' irradiance maps by index, beside their owners.
  std::vector<IrradianceMapOwner*> mapOwners;
  std::vector<IrradianceMap*> maps;

  KeloCameraSampler& cameraSampler();
  // Creates the registered maps not made yet; builds every map.
  void createIrradianceMaps();
  void buildIrradianceMaps();
  void deleteIrradianceMaps();
  // Gives up the pin that findIntersection took on the context's hit.
  void unpinHit(KeloContext& context);
  void logGeometryMemory();
  // The volume that holds the context's ray, over the segment from segmentStart to its hit point.
  void shadeVolumeSegment(KeloContext& context, const Vector& segmentStart);
};

// Makes the ray server that beginSequence puts into sequence data that name none.
using RayServerFactory = RayServerInterface* (*)();
// Registers the factory of the renderer's ray server; null withdraws it.
void setRayServerFactory(RayServerFactory factory);

}  // namespace KUtils
