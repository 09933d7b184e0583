/*
 * Applies a preset for a caller outside the renderer and turns the outcome into a code and a
 * message. The text starts as the refusal and is replaced only after the class check has passed.
 */
#include "renderer/presetexport.h"

#include "renderer/krender.h"
#include "renderer/presets.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

int ApplyPreset(Renderer* renderer, const char* presetsFile, const char* name, char* message, int size) {
  char text[1024] = "the renderer is not a Kelo renderer";
  int result = -1;
  // The class check must come before the cast to KRender below, which checks nothing itself.
  if (renderer && name && renderer->ClassID() == KRenderClassId) {
    const std::string path = presetsFile ? presetsFile : presetsFilePath();
    const std::vector<std::string> names = presetNames(path.c_str());
    // A name the file does not hold loads nothing; loading still tells an unreadable file.
    const ErrorChain loaded = loadPreset(path.c_str(), name, 0, static_cast<KRender*>(renderer));
    if (loaded.isEmpty()) {
      // Names the file asked for, even when the preset was found through a redirect.
      std::snprintf(text, sizeof text, "%s", path.c_str());
      result = std::find(names.begin(), names.end(), name) != names.end() ? 1 : 0;
    } else {
      loaded.getText(text, sizeof text);
    }
  }
  if (message && size > 0) std::snprintf(message, static_cast<size_t>(size), "%s", text);
  return result;
}
