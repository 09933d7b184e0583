// A renderer setting as text, found by its internal name: what a stamp's %"name" tag shows.
#pragma once

class KRender;

// Writes the value of the renderer's parameter named name (without regard to case) into buffer
// (at most length - 1 characters and a terminator) at the host's current time, and answers 1;
// 0, with buffer empty, when no parameter of that name has a value shown as text. The blocks
// are searched from the last to the first and each block's parameters in order; a match of a
// type that has no text (maps, materials, nodes) is passed over. Floats show as "%g", integers
// as "%i", colours as "[%g %g %g]", switches as "true" or "false", strings and file names as
// they are; the irradiance map's interpolation and lookup types show their names, and nothing
// outside 0 to 3. An empty name names no parameter.
int getParameterText(KRender& renderer, const char* name, char* buffer, int length);
