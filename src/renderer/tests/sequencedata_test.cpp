// The module's sequence record as Open fills it from the settings blocks and the host's render
// parameters, for normal and material-editor renders, and the renderer's requirements.
#include "foundation/winthreadmanager.h"
#include "renderer/donecb.h"
#include "renderer/filterkerneladapter.h"
#include "renderer/filterkernels.h"
#include "renderer/mtleditenvmap.h"
#include "renderer/pixelboxfilter.h"
#include "renderer/sequenceparamstable.h"
#include "rendererfixture.h"

#include "host/inode.h"
#include "host/mtl.h"

#include <cstring>

namespace {

using namespace settings;
using rendertest::RendererFixture;

// The tests compare only the map's address, so the constant grey it returns plays no part in any
// result.
class TestMap : public Texmap {
public:
  AColor EvalColor(ShadeContext&) override { return AColor(0.5f, 0.5f, 0.5f, 1.0f); }
};

class SequenceRecord : public RendererFixture {
protected:
  // Opens and closes, leaving the record as Open filled it (Close empties only the render-time
  // objects).
  void fill() {
    // A failed ASSERT leaves only this helper, not the test that called it; the test then goes on
    // with whatever the record held.
    ASSERT_EQ(open(), 1);
    close();
  }
  // Returns a reference into the module's own record, so a reference taken once also shows what
  // later fills write.
  KUtils::KeloSequenceParams& flat() { return record().params; }
};

TEST_F(SequenceRecord, TheResetGivesEveryEntryItsStartValue) {
  // This local name hides the fixture's params, the host's render parameters, for the rest of the
  // test.
  KUtils::KeloSequenceParams& params = flat();
  // Two entries are spoiled first to tell the cases apart: imageSampler_type has a start value and
  // must lose its 9, while reserved30 has none and must keep its 7.
  params.reserved30 = 7.0f;
  params.imageSampler_type = 9;
  maxDistRend().resetSequenceData();
  EXPECT_EQ(params.twoLevel_fineSubdivs, 4);
  EXPECT_FLOAT_EQ(params.twoLevel_threshold, 0.01f);
  EXPECT_EQ(params.adaptiveSubdivision_maxRate, 2);
  EXPECT_EQ(params.imageSampler_outline, 1);
  EXPECT_EQ(params.dof_sides_num, 5);
  EXPECT_EQ(params.reserved29, 6);
  EXPECT_FLOAT_EQ(params.moblur_duration, 1.0f);
  EXPECT_EQ(params.qmcgi_depth, 3);
  EXPECT_FLOAT_EQ(params.caustics_searchDist, 1e18f);
  EXPECT_EQ(params.system_region_x, 48);
  EXPECT_EQ(params.system_region_y, 48);
  EXPECT_EQ(params.qmc_timeIndependent, 1);
  EXPECT_EQ(params.reserved154, 1);
  EXPECT_EQ(params.options_transpMaxLevels, 50);
  EXPECT_EQ(params.system_optimizedAtmospherics, 1);
  EXPECT_EQ(params.output_flags, 16);
  EXPECT_EQ(params.output_rawExrUseHalf, 1);
  EXPECT_EQ(params.adv_irradmap_loadFileName, nullptr);
  EXPECT_EQ(params.imageSampler_type, 0);
  EXPECT_FLOAT_EQ(params.reserved30, 7.0f) << "no reset value: kept";
  EXPECT_EQ(record().lastFrameTime, INT_MIN);
}

TEST_F(SequenceRecord, FlattensTheSettingsOfANormalRender) {
  block(systemBlockId)->SetValue(system_region_x, 0, 24);
  // Differs from the width so that the lock shows: locked, the height becomes 24 like the width;
  // unlocked further down, the 12 comes through.
  block(systemBlockId)->SetValue(system_region_y, 0, 12);
  block(qmcGIBlockId)->SetValue(qmcgi_depth, 0, 5);
  block(qmcBlockId)->SetValue(qmc_earlyTermination_threshold, 0, 0.02f);
  // Two thresholds compete. The 0.02 of the QMC block wins while twoLevel_useQMCSamplerThresh is
  // on, and this 0.3 appears once it is switched off below.
  block(adaptiveQMCSamplerBlockId)->SetValue(twoLevel_threshold, 0, 0.3f);
  block(irradianceMapBlockId)->SetValue(adv_irradmap_autoSaveFileName, 0, "c:\\maps\\auto.klmap");
  fill();
  KUtils::KeloSequenceParams& params = flat();
  // The test has not touched this setting. The 2 comes from its block and replaces the 0 that the
  // reset puts here.
  EXPECT_EQ(params.imageSampler_type, 2);
  EXPECT_EQ(params.filter_on, 1);
  EXPECT_EQ(params.gi_irradmap_minRate, -3);
  EXPECT_FLOAT_EQ(params.gi_irradmap_colorThreshold, 0.3f);
  EXPECT_EQ(params.qmcgi_depth, 6) << "the setting plus 1";
  EXPECT_EQ(params.system_region_y, 24) << "a locked region is square";
  EXPECT_FLOAT_EQ(params.twoLevel_threshold, 0.02f) << "the QMC sampler's threshold";
  // The record holds the opposite of the block's switch: setting qmc_timeDependent to 0 below
  // turns this entry into 1.
  EXPECT_EQ(params.qmc_timeIndependent, 0);
  EXPECT_STREQ(params.adv_irradmap_autoSaveFileName, "c:\\maps\\auto.klmap");
  EXPECT_EQ(params.output_on, 0);
  // The reset leaves 16 here, so the 0 shows that Open writes the flags even when the frame
  // buffer's output is off.
  EXPECT_EQ(params.output_flags, 0);

  block(systemBlockId)->SetValue(system_region_lockSize, 0, 0);
  block(adaptiveQMCSamplerBlockId)->SetValue(twoLevel_useQMCSamplerThresh, 0, 0);
  block(qmcBlockId)->SetValue(qmc_timeDependent, 0, 0);
  fill();
  EXPECT_EQ(params.system_region_y, 12);
  EXPECT_FLOAT_EQ(params.twoLevel_threshold, 0.3f);
  EXPECT_EQ(params.qmc_timeIndependent, 1);
}

TEST_F(SequenceRecord, ShowsTheSamplesOfTheChosenImageSampler) {
  block(adaptiveQMCSamplerBlockId)->SetValue(twoLevel_showSamples, 0, 1);
  // The switch is set in the adaptive QMC sampler's block only, so it may show up only while type
  // 1 is chosen; the other two samplers do not look at it.
  const int expected[] = {0, 1, 0};
  for (int type = 0; type < 3; type++) {
    block(imageSamplerBlockId)->SetValue(imageSampler_type, 0, type);
    fill();
    EXPECT_EQ(flat().imageSampler_showSamples, expected[type]) << "sampler " << type;
  }
}

TEST_F(SequenceRecord, StepsMotionBlurGeometryTowardMinusInfinity) {
  struct Case {
    int on;
    float duration;
    int samples;
    float flatDuration;
    int step;
  };
  // The step is minus 160 ticks times the duration, divided by the gaps between samples and
  // rounded down. With 0.5 and 3 samples that is -(80 / 2) = -40; with 0.3f and 4 it is a little
  // below -16, so -17. One sample leaves no gap to divide by, hence the fixed 0.
  const Case cases[] = {
      {0, 0.5f, 2, 1.0f, -160},  // off: a whole frame whatever the setting
      {1, 0.5f, 3, 0.5f, -40},
      {1, 0.3f, 4, 0.3f, -17},  // 160 x 0.3f / 3 lies just above 16
      {1, 1.0f, 1, 1.0f, 0},    // one sample has no step
  };
  IParamBlock2* camera = block(cameraBlockId);
  for (const Case& c : cases) {
    camera->SetValue(moblur_on, 0, c.on);
    camera->SetValue(moblur_duration, 0, c.duration);
    camera->SetValue(moblur_geomSamples, 0, c.samples);
    fill();
    EXPECT_FLOAT_EQ(flat().moblur_duration, c.flatDuration) << c.samples;
    EXPECT_EQ(flat().moblur_geomStep, c.step) << c.samples;
  }
}

TEST_F(SequenceRecord, BakesGetASecondaryRayBiasWhenItIsZero) {
  block(globalSwitchesBlockId)->SetValue(options_ray_bias, 0, 0.0f);
  // With this render type the zero goes through unchanged, which is why the comparison below is
  // exact. The 0.001 comes in with RENDTYPE_BAKE_SEL.
  params.rendType = RENDTYPE_BAKE_SEL_CROP;
  fill();
  EXPECT_EQ(flat().options_ray_bias, 0.0f);
  params.rendType = RENDTYPE_BAKE_SEL;
  mark();
  fill();
  EXPECT_FLOAT_EQ(flat().options_ray_bias, 0.001f);
  EXPECT_TRUE(logged("warning: Secondary rays bias is 0.0 in texture baking mode; using 0.001 instead."));
}

TEST_F(SequenceRecord, BuildsTheOutputFlagsOnlyForTheFrameBuffersOutput) {
  struct Case {
    int on, ram, raw, preview, previous;
    int flags;
  };
  // RAM adds 0x10, the raw file 0x40, and the preview 0x20 but only together with the raw file, so
  // a preview alone gives 0. A previous-render setting of 4 adds 0x04, which makes the last row
  // 0x10 + 0x20 + 0x40 + 0x04 = 0x74. With the output off, nothing counts.
  const Case cases[] = {
      {0, 1, 1, 1, 3, 0},    {1, 1, 0, 0, 0, 0x10}, {1, 0, 0, 1, 0, 0},
      {1, 0, 1, 0, 0, 0x40}, {1, 0, 1, 1, 0, 0x60}, {1, 1, 1, 1, 4, 0x74},
  };
  IParamBlock2* output = block(frameBufferBlockId);
  for (const Case& c : cases) {
    output->SetValue(output_on, 0, c.on);
    output->SetValue(output_useram, 0, c.ram);
    output->SetValue(output_saveRawFile, 0, c.raw);
    output->SetValue(output_genpreview, 0, c.preview);
    // This setting sits in the system block, yet it too is ignored while the frame buffer's output
    // is off, as the first row's 3 shows.
    block(systemBlockId)->SetValue(system_previousRender, 0, c.previous);
    fill();
    EXPECT_EQ(flat().output_flags, c.flags) << c.on << c.ram << c.raw << c.preview << c.previous;
    EXPECT_EQ(flat().output_on, c.on);
  }
}

TEST_F(SequenceRecord, ResolvesTheEnvironmentOfEveryKindOfRay) {
  // The blocks own the maps they reference.
  TestMap hostMap;
  Texmap *giMap = new TestMap, *rrMap = new TestMap, *refractMap = new TestMap;
  params.envMap = &hostMap;
  IParamBlock2* environment = block(environmentBlockId);
  environment->SetValue(environment_gi_map, 0, giMap);
  environment->SetValue(environment_rr_map, 0, rrMap);
  environment->SetValue(environment_refract_map, 0, refractMap);
  struct Case {
    int giOn, giMapOn, rrOn, rrMapOn, refractOn, refractMapOn;
    Texmap *gi, *reflect, *refract;
  };
  // A kind of ray that is switched off uses the host's map. Switched on, it uses its own map, or
  // none when that map is off. Refraction adds two rules: switched off, it takes what reflection
  // got (second row, rrMap), and its own map counts only while reflection is on, so the first row
  // gives hostMap although both refraction switches are set.
  const Case cases[] = {
      {0, 1, 0, 1, 1, 1, &hostMap, &hostMap, &hostMap},
      {1, 1, 1, 1, 0, 1, giMap, rrMap, rrMap},
      {1, 0, 1, 0, 0, 0, nullptr, nullptr, nullptr},
      {0, 0, 1, 0, 1, 1, &hostMap, nullptr, refractMap},
      {0, 0, 1, 1, 1, 0, &hostMap, rrMap, nullptr},
  };
  for (const Case& c : cases) {
    environment->SetValue(environment_gi_on, 0, c.giOn);
    environment->SetValue(environment_gi_map_on, 0, c.giMapOn);
    environment->SetValue(environment_rr_on, 0, c.rrOn);
    environment->SetValue(environment_rr_map_on, 0, c.rrMapOn);
    environment->SetValue(environment_refract_on, 0, c.refractOn);
    environment->SetValue(environment_refract_map_on, 0, c.refractMapOn);
    fill();
    // Prints the six switches as digits in the order of the table, so a failure in the first row
    // is reported under 010111.
    SCOPED_TRACE(testing::Message() << c.giOn << c.giMapOn << c.rrOn << c.rrMapOn << c.refractOn
                                    << c.refractMapOn);
    // The overrides never replace the host's map itself; it stays in the record beside the three
    // resolved ones.
    EXPECT_EQ(record().environmentMap, &hostMap);
    EXPECT_EQ(record().giEnvironment, c.gi);
    EXPECT_EQ(record().reflectEnvironment, c.reflect);
    EXPECT_EQ(record().refractEnvironment, c.refract);
  }
}

TEST_F(SequenceRecord, CountsThreadsFromTheSettingAndTheHostsPreference) {
  // Taken from the machine at run time, so the expected counts hold on any number of processors.
  const int all = getNumProcessors();
  struct Case {
    int setting;
    BOOL multithread, quiet;
    int threads;
    const char* line;
  };
  // -1 means every processor, 0 leaves the choice to the host's multithreading preference, and a
  // positive number is used as it is, even above the processor count. Quiet mode overrides a
  // positive number: the second row asks for 2 and gets all.
  const Case cases[] = {
      {-1, FALSE, FALSE, all, "Forcing multithreading"},
      {2, TRUE, TRUE, all, "Forcing multithreading"},
      {0, FALSE, FALSE, 1, "Multithreaded: 0"},
      {0, TRUE, FALSE, all, "Multithreaded: 1"},
      {3, FALSE, FALSE, 3, "Forcing 3 threads"},
  };
  for (const Case& c : cases) {
    block(systemBlockId)->SetValue(system_numThreads, 0, c.setting);
    host->SetRendMultiThread(c.multithread);
    host->SetQuietMode(c.quiet);
    mark();
    fill();
    // The driver takes 0 as every processor.
    EXPECT_EQ(record().numThreads, c.threads) << c.setting;
    EXPECT_TRUE(logged(c.line)) << c.line;
  }
  // The host is shared with the other tests, so both preferences go back to the values they
  // expect.
  host->SetRendMultiThread(TRUE);
  host->SetQuietMode(FALSE);
}

TEST_F(SequenceRecord, PicksTheImageFilter) {
  // Uses open and close directly instead of fill, since Close deletes the filter and it has to be
  // examined in between.
  ASSERT_EQ(open(), 1);
  EXPECT_NE(dynamic_cast<PixelBoxFilter*>(record().imageFilter), nullptr) << "no kernel";
  close();
  EXPECT_EQ(record().imageFilter, nullptr) << "Close deletes it";

  // Lives on the stack while the renderer refers to it, so the reference must be cleared before
  // the test returns.
  KeloLanczosFilter kernel;
  renderer->SetReference(KRender::filterKernelRef, &kernel);
  ASSERT_EQ(open(), 1);
  EXPECT_NE(dynamic_cast<FilterKernelAdapter*>(record().imageFilter), nullptr);
  EXPECT_EQ(record().filterKernel, &kernel);
  close();
  // The kernel is still referenced here, so the box filter comes from the switch alone.
  block(imageSamplerBlockId)->SetValue(filter_on, 0, 0);
  ASSERT_EQ(open(), 1);
  EXPECT_NE(dynamic_cast<PixelBoxFilter*>(record().imageFilter), nullptr) << "filtering off";
  close();
  // Without an image to render there is no filter at all, not even the box filter that the other
  // cases fall back on.
  block(globalSwitchesBlockId)->SetValue(options_dontRenderImage, 0, 1);
  ASSERT_EQ(open(), 1);
  EXPECT_EQ(record().imageFilter, nullptr);
  close();
  renderer->SetReference(KRender::filterKernelRef, nullptr);
}

TEST_F(SequenceRecord, TakesTheOutputSizeFromTheHostOrTheFrameBuffer) {
  host->SetRendPixelAspect(1.25f);
  fill();
  // A reference into the record, so the checks after the second fill read the new values through
  // it.
  KUtils::OutputOptionsExtension& output = record().outputOptions;
  EXPECT_EQ(output.imageWidth, 16);
  EXPECT_EQ(output.imageHeight, 8);
  EXPECT_FLOAT_EQ(output.pixelAspect, 1.25f);
  EXPECT_EQ(record().hostOutputWidth, 16);
  EXPECT_EQ(record().outputHeight, 8);
  EXPECT_FLOAT_EQ(output.frameTimeScale, 1.0f / 160.0f);
  // Asserted, because the next two lines index the samples.
  ASSERT_EQ(output.numTimeSamples, 2);
  EXPECT_EQ(output.timeSamples[0], 0);
  EXPECT_EQ(output.timeSamples[1], 0);
  EXPECT_EQ(output.rawImageFileName, nullptr);

  IParamBlock2* frameBuffer = block(frameBufferBlockId);
  frameBuffer->SetValue(output_on, 0, 1);
  // The frame buffer's own size needs this switch off as well as output_on set; only then do 40,
  // 30 and 0.5 replace the host's 16, 8 and 1.25.
  frameBuffer->SetValue(output_getsetsfrommax, 0, 0);
  frameBuffer->SetValue(output_width, 0, 40);
  frameBuffer->SetValue(output_height, 0, 30);
  frameBuffer->SetValue(output_aspect, 0, 0.5f);
  frameBuffer->SetValue(output_saveRawFile, 0, 1);
  frameBuffer->SetValue(output_rawFileName, 0, "c:\\out\\raw.klimg");
  fill();
  EXPECT_EQ(output.imageWidth, 40);
  EXPECT_EQ(output.imageHeight, 30);
  EXPECT_FLOAT_EQ(output.pixelAspect, 0.5f);
  EXPECT_EQ(record().outputWidth, 40);
  // The host's width is kept apart from the width rendered, so the record now holds 16 here and 40
  // in outputWidth.
  EXPECT_EQ(record().hostOutputWidth, 16);
  EXPECT_EQ(record().rendParams.width, 16) << "the host's parameters as they came";
  ASSERT_NE(output.rawImageFileName, nullptr);
  EXPECT_STREQ(output.rawImageFileName, "c:\\out\\raw.klimg");
  // Undoes the 1.25 set at the start, which would otherwise stay in the shared host.
  host->SetRendPixelAspect(1.0f);
}

TEST_F(SequenceRecord, MaterialEditorRendersUseFixedSettingsAndTheirOwnRayServer) {
  TestMap background;
  params.inMtlEdit = TRUE;
  params.envMap = &background;
  // Set only to be ignored: the record must show the fixed 32 of the material editor and not this
  // 10.
  block(systemBlockId)->SetValue(system_region_x, 0, 10);
  fill();
  // Has another name than in the other tests because the fixture's params are still needed further
  // down.
  KUtils::KeloSequenceParams& params0 = flat();
  EXPECT_EQ(record().mtlEditRender, 1);
  EXPECT_EQ(params0.imageSampler_type, 0);
  EXPECT_EQ(params0.adaptiveSubdivision_maxRate, 0);
  EXPECT_EQ(params0.twoLevel_fineSubdivs, 3);
  EXPECT_EQ(params0.system_region_x, 32);
  EXPECT_EQ(params0.options_transpMaxLevels, 10);
  EXPECT_EQ(params0.system_lowThreadPriority, 1);
  EXPECT_STREQ(params0.adv_irradmap_loadFileName, "");
  EXPECT_EQ(params0.adv_irradmap_autoSaveFileName, nullptr);
  EXPECT_EQ(params0.output_flags, 16) << "no material-editor value: the reset's";
  EXPECT_EQ(record().imageFilter, nullptr);
  EXPECT_EQ(record().filterKernel, nullptr);
  EXPECT_NE(record().rayServer, nullptr);
  EXPECT_EQ(record().timeStart, 0.0);
  EXPECT_EQ(record().timeEnd, 1.0);
  // The host's background is not used directly. While there is one, the shared material-editor map
  // stands in its place; without one, as after the second fill, the entry is null.
  EXPECT_EQ(record().giEnvironment, &mtlEditEnvmap());
  EXPECT_EQ(record().refractEnvironment, &mtlEditEnvmap());
  EXPECT_EQ(record().workInCameraSpace, 1);
  EXPECT_EQ(record().outputOptions.imageWidth, 16);
  EXPECT_FLOAT_EQ(record().outputOptions.pixelAspect, 1.0f);

  // Anti-aliasing changes the fixed settings: the sampler goes from 0 to 2 and the highest
  // subdivision rate from 0 to 2.
  params.mtlEditAA = TRUE;
  params.envMap = nullptr;
  fill();
  EXPECT_EQ(params0.imageSampler_type, 2);
  EXPECT_EQ(params0.adaptiveSubdivision_maxRate, 2);
  EXPECT_EQ(record().giEnvironment, nullptr);
}

TEST_F(SequenceRecord, StartsWithTheBuiltInChannelsAndTheRendererItsServices) {
  // No fill here, because Close would empty the objects made for the render before they could be
  // checked.
  ASSERT_EQ(open(), 1);
  const KUtils::RenderChannelList& channels = record().renderChannels.channels;
  ASSERT_EQ(channels.count, 2);
  EXPECT_STREQ(channels[0]->getName(), "RGB color");
  EXPECT_STREQ(channels[1]->getName(), "Alpha");
  EXPECT_EQ(record().renderer, renderer);
  // The cast picks the RenderCallback part of the object, so that two pointers of the same type
  // are compared.
  EXPECT_EQ(record().regionDoneCallback, static_cast<KUtils::RenderCallback*>(&doneCallback()));
  EXPECT_NE(record().regionSequence, nullptr);
  EXPECT_EQ(record().sceneRoot, host->GetRootNode());
  EXPECT_EQ(record().overrideExcludes, &renderer->getOverrideExcludes());
}

TEST_F(SequenceRecord, SetSequenceDataUsesTheHostsSetUp) {
  TestMap background;
  host->SetEnvironmentMap(&background);
  host->SetRendWidth(32);
  RendererSequenceData data;
  // Fills a record owned by the caller, without Open. The map and the width therefore come from
  // the host's current set-up and not from the fixture's params.
  EXPECT_EQ(renderer->setSequenceData(&data), 1);
  EXPECT_EQ(data.environmentMap, &background);
  EXPECT_EQ(data.outputOptions.imageWidth, 32);
  EXPECT_EQ(data.renderer, renderer);
  // The map is still assigned to the host; the switch alone must be enough to leave the entry
  // null.
  host->SetUseEnvironmentMap(FALSE);
  renderer->setSequenceData(&data);
  EXPECT_EQ(data.environmentMap, nullptr);
  // No Close runs for this record, so the filter that setSequenceData made is the test's to
  // delete.
  delete data.imageFilter;
  host->SetUseEnvironmentMap(TRUE);
  host->SetEnvironmentMap(nullptr);
  host->SetRendWidth(640);
}

TEST_F(SequenceRecord, AnswersTheHostsRequirements) {
  auto* requirements =
      static_cast<RendererRequirements*>(renderer->GetInterface(rendererRequirementsId));
  ASSERT_NE(requirements, nullptr);
  EXPECT_TRUE(requirements->HasRequirement(0));
  EXPECT_FALSE(requirements->HasRequirement(1));
  block(frameBufferBlockId)->SetValue(output_on, 0, 1);
  EXPECT_TRUE(requirements->HasRequirement(1));
  EXPECT_FALSE(requirements->HasRequirement(2));
  // Requirement 2 was false just above; it turns true with global illumination on and the
  // irradiance map in mode 6.
  block(giBlockId)->SetValue(gi_on, 0, 1);
  block(irradianceMapBlockId)->SetValue(adv_irradmap_mode, 0, 6);
  EXPECT_TRUE(requirements->HasRequirement(2));
  EXPECT_FALSE(requirements->HasRequirement(4));

  // The output file decides requirement 3 only while this renderer is the current one, so it is
  // assigned before the file names are tried.
  host->AssignCurRenderer(renderer);
  struct Case {
    const char* file;
    bool floats;
  };
  // The extension counts in any mix of cases, but it needs a name before it: a bare .exr is
  // refused just like a file without an extension.
  const Case cases[] = {{"c:\\out\\shot.EXR", true}, {"shot.hdr", true}, {"a.Rad", true},
                        {".exr", false},             {"shot.png", false}, {"shot", false}};
  for (const Case& c : cases) {
    host->SetRendOutputFilename(c.file);
    EXPECT_EQ(requirements->HasRequirement(3), c.floats) << c.file;
  }
  // The output file is still the last one of the table, which gave false, so the true below comes
  // from this switch.
  block(frameBufferBlockId)->SetValue(output_force32bit_3dsmax_vfb, 0, 1);
  EXPECT_TRUE(requirements->HasRequirement(3)) << "forced";
  block(frameBufferBlockId)->SetValue(output_force32bit_3dsmax_vfb, 0, 0);
  // The switch is off again and the file still has no extension, so only the change of current
  // renderer can explain the true that follows.
  host->AssignCurRenderer(nullptr);
  EXPECT_TRUE(requirements->HasRequirement(3)) << "another renderer";
  host->SetRendOutputFilename("");
}

TEST(FilterKernelAdapter, WeighsByTheDistanceWithTheLargerSize) {
  KeloLanczosFilter kernel;
  FilterKernelAdapter adapter(&kernel);
  EXPECT_DOUBLE_EQ(adapter.getSupport(), 1.0);
  kernel.SetKernelSz(2.5);
  EXPECT_DOUBLE_EQ(adapter.getSupport(), 2.5);
  kernel.SetKernelSz(1.0);
  // Lanczos of radius 1 at distance 0.5: sin(pi / 2) / (pi / 2).
  EXPECT_NEAR(adapter.getWeight(0.3f, -0.4f), 2.0 / 3.14159265, 1e-5);
  EXPECT_FLOAT_EQ(adapter.getWeight(0.0f, 0.0f), 1.0f);
  // Each offset is within 1, but the distance is sqrt(1.28), about 1.13. The cut-off is thus a
  // circle and not a square.
  EXPECT_EQ(adapter.getWeight(0.8f, 0.8f), 0.0f) << "beyond the radius";
}

}  // namespace
