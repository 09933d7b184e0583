// The main material's class descriptor: its identity, its seven parameter-block descriptions
// (built once, from one table) and its published renderer-compatibility interface.
#pragma once

#include "host/classdesc.h"
#include "host/paramdef.h"
#include "materials/kelomtlcache.h"

#include <windows.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

class ParamBlockDesc2;

// "KeloMtl": the descriptor that quilmar's class table answers for index 5.
ClassDesc2 *GetKeloMtlDesc();

namespace kelomtl {

// The cache member that Update reads a parameter of the basic, BRDF or options block into.
using CacheField =
    std::variant<std::monostate, Color KeloMtlCache::*, float KeloMtlCache::*, int KeloMtlCache::*>;

struct CachedParam {
  BlockID block;
  ParamID id;
  CacheField field;
};

// Every parameter of the basic, BRDF and options blocks with its cache member, in table order.
const std::vector<CachedParam> &cachedParams();

// The string table of the material's rollouts: titles, drop-down items and the parameters'
// display names, as (string id, text).
const std::vector<std::pair<int, std::string>> &keloMtlStrings();

// The string id of a parameter's display name in blocks 1-6 (73 "notUsed" in the legacy block).
constexpr int displayNameId(ParamID id) { return 2000 + id; }

}  // namespace kelomtl
