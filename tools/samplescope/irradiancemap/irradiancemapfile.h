// The irradiance-map file (.klmap): a version word, the sample count, in the current version a
// block of parameter words, then the samples as fixed-size records. Maps write the current version
// only and read it and every earlier one, converting earlier records on the way in. All numbers
// little-endian, read and written field by field.
#pragma once

#include <cstdint>

class DefaultIrradianceMap;
class Stream;

class IrradianceMapFile {
 public:
  static constexpr uint32_t currentVersion = 0xB0000;
  // The parameter words the file keeps, in file order; the rest are not stored.
  static constexpr int storedWords[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 20};
  static constexpr uint32_t parameterBytes = 4 * sizeof(storedWords) / sizeof(storedWords[0]);

  // The record size of a version's samples; 0 for a version that is not one of the eleven.
  static int recordBytes(uint32_t version);

  // Reads a file from the stream's start into map: the file parameters go back to the defaults,
  // then (known version only) the samples are replaced by the file's, appended as addSample does,
  // and a current file's parameter block is read into the file parameters (a short block keeps
  // the defaults of the words it lacks; a longer one is skipped). Samples of a current file get
  // stampOffset added to their stamp; converted ones have stamp 0. Answers fileFormatError for an
  // unknown version with the samples untouched, fileReadError for any short read with the
  // samples read so far kept, else 0. Memory grows with the records the stream holds, never with
  // the counts the file states.
  static int read(Stream& in, DefaultIrradianceMap& map, float stampOffset);
  // Writes the map's samples and working parameters in the current version at the stream's
  // position. Answers fileWriteError at the first short write, else 0.
  static int write(Stream& out, DefaultIrradianceMap& map);
};
