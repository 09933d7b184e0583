// quilmar's class table: the 57 class descriptors in the order the host lists them.
#pragma once

class ClassDesc2;

constexpr int classTableSize = 57;

// The descriptor of index, null outside 0..classTableSize-1.
ClassDesc2 *classTableEntry(int index);
