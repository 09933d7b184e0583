/*
 * Gives a texture colour from a Radiance image in memory, and does the loading, list handling and
 * parameter caching behind it. LoadMapFiles turns the stored name into a path, through a list file
 * if need be, and readImage fills the image that EvalColor later looks up. Update copies the
 * parameters into the lookup object and the channel field, so it and LoadMapFiles have to run
 * before shading; EvalColor itself checks neither time nor file. The loaded flag, the list flag
 * and the list frame together decide whether an image may be reused. The descriptor at the top
 * supplies the parameter block, its dialog and the Browse button.
 */
#include "materials/kelohdri.h"

#include "driver/kelo.h"
#include "driver/raycontext.h"
#include "driver/sequencedata.h"
#include "foundation/krenderclassid.h"
#include "foundation/moduleinstance.h"
#include "foundation/regularfile.h"
#include "host/bitmap.h"
#include "host/coreinterface.h"
#include "host/iload.h"
#include "host/isave.h"
#include "host/nameenumcallback.h"
#include "host/paramblock.h"
#include "host/parammap2.h"
#include "host/remapdir.h"
#include "host/renderer.h"
#include "materials/kelomtl.h"
#include "materials/krendercompatibility.h"
#include "materials/mapresources.h"
#include "materials/mtlbasechunk.h"
#include "materials/rgbereader.h"
#include "sobrane/progresscallback.h"

#include <cctype>
#include <memory>
#include <vector>

