// The host's particle-flow module: particle systems made from a description, answering the
// particle-system interface and the channels of their particle container.
#include "host/chunkfields.h"
#include "host/mesh.h"
#include "host/mtl.h"
#include "host/object.h"
#include "host/particleflow.h"

#include <type_traits>

#define PARTICLEFLOW_EXPORT __attribute__((visibility("default")))

namespace {

// The shape's render mesh does not depend on a view.
class ShapeView : public View {
public:
  Point2 ViewToScreen(Point3 p) override { return Point2(p.x, p.y); }
};

class AmountChannel : public IParticleAmountChannel {
public:
  int count = 0;
  int Count() override { return count; }
};

template <class T> class ValueChannel : public IParticleValueChannel<T> {
public:
  std::vector<T> values;
  T GetValue(int index) override { return values[static_cast<std::size_t>(index)]; }
};

// Every particle takes the one shape mesh.
class ShapeChannel : public IParticleValueChannel<Mesh *> {
public:
  Mesh *mesh = nullptr;
  Mesh *GetValue(int) override { return mesh; }
};

// The particles at one time. A channel is answered when the description carries it.
class Particles : public ParticleContainer {
public:
  explicit Particles(const ParticleSystemDesc &desc) : desc_(desc) { take(); }
  ~Particles() override { releaseShape(); }

  // Takes the description's values that do not change with time.
  void take() {
    amount_.count = desc_.count;
    speeds_.values = desc_.speeds;
    spins_.values = desc_.spins;
    scales_.values = desc_.scales;
    mtlIndices_.values = desc_.mtlIndices;
  }

  BaseInterface *GetInterface(Interface_ID id) override {
    const ParticleSystemDesc &d = desc_;
    const struct {
      int channel;
      bool carried;
      BaseInterface *answer;
    } channels[] = {
        {PARTICLE_AMOUNT, d.hasAmount, &amount_},
        {PARTICLE_POSITION, !d.positions.empty(), &positions_},
        {PARTICLE_SPEED, !d.speeds.empty(), &speeds_},
        {PARTICLE_ORIENTATION, !d.orientations.empty(), &orientations_},
        {PARTICLE_SPIN, !d.spins.empty(), &spins_},
        {PARTICLE_SCALE, !d.scales.empty(), &scales_},
        {PARTICLE_SHAPE, d.shape != nullptr, &shape_},
        {PARTICLE_MTLINDEX, !d.mtlIndices.empty(), &mtlIndices_},
    };
    for (const auto &c : channels)
      if (id == ParticleChannelID(c.channel))
        return c.carried ? c.answer : nullptr;
    return nullptr;
  }

  // Positions move by the speeds and orientations turn by the spins from time 0 to t; the shape
  // is the shape object's render mesh at t.
  void update(TimeValue t) {
    positions_.values = desc_.positions;
    if (!desc_.speeds.empty())
      for (std::size_t i = 0; i < positions_.values.size(); ++i)
        positions_.values[i] += desc_.speeds[i] * static_cast<float>(t);
    orientations_.values = desc_.orientations;
    if (!desc_.spins.empty())
      for (std::size_t i = 0; i < orientations_.values.size(); ++i) {
        const AngAxis &spin = desc_.spins[i];
        orientations_.values[i] =
            orientations_.values[i] * Quat(AngAxis(spin.axis, spin.angle * static_cast<float>(t)));
      }
    releaseShape();
    if (desc_.shape != nullptr && desc_.shape->SuperClassID() == GEOMOBJECT_CLASS_ID) {
      ShapeView view;
      shape_.mesh = static_cast<GeomObject *>(desc_.shape)->GetRenderMesh(t, nullptr, view, ownShape_);
    }
  }

private:
  void releaseShape() {
    if (ownShape_)
      delete shape_.mesh;
    shape_.mesh = nullptr;
    ownShape_ = FALSE;
  }

