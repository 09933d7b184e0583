// The callbacks through which an interpolation map has the main material's BRDF trace a glossy
// lobe where the map lacks a sample. Each is a value built on the stack for one evaluation.
#pragma once

#include "sobrane/irradiancemap.h"
#include "sobrane/vector.h"

class GlossyLobeSampler;
class MtlBRDF;

// The reflection lobe of whichever variant filled the sampler (initLobeSampler).
class ReflectionSampleCallback final : public KUtils::IrradianceSampleCallback {
public:
  ReflectionSampleCallback(MtlBRDF& brdf, GlossyLobeSampler& sampler) : brdf(brdf), sampler(sampler) {}
  // The lobe traced from context's hit: out is the mean traced colour before the filter. The
  // sampler's total is not reset between calls.
  void computeSample(KUtils::Color* out, KUtils::KeloContext& context, void* mapData,
                     KUtils::IrradianceSample* record) override;
  float reserved() override { return 0.0f; }

private:
  MtlBRDF& brdf;
  GlossyLobeSampler& sampler;
};

// A refraction lobe around axis.
class RefractionSampleCallback final : public KUtils::IrradianceSampleCallback {
public:
  RefractionSampleCallback(MtlBRDF& brdf, const KUtils::Vector& axis, float exponent)
      : brdf(brdf), axis(axis), exponent(exponent) {}
  void computeSample(KUtils::Color* out, KUtils::KeloContext& context, void* mapData,
                     KUtils::IrradianceSample* record) override;
  float reserved() override { return 0.0f; }

private:
  MtlBRDF& brdf;
  KUtils::Vector axis;
  float exponent;
};

// Stores a traced value in an interpolation sample: the packed colour in color, no distance, and
// black in the first three extra colours; the other fields stay as they were.
void storeLobeSample(KUtils::IrradianceSample& record, const KUtils::Color& out);