namespace {

using KUtils::ProgressCallback;

constexpr int fileNameEdit[] = {1334};
constexpr int multiplierSpinner[] = {465, 470};
// Five buttons for the five mapType values, so this array, the control count and the range 0 to 4
// in the descriptor have to change together.
constexpr int mapTypeRadios[] = {696, 698, 700, 703, 705};
constexpr int horizontalRotationSpinner[] = {480, 486};
constexpr int verticalRotationSpinner[] = {482, 488};
constexpr int horizontalFlipCheck[] = {1335};
constexpr int verticalFlipCheck[] = {1336};
constexpr int mapChannelSpinner[] = {467, 472};
constexpr int gammaSpinner[] = {483, 489};
constexpr int browseButton = 692;

// Levels passed to logMessage; the smaller the number, the more serious the message.
constexpr int logError = 0;
constexpr int logWarning = 10000;
constexpr int logDebug = 30000;

// The Browse button: picks the image or list file and has it read again.
class KeloHDRIDlgProc : public ParamMap2UserDlgProc {
public:
  INT_PTR DlgProc(TimeValue t, IParamMap2 *map, HWND window, UINT message, WPARAM wParam, LPARAM) override {
    // Anything but a click on Browse is answered with FALSE, which leaves the message to the
    // normal dialog handling.
    if (message != WM_COMMAND || LOWORD(wParam) != browseButton || HIWORD(wParam) != BN_CLICKED)
      return FALSE;
    IParamBlock2 *block = map->GetParamBlock();
    const char *current = block->GetStr(KeloHDRI::fileName, t);
    // Room for any path, so that a chosen name is never cut.
    std::vector<char> name(32768, '\0');
    // The buffer is all zeros and at most size - 1 characters are copied, so the name stays
    // terminated. The dialog reads it as the initial choice and writes the result over it.
    if (current != nullptr)
      std::string(current).copy(name.data(), name.size() - 1);
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window;
    dialog.lpstrFilter = "Radiance HDR image (*.hdr)\0*.hdr\0Image file list (*.ifl)\0*.ifl\0All files (*.*)\0*.*\0";
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    dialog.lpstrTitle = "Choose HDR image";
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    // A cancelled dialog still counts as a handled message, and the parameter keeps its old name.
    if (!GetOpenFileNameA(&dialog))
      return TRUE;
    block->SetValue(KeloHDRI::fileName, t, name.data());
    map->Invalidate(KeloHDRI::fileName);
    // Clearing the flag here makes the next LoadMapFiles read the file even when the same name was
    // picked again, for instance after the image was changed on disk.
    if (auto *owner = dynamic_cast<KeloHDRI *>(block->GetOwner()))
      owner->forgetLoadedImage();
    return TRUE;
  }
  // Empty on purpose: the object is a member of the class descriptor, not a heap object of its
  // own, so deleting it here would break the descriptor.
  void DeleteThis() override {}
};

// Builds the definition of a number shown with two controls, so controls must point at two IDs.
// The default, the low and the high end are stored as floats, which suits TYPE_FLOAT and
// TYPE_ANGLE but not an integer type; mapChannel is therefore written out by hand.
ParamDef floatSpinner(ParamID id, const char *name, ParamType2 type, int flags, float def, float low, float high,
                      const int *controls, float step) {
  return {.ID = id, .int_name = name, .type = type, .flags = flags, .local_name = mapresources::spinText,
          .def = {.f = def}, .has_range = true, .range_low = {.f = low}, .range_high = {.f = high},
          .ctrl_type = TYPE_SPINNER, .ctrl_count = 2, .ctrl_IDs = controls, .spin_scale = step};
}

ParamDef checkBox(ParamID id, const char *name, const int *control) {
  return {.ID = id, .int_name = name, .type = TYPE_BOOL, .flags = P_ANIMATABLE, .local_name = mapresources::spinText,
          .ctrl_type = TYPE_SINGLECHEKBOX, .ctrl_count = 1, .ctrl_IDs = control};
}

class KeloHDRIClassDesc : public ClassDesc2 {
public:
  KeloHDRIClassDesc() {
    using P = KeloHDRI;
    block_ = std::make_unique<ParamBlockDesc2>(
        P::blockId, "Params", 0, this, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, mapresources::hdriDialog,
        mapresources::parametersText,
        std::initializer_list<ParamDef>{
            {.ID = P::fileName, .int_name = "HDRIMapName", .type = TYPE_FILENAME, .local_name = mapresources::spinText,
             .ctrl_type = TYPE_EDITBOX, .ctrl_count = 1, .ctrl_IDs = fileNameEdit},
            floatSpinner(P::multiplier, "multiplier", TYPE_FLOAT, 0, 1.0f, -1000000.0f, 1000000.0f, multiplierSpinner,
                         0.1f),
            {.ID = P::mapType, .int_name = "mapType", .type = TYPE_INT, .local_name = mapresources::spinText,
             .def = {.i = 0}, .has_range = true, .range_low = {.i = 0}, .range_high = {.i = 4}, .ctrl_type = TYPE_RADIO,
             .ctrl_count = 5, .ctrl_IDs = mapTypeRadios},
            floatSpinner(P::horizontalRotation, "horizontalRotation", TYPE_ANGLE, P_ANIMATABLE, 0.0f, -1000000.0f,
                         1000000.0f, horizontalRotationSpinner, 1.0f),
            floatSpinner(P::verticalRotation, "verticalRotation", TYPE_ANGLE, P_ANIMATABLE, 0.0f, -1000000.0f,
                         1000000.0f, verticalRotationSpinner, 1.0f),
            checkBox(P::horizontalFlip, "horizontalFlip", horizontalFlipCheck),
            checkBox(P::verticalFlip, "verticalFlip", verticalFlipCheck),
            {.ID = P::mapChannel, .int_name = "mapChannel", .type = TYPE_INT, .local_name = mapresources::spinText,
             .def = {.i = 1}, .has_range = true, .range_low = {.i = 1}, .range_high = {.i = 99},
             .ctrl_type = TYPE_SPINNER, .ctrl_count = 2, .ctrl_IDs = mapChannelSpinner, .spin_scale = 1.0f,
             .spin_type = EDITTYPE_INT},
            floatSpinner(P::gamma, "gamma", TYPE_FLOAT, P_ANIMATABLE, 1.0f, 0.0f, 100.0f, gammaSpinner, 0.1f),
        });
    // The block keeps a pointer to a member of this object. The descriptor is a function's static
    // object that is never copied, so the address stays good.
    block_->dlg_proc = &dlgProc_;
    compatibility_.Init(*this);
  }

