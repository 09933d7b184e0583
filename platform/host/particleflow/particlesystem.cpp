// The host's particle-flow module: particle systems made from a description, answering the
// particle-system interface and the channels of their particle container.
#include "host/mesh.h"
#include "host/object.h"
#include "host/particleflow.h"

#define PARTICLEFLOW_EXPORT __attribute__((visibility("default")))

namespace {

const Class_ID particleSystemClassID(0x50f74a21, 0x3b0c11e7);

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
  explicit Particles(const ParticleSystemDesc &desc) : desc_(desc) {
    amount_.count = desc.count;
    speeds_.values = desc.speeds;
    spins_.values = desc.spins;
    scales_.values = desc.scales;
    mtlIndices_.values = desc.mtlIndices;
  }
  ~Particles() override { releaseShape(); }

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

class ParticleSystemObject : public GeomObject, public IParticleSystem {
public:
  explicit ParticleSystemObject(const ParticleSystemDesc &desc) : desc_(desc), particles_(desc_) {}

  Class_ID ClassID() override { return particleSystemClassID; }
  void GetClassName(std::string &name) override { name = "Particle System"; }
  // The particles move with time.
  Interval ObjectValidity(TimeValue t) override { return Interval(t, t); }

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