  const ParticleSystemDesc &desc_;
  AmountChannel amount_;
  ValueChannel<Point3> positions_, speeds_, scales_;
  ValueChannel<Quat> orientations_;
  ValueChannel<AngAxis> spins_;
  ValueChannel<int> mtlIndices_;
  ShapeChannel shape_;
  BOOL ownShape_ = FALSE;
};

// A value of a particle list in a scene file.
template <class Io, class T> void transfer(Io &io, T &value) { io.field(value); }
template <class Io> void transfer(Io &io, Quat &q) {
  for (float *c : {&q.x, &q.y, &q.z, &q.w})
    io.field(*c);
}
template <class Io> void transfer(Io &io, AngAxis &a) {
  io.field(a.axis);
  io.field(a.angle);
}

// A particle list in a scene file: its length, then its values of recordSize bytes each. Read
// back, a length the chunk cannot hold is refused before the list is sized.
template <class Io, class T> bool transfer(Io &io, std::vector<T> &values, uint32_t recordSize) {
  uint32_t count = static_cast<uint32_t>(values.size());
  io.field(count);
  if constexpr (std::is_same_v<Io, ChunkReader>) {
    if (!io.fits(count, recordSize))
      return false;
    values.resize(count);
  }
  for (T &value : values)
    transfer(io, value);
  return io.ok();
}

template <class Io> bool transfer(Io &io, ParticleSystemDesc &desc) {
  io.field(desc.hasAmount);
  io.field(desc.count);
  return transfer(io, desc.positions, 12) && transfer(io, desc.speeds, 12) && transfer(io, desc.orientations, 16) &&
         transfer(io, desc.spins, 16) && transfer(io, desc.scales, 12) && transfer(io, desc.mtlIndices, 4);
}

// References 0 and 1: the shape and the material, kept in the description.
class ParticleSystemObject : public GeomObject, public IParticleSystem {
public:
  explicit ParticleSystemObject(const ParticleSystemDesc &desc) : desc_(desc), particles_(desc_) {
    desc_.shape = nullptr;
    desc_.material = nullptr;
    ReplaceReference(0, desc.shape);
    ReplaceReference(1, desc.material);
  }

  Class_ID ClassID() override { return particleSystemClassID; }
  void GetClassName(std::string &name) override { name = "Particle System"; }
  // The particles move with time.
  Interval ObjectValidity(TimeValue t) override { return Interval(t, t); }

  int NumRefs() override { return 2; }
  RefTargetHandle GetReference(int i) override {
    return i == 0 ? static_cast<RefTargetHandle>(desc_.shape) : i == 1 ? desc_.material : nullptr;
  }
  void SetReference(int i, RefTargetHandle target) override {
    if (i == 0) {
      desc_.shape = dynamic_cast<Object *>(target);
      // The last update's shape mesh may be the old shape's.
      updated_ = false;
    } else if (i == 1) {
      desc_.material = dynamic_cast<Mtl *>(target);
    }
  }
  bool AcceptsReference(int i, RefTargetHandle target) override {
    return i == 0 ? dynamic_cast<Object *>(target) != nullptr : dynamic_cast<Mtl *>(target) != nullptr;
  }

  IOResult Save(ISave *isave) override {
    ChunkWriter io(isave);
    return transfer(io, desc_) ? IO_OK : IO_ERROR;
  }
  // The references come back after the lists.
  IOResult Load(ILoad *iload) override {
    ChunkReader io(iload);
    ParticleSystemDesc loaded;
    if (!transfer(io, loaded) || !loaded.consistent())
      return IO_ERROR;
    loaded.shape = desc_.shape;
    loaded.material = desc_.material;
    desc_ = std::move(loaded);
    particles_.take();
    updated_ = false;
    return IO_OK;
  }

  BaseInterface *GetInterface(Interface_ID id) override {
    return id == PARTICLE_SYSTEM_INTERFACE ? static_cast<IParticleSystem *>(this) : GeomObject::GetInterface(id);
  }

  void UpdateParticles(TimeValue t) override {
    particles_.update(t);
    updated_ = true;
  }
  ParticleContainer *GetParticleContainer() override { return updated_ ? &particles_ : nullptr; }
  Mtl *GetMaterial() override { return desc_.material; }

private:
  ParticleSystemDesc desc_;
  Particles particles_;
  bool updated_ = false;
};

} // namespace

// The particle system that obj (or the base object under its modifiers) is, or null.
PARTICLEFLOW_EXPORT Object *GetPFObject(Object *obj) {
  Object *base = obj != nullptr ? obj->FindBaseObject() : nullptr;
  return base != nullptr && base->ClassID() == particleSystemClassID ? base : nullptr;
}

extern "C" PARTICLEFLOW_EXPORT Object *CreateParticleSystemObject(const ParticleSystemDesc &desc) {
  return new ParticleSystemObject(desc);
}
