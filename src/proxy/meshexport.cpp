#include "proxy/meshexport.h"

#include "host/coreinterface.h"
#include "host/hold.h"
#include "host/inode.h"
#include "host/paramblock.h"
#include "proxy/keloproxy.h"
#include "proxy/meshexportsettings.h"
#include "proxy/meshexportsources.h"
#include "proxy/writevoxelfile.h"

#include <vector>

namespace {

constexpr int facesPerVoxel = 20000;
constexpr char proxyNamePrefix[] = "KeloProxy_";
constexpr char undoLabel[] = "Auto proxy creation";

std::vector<INode*> selectedNodes() {
  Interface* ip = GetCOREInterface();
  std::vector<INode*> nodes;
  for (int i = 0; i < ip->GetSelNodeCount(); i++) nodes.push_back(ip->GetSelNode(i));
  return nodes;
}

std::string inFolder(const std::string& name) {
  const std::string& folder = meshExportSettings().folder;
  const bool separated = !folder.empty() && folder.back() == '\\';
  return boundedExportText(folder + (separated ? "" : "\\") + name);
}

// A node name that would lead the file out of the export folder is no file name.
bool isFileName(const std::string& name) {
  return name.find_first_of("/\\") == std::string::npos && name != "." && name != "..";
}

// A new proxy of file in a new node with transform at time 0, name, and from of its material and
// wire colour; false when the proxy class is not registered.
bool createProxyNode(const std::string& file, const Matrix3& transform, INode* from) {
  Interface* ip = GetCOREInterface();
  auto* object = static_cast<Object*>(ip->CreateInstance(GEOMOBJECT_CLASS_ID, keloProxyClassId));
  if (object == nullptr) return false;
  // Setting the name reads the file's preview and box.
  object->GetParamBlock(0)->SetValue(proxy_fileName, 0, file.c_str());
  INode* node = ip->CreateObjectNode(object);
  if (node == nullptr) {
    object->DeleteThis();
    return false;
  }
  node->SetNodeTM(0, transform);
  node->SetMtl(from->GetMtl());
  node->SetWireColor(from->GetWireColor());
  node->SetName(boundedExportText(proxyNamePrefix + std::string(from->GetName())).c_str());
  return true;
}

void endProxyCreation() {
  theHold.Accept(undoLabel);
  Interface* ip = GetCOREInterface();
  ip->RedrawViews(ip->GetTime());
}

}  // namespace

std::string nodeMeshFilePath(INode* node) { return inFolder(std::string(node->GetName()) + ".klmesh"); }

int runMeshExport() {
  if (GetCOREInterface()->GetSelNodeCount() == 0) return 0;
  if (meshExportSettings().exportMultiple)
    exportNodesSeparately();
  else
    exportSelectionAsOne();
  return 1;
}

int exportNodesSeparately() {
  Interface* ip = GetCOREInterface();
  const TimeValue t = ip->GetTime();
  const std::vector<INode*> nodes = selectedNodes();
  for (INode* node : nodes) {
    const ExportMesh mesh(node, t);
    if (!mesh.triObject() || !isFileName(node->GetName())) continue;
    NodeVoxelSource source(mesh);
    writeVoxelFile(&source, nodeMeshFilePath(node).c_str(), facesPerVoxel, nullptr);
  }
  if (!meshExportSettings().autoCreateProxies) return 1;
  theHold.Begin();
  // The mesh was written in object space: the proxy sits where the object was at time 0.
  for (INode* node : nodes)
    if (createProxyNode(nodeMeshFilePath(node), node->GetObjTMBeforeWSM(0), node)) ip->DeleteNode(node, FALSE, FALSE);
  endProxyCreation();
  return 1;
}

int exportSelectionAsOne() {
  Interface* ip = GetCOREInterface();
  const std::vector<INode*> nodes = selectedNodes();
  if (nodes.empty()) return 1;
  const std::string file = inFolder(meshExportSettings().fileName);
  {
    SelectionVoxelSource source(nodes, ip->GetTime());
    writeVoxelFile(&source, file.c_str(), facesPerVoxel, nullptr);
  }
  if (!meshExportSettings().autoCreateProxies) return 1;
  theHold.Begin();
  // The file is in world space.
  if (createProxyNode(file, Matrix3(TRUE), nodes.front()))
    for (INode* node : nodes) ip->DeleteNode(node, FALSE, FALSE);
  endProxyCreation();
  return 1;
}
