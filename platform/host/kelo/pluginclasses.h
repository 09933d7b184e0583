// The classes of the host and its plug-ins as descriptions and listings name them.
#pragma once

#include "host/classid.h"

#include <string>
#include <vector>

class ClassDesc2;

// What descriptions and listings call a superclass ("material", "renderer", ...); the number in
// hex for superclasses without a name.
std::string superClassName(SClass_ID superClassID);

// The public class of that superclass whose class name or internal name is name; null when
// there is none.
ClassDesc2 *findClassByName(SClass_ID superClassID, const std::string &name);
// The class names of the public classes of that superclass, in registration order.
std::vector<std::string> classNames(SClass_ID superClassID);
// The classes of the host program itself (registered without a module), by superclass.
std::vector<ClassDesc2 *> hostClasses();