  int IsPublic() override { return 1; }
  void *Create(BOOL) override { return new KeloHDRI(); }
  const char *ClassName() override { return "KeloHDRI"; }
  SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
  Class_ID ClassID() override { return KeloHDRIClassId; }
  const char *Category() override { return ""; }
  const char *InternalName() override { return "KeloHDRI"; }
  HINSTANCE HInstance() override { return moduleInstance(); }

private:
  std::unique_ptr<ParamBlockDesc2> block_;
  KeloHDRIDlgProc dlgProc_;
  KRenderCompatibility compatibility_;
};

// The render's progress callback while this renderer is the host's current one and renders a
// sequence that has one; otherwise none, and the map loads without messages.
ProgressCallback *logTarget() {
  // The class ID is compared before the driver is asked for its sequence, so a render by another
  // renderer never reaches the driver from here.
  Renderer *renderer = GetCOREInterface()->GetCurrentRenderer();
  if (renderer == nullptr || renderer->ClassID() != KRenderClassId)
    return nullptr;
  KUtils::SequenceData *sequence = getRenderDriver()->getSequence();
  return sequence != nullptr ? sequence->progress : nullptr;
}

// A null log makes the call do nothing, which lets the loading code pass on the result of
// logTarget without testing it.
template <class... Args>
void logLine(ProgressCallback *log, int level, const char *format, Args... args) {
  if (log != nullptr)
    log->logMessage(0, level, format, args...);
}

// The text file or image at path opened as a regular file; failing that, the file of the same
// name in the host's map paths, which then becomes the path. Null when neither opens.
FILE *openWithMapPaths(std::string &path, ProgressCallback *log, const char *notFoundFormat) {
  if (FILE *file = openRegularFile(path.c_str()))
    return file;
  logLine(log, logWarning, notFoundFormat, path.c_str());
  BitmapInfo info(path.c_str());
  if (!BMMGetFullFilename(&info))
    return nullptr;
  // The path is replaced before the second attempt to open, so even when that fails the caller's
  // error message names the full path. For a list, the found folder also becomes the one its
  // entries are looked up in.
  path = info.Name();
  return openRegularFile(path.c_str());
}

// Reads one line of any length without its line end ("\n" or "\r\n"); false at the end.
bool readListLine(FILE *file, std::string &line) {
  line.clear();
  int c = EOF;
  while ((c = std::getc(file)) != EOF && c != '\n')
    line += static_cast<char>(c);
  // The end of the file only counts as the end when nothing was read before it, so a last line
  // without a line end is still delivered.
  if (c == EOF && line.empty())
    return false;
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return true;
}

// Entry number wanted of the list (comment lines, which begin with ';', are not counted) into
// entry; the number of entries in any case.
int findListEntry(FILE *file, int wanted, std::string &entry, bool &found) {
  // Starts from the top each time because resolveList may call this twice on one open file. The
  // whole list is read even after a match, since the count is needed for wrapping the frame
  // number.
  std::rewind(file);
  found = false;
  int count = 0;
  std::string line;
  while (readListLine(file, line)) {
    if (!line.empty() && line[0] == ';')
      continue;
    // Numbering starts at 0 and a blank line takes a number too. A negative wanted never matches,
    // but the count returned is still right.
    if (count == wanted) {
      entry = line;
      found = true;
    }
    ++count;
  }
  return count;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// An entry with neither a drive nor a folder (a folder of one slash counting as none) is a file
// beside the list.
std::string besideList(const std::string &entry, const std::string &listPath) {
  const bool drive = entry.size() >= 2 && std::isalpha(static_cast<unsigned char>(entry[0])) && entry[1] == ':';
  // After the loop, last is the index just past the final separator, or 0 without one. "a.hdr"
  // gives 0 and "/a.hdr" gives 1, so both are taken as beside the list; "seq/a.hdr" gives 4 and is
  // returned unchanged.
  size_t last = entry.size();
  while (last > 0 && !isSeparator(entry[last - 1]))
    --last;
  if (drive || last > 1)
    return entry;
  // Cuts the list's own file name off and keeps the separator: "C:\maps\s.ifl" leaves "C:\maps\".
  // The test for a colon at index 1 stops the cut after a bare drive, so "C:s.ifl" leaves "C:".
  size_t folderEnd = listPath.size();
  while (folderEnd > 0 && !isSeparator(listPath[folderEnd - 1]) &&
         !(folderEnd == 2 && listPath[1] == ':'))
    --folderEnd;
  return listPath.substr(0, folderEnd) + entry.substr(last);
}

bool endsWithList(const std::string &name) {
  // A name that is nothing but the extension is not a list; at least one character has to stand
  // before it. The comparison ignores case, so "A.IFL" is one.
  if (name.size() <= 4)
    return false;
  std::string tail = name.substr(name.size() - 4);
  for (char &c : tail)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".ifl";
}

}  // namespace

// Built on the first call, then shared by every map; the constructor, Reset and the dialog all go
// through this one object.
ClassDesc2 *GetKeloHDRIDesc() {
  static KeloHDRIClassDesc desc;
  return &desc;
}

// Creates the parameter block and stores it as reference 0, which is why Update can read pblock_
// without a null test.
KeloHDRI::KeloHDRI() { GetKeloHDRIDesc()->MakeAutoParamBlocks(this); }

void *KeloHDRI::GetInterface(ULONG id) {
  if (id == I_SUBMAP)
    return static_cast<ISubMap *>(&subMap_);
  if (id == keloObjectInterfaceIdA || id == keloObjectInterfaceIdB)
    return this;
  // The cast matters because the result travels as void *: this interface is a second base, whose
  // address differs from that of the map itself.
  if (id == TexmapResolutionInterface::id)
    return static_cast<TexmapResolutionInterface *>(this);
  return Texmap::GetInterface(id);
}

Animatable *KeloHDRI::SubAnim(int i) { return i == 0 ? pblock_ : nullptr; }

std::string KeloHDRI::SubAnimName(int i) { return i == 0 ? "Params" : std::string(); }

RefTargetHandle KeloHDRI::GetReference(int i) { return i == 0 ? pblock_ : nullptr; }

// A null target or one of another type leaves pblock_ null.
void KeloHDRI::SetReference(int i, RefTargetHandle target) {
  if (i == 0)
    pblock_ = dynamic_cast<IParamBlock2 *>(target);
}

RefResult KeloHDRI::NotifyRefChanged(const Interval &, RefTargetHandle target, PartID &, RefMessage message) {
  if (message == REFMSG_CHANGE) {
    validity_ = NEVER;
    // Only a new file name makes the image stale. Changes to rotation, gamma and the like just
    // expire the cached values, so the next Update picks them up without reading the file again.
    if (target != nullptr && target == pblock_ && pblock_->LastNotifyParamID() == fileName)
      loaded_ = fromList_ = 0;
  }
  return REF_SUCCEED;
}

std::string KeloHDRI::storedName() const {
  const char *name = pblock_ != nullptr ? pblock_->GetStr(fileName) : nullptr;
  return name != nullptr ? name : "";
}

void KeloHDRI::EnumAuxFiles(NameEnumCallback &nameEnum, DWORD flags) {
  const std::string name = storedName();
  if (name.empty())
    return;
  // The plain name is tried first, then the name found in the map paths. Whatever the outcome,
  // what gets recorded is the name as stored, not the resolved one.
  if (flags & FILE_ENUM_MISSING_ONLY) {
    if (canOpenRegularFile(name.c_str()))
      return;
    BitmapInfo info(name.c_str());
    if (BMMGetFullFilename(&info) && canOpenRegularFile(info.Name()))
      return;
  }
  nameEnum.RecordName(name.c_str());
}

void KeloHDRI::Update(TimeValue t, Interval &valid) {
  if (!validity_.InInterval(t)) {
    // Starts with the widest interval and lets each GetValue narrow it to the time in which its
    // value holds. An animated rotation thus forces a refresh when the time leaves that interval.
    validity_ = FOREVER;
    // The multiplier and the map type are declared without P_ANIMATABLE, so their intervals are
    // not allowed to narrow the validity; a change to them arrives through NotifyRefChanged.
    Interval ignored = FOREVER;
    pblock_->GetValue(multiplier, t, lookup_.multiplier, ignored);
    pblock_->GetValue(mapType, t, lookup_.mapType, ignored);
    float horizontal = 0.0f, vertical = 0.0f;
    pblock_->GetValue(horizontalRotation, t, horizontal, validity_);
    pblock_->GetValue(verticalRotation, t, vertical, validity_);
    lookup_.setRotations(horizontal, vertical);
    pblock_->GetValue(horizontalFlip, t, lookup_.flipHorizontal, validity_);
    pblock_->GetValue(verticalFlip, t, lookup_.flipVertical, validity_);
    pblock_->GetValue(mapChannel, t, mapChannel_, validity_);
    pblock_->GetValue(gamma, t, lookup_.gamma, validity_);
  }
  valid &= validity_;
}

Interval KeloHDRI::Validity(TimeValue t) {
  Interval valid = FOREVER;
  Update(t, valid);
  return validity_;
}

void KeloHDRI::Reset() {
  validity_ = NEVER;
  GetKeloHDRIDesc()->Reset(this);
}

// Dropping the flags at both ends of a render makes each render read the file afresh, so an image
// edited between two renders is noticed.
int KeloHDRI::RenderBegin(TimeValue, ULONG) {
  loaded_ = fromList_ = 0;
  return 1;
}

int KeloHDRI::RenderEnd(TimeValue) {
  loaded_ = fromList_ = 0;
  return 1;
}

int KeloHDRI::LoadMapFiles(TimeValue t) {
  ProgressCallback *log = logTarget();
  logLine(log, logDebug, "Loading HDRI map '%s'\n", GetName());
  // Integer division gives the frame: with 160 ticks per frame, t = 800 is frame 5, and so is t =
  // 900.
  const int frame = t / GetTicksPerFrame();
  // A plain image serves every frame, an image from a list only the frame it was chosen for:
  // loaded for frame 5, it is kept at 5 and replaced at 6.
  if (loaded_ && (!fromList_ || listFrame_ == frame))
    return 1;
  // The old image goes before anything can fail, so an empty name or a missing file does not leave
  // the previous picture showing. The flag stays 0 after a failure, and the next call tries again.
  image_.clear();
  loaded_ = fromList_ = 0;
  std::string path = storedName();
  if (path.empty())
    return 1;
  if (endsWithList(path)) {
    if (!resolveList(path, frame, log))
      return 1;
    fromList_ = 1;
    listFrame_ = frame;
  }
  if (readImage(path, log)) {
    loaded_ = 1;
    logLine(log, logDebug, "HDRI file \"%s\" successfully loaded\n", path.c_str());
  }
  return 1;
}

bool KeloHDRI::resolveList(std::string &path, int frame, ProgressCallback *log) {
  // Closes the list on every return; a unique_ptr does not call its deleter for a null file.
  std::unique_ptr<FILE, int (*)(FILE *)> list(
      openWithMapPaths(path, log, "Could not find exact IFL file '%s'; looking in Max paths\n"), &std::fclose);
  if (list == nullptr) {
    logLine(log, logError, "Error opening IFL file \"%s\"\n", path.c_str());
    return false;
  }
  std::string entry;
  bool found = false;
  const int count = findListEntry(list.get(), frame, entry, found);
  // Frames outside the list wrap round. With 4 entries, frame 10 gives entry 2; for frame -1 the
  // remainder is -1, and adding 4 before the second remainder gives entry 3. The test for count >
  // 0 prevents a division by zero on an empty list.
  if (!found && count > 0)
    findListEntry(list.get(), (frame % count + count) % count, entry, found);
  if (!found) {
    logLine(log, logError, "Could not find frame %i in .ifl file \"%s\"\n", frame, path.c_str());
    return false;
  }
  path = besideList(entry, path);
  return true;
}

bool KeloHDRI::readImage(std::string &path, ProgressCallback *log) {
  std::unique_ptr<FILE, int (*)(FILE *)> file(
      openWithMapPaths(path, log, "Could not find exact HDRI file \"%s\"; looking in Max paths\n"), &std::fclose);
  if (file == nullptr) {
    logLine(log, logError, "Error opening HDRI file \"%s\"\n", path.c_str());
    return false;
  }
  int width = 0, height = 0;
  RGBEHeaderInfo info;
  // A row must fit one block of the image.
  if (readRGBEHeader(file.get(), width, height, &info) != 0 || width > HDRIImage::maxWidth) {
    logLine(log, logError, "Error reading HDRI header from file \"%s\"\n", path.c_str());
    return false;
  }
  // The header has been consumed by now, so the pixel data is read from the current file position.
  // The result readNoMemory gets its own message and then the general one as well, before the
  // failure is returned.
  const HDRIImage::ReadResult result = image_.read(file.get(), width, height);
  if (result == HDRIImage::readNoMemory)
    logLine(log, logError, "Cannot allocate memory for HDR map \"%s\"\n", path.c_str());
  if (result != HDRIImage::readOk) {
    logLine(log, logError, "Error reading HDRI rgbe data from file \"%s\"\n", path.c_str());
    return false;
  }
  return true;
}

AColor KeloHDRI::EvalColor(ShadeContext &sc) {
  if (image_.empty())
    return AColor(0.0f, 0.0f, 0.0f, 0.0f);
  KUtils::Vector direction;
  // The class ID is what permits the static_cast. A ray context offers its view direction
  // directly; for other contexts the view vector is first converted to world space.
  if (sc.ClassID() == RayContextClassId) {
    direction = static_cast<RayContext &>(sc).viewDir;
  } else {
    const Point3 v = sc.VectorTo(sc.V(), REF_WORLD);
    direction = KUtils::Vector(v.x, v.y, v.z);
  }
  KUtils::Vector uvw(0.0f, 0.0f, 0.0f);
  // The texture coordinate is fetched from the context only in the mode that uses it, on the
  // channel cached by Update; otherwise the lookup receives zeros.
  if (lookup_.mapType == HDRILookup::explicitChannel) {
    const Point3 p = sc.UVW(mapChannel_);
    uvw = KUtils::Vector(p.x, p.y, p.z);
  }
  const KUtils::Color c = lookup_.lookUp(image_, direction, uvw);
  return AColor(c.r, c.g, c.b, 1.0f);
}

ParamDlg *KeloHDRI::CreateParamDlg(HWND hwMtlEdit, IMtlParams *imp) {
  return GetKeloHDRIDesc()->CreateParamDlgs(hwMtlEdit, imp, this);
}

// Save and Load pass the same chunk number, which has to stay fixed for saved scenes to be read
// back.
IOResult KeloHDRI::Save(ISave *isave) { return saveMtlBaseChunk(*this, isave, baseChunk); }

IOResult KeloHDRI::Load(ILoad *iload) { return loadMtlBaseChunk(*this, iload, baseChunk); }

// The block that the constructor made for the copy is replaced by the clone of this map's block.
// The image and its flags are not handed over, so the copy reads its file at its own LoadMapFiles.
ReferenceTarget *KeloHDRI::Clone(RemapDir &remap) {
  auto *copy = new KeloHDRI();
  copy->SetName(GetName());
  BaseClone(this, copy, remap);
  copy->ReplaceReference(0, remap.CloneRef(pblock_));
  return copy;
}

// Reports the image now in memory, so the answer depends on whether LoadMapFiles has run.
void KeloHDRI::getResolution(int &width, int &height) {
  width = image_.width();
  height = image_.height();
}
