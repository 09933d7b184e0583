// Parameters of plug-in objects and render settings set from description values, by their
// internal names, with the type and range checks the host's rollouts would make.
#pragma once

#include "host/kelo/jsonplace.h"
#include "host/paramblock.h"

#include <string>
#include <vector>

class Animatable;
class Mtl;
class Texmap;

// What parameter values name beyond plain values: materials, maps, files and nodes.
class ParamReferences {
public:
  // The material or map that the value describes or names; fails through the place.
  virtual Mtl *material(const JsonPlace &place) = 0;
  virtual Texmap *map(const JsonPlace &place) = 0;
  // The path that a file-name value stands for.
  virtual std::string fileName(const JsonPlace &place) = 0;
  // Sets parameter id (entry tab) of block to the node that the value names, once the
  // description's nodes are made; fails through the place for a name that no node has.
  virtual void node(const JsonPlace &place, IParamBlock2 &block, ParamID id, int tab) = 0;

protected:
  ~ParamReferences() = default;
};

// One parameter of one of an object's blocks; empty when no parameter was found.
struct ParamSlot {
  IParamBlock2 *block = nullptr;
  const ParamDef *def = nullptr;

  explicit operator bool() const { return def != nullptr; }
};

// The parameter of that internal name in the object's blocks (first block first).
ParamSlot findParam(Animatable &owner, const std::string &name);
// The internal names of every parameter of the object's blocks.
std::vector<std::string> paramNames(Animatable &owner);

// Sets the parameter from the value at place (for every time: the host stand-in keeps one value
// per parameter). Integers, switches (true or false), numbers, colours and points (three
// numbers), angles (in degrees), strings, file names, materials, maps and nodes (through refs), and
// tables of these (an array, which sets the table's length) are accepted. Values outside the
// parameter's range, of the wrong type, or for a parameter type that descriptions cannot set
// fail through the place.
void setParam(const ParamSlot &slot, const JsonPlace &place, ParamReferences &refs);

// The value that command-line text stands for with the parameter's type: a number for numeric
// types, true or false for switches and integers behind a check box (also on/off, yes/no, 1/0),
// an array from "x,y,z" for colours and points, else the text itself. Text that fits none of
// these stays text, so that setParam reports what was expected.
Json paramValueFromText(const ParamDef &def, const std::string &text);

// The parameter's value for listings: numbers, true/false, [r, g, b], quoted text, the names
// of materials, maps and nodes, tables in brackets.
std::string formatParam(const ParamSlot &slot);
