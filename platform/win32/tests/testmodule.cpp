// A module for the module look-up tests: one export with C++ linkage.
__attribute__((visibility("default"))) int TestExport(int value) { return value + 1; }
