// The render-host file of distributed rendering, read with a resolver that the test scripts.
#include "renderer/renderhosts.h"

#include "host/coreinterface.h"
#include "rendererfixture.h"
#include "sobrane/renderhostlist.h"
#include "testing/tempfolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace {

using Address = std::array<int, 4>;

// The known names of the scripted resolver.
const std::map<std::string, Address> knownHosts = {{"farm1", {10, 0, 0, 1}}, {"farm2", {10, 0, 0, 2}}};

// An unknown name returns false and leaves the address untouched, so a caller that ignored the
// result would add whatever the address held before.
bool scriptedResolver(const char* name, unsigned char address[4]) {
  auto found = knownHosts.find(name);
  if (found == knownHosts.end()) return false;
  for (int i = 0; i < 4; i++) address[i] = static_cast<unsigned char>(found->second[i]);
  return true;
}

// Copies out the four address bytes of each host, so that a whole list can be compared in one
// expectation.
std::vector<Address> addresses(const KUtils::RenderHostList& hosts) {
  std::vector<Address> out;
  for (int i = 0; i < hosts.count; i++)
    out.push_back({hosts[i].address[0], hosts[i].address[1], hosts[i].address[2], hosts[i].address[3]});
  return out;
}

// Points the host's plug-in configuration folder at a temporary one, where writeFile puts
// kelo_dr.cfg, and puts the old folder back before the renderer closes.
class RenderHosts : public rendertest::RendererFixture {
protected:
  void SetUp() override {
    RendererFixture::SetUp();
    host->setDir(APP_PLUGCFG_DIR, folder.path().c_str());
  }
  void TearDown() override {
    host->setDir(APP_PLUGCFG_DIR, previousDir.c_str());
    RendererFixture::TearDown();
  }
  void writeFile(const std::string& text) { std::ofstream(folder / "kelo_dr.cfg") << text; }

  TempFolder folder{"kelo-render-hosts"};
  // Read while the fixture is constructed, before SetUp changes the folder; reading it later would
  // save the temporary path.
  std::string previousDir = GetCOREInterface()->GetDir(APP_PLUGCFG_DIR);
  KUtils::RenderHostList hosts;
};

TEST_F(RenderHosts, ReadsAddressesAndNamesAndSkipsHostsSwitchedOff) {
  // A host without a number is on, 0 switches it off and any other number, such as the 7, leaves
  // it on. So farm1 is dropped from the second line and accepted from the last. The carriage
  // return and blank lines add nothing.
  writeFile("192.168.0.5\r\nfarm1 0\nfarm2\n\n   \n10.1.2.3 1\nfarm1 7\n");
  readRenderHosts(nullptr, hosts, scriptedResolver);
  EXPECT_EQ(addresses(hosts),
            (std::vector<Address>{{192, 168, 0, 5}, {10, 0, 0, 2}, {10, 1, 2, 3}, {10, 0, 0, 1}}));
  EXPECT_EQ(hosts[0].coreData[0], 0);
}

TEST_F(RenderHosts, AHostThatDoesNotResolveIsReportedAndSkipped) {
  writeFile("nowhere\nfarm1\n");
  mark();
  readRenderHosts(&rendererLog(), hosts, scriptedResolver);
  EXPECT_EQ(addresses(hosts), (std::vector<Address>{{10, 0, 0, 1}})) << "never 0.0.0.0";
  EXPECT_TRUE(logged("warning: Could not resolve render host 'nowhere', skipped"));
}

TEST_F(RenderHosts, AMissingFileKeepsTheList) {
  writeFile("1.2.3.4\n");
  readRenderHosts(nullptr, hosts, scriptedResolver);
  std::filesystem::remove(folder / "kelo_dr.cfg");
  // The second read finds no file and must leave the list of the first read as it was.
  readRenderHosts(nullptr, hosts, scriptedResolver);
  EXPECT_EQ(addresses(hosts), (std::vector<Address>{{1, 2, 3, 4}}));
}

TEST_F(RenderHosts, OpenReadsThemForDistributedRendering) {
  // Open reads the file without the scripted resolver, so the hosts are given as numeric addresses
  // that need no name lookup.
  writeFile("127.0.0.1\n5.6.7.8 0\n");
  block(systemBlockId)->SetValue(settings::system_distributedRender, 0, 1);
  ASSERT_EQ(open(), 1);
  EXPECT_EQ(addresses(renderer->getRenderHosts()), (std::vector<Address>{{127, 0, 0, 1}}));
  // The record points at the renderer's own list and not at a copy, so the renderer has to outlive
  // the sequence.
  EXPECT_EQ(record().renderHosts, &renderer->getRenderHosts());
  EXPECT_EQ(record().distributedRenderer, &maxDistRend());
  close();
  block(systemBlockId)->SetValue(settings::system_distributedRender, 0, 0);
  ASSERT_EQ(open(), 1);
  // The file is still there, but with the switch off the record must not keep the pointer of the
  // earlier sequence.
  EXPECT_EQ(record().renderHosts, nullptr);
}

}  // namespace
