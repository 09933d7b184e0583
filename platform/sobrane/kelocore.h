// Start-up, shut-down and version of the core library.
#pragma once

namespace KUtils {

// Initialises the core for one loading module; traced as "keloInit <flags>". Answers 1.
int keloInit(int flags);
// Shuts the core down for one unloading module; traced as "keloDone". Answers 1.
int keloDone();
// The version word: bits 16-23 major, 8-15 minor, 0-7 patch; 1.49.85 (0x014985) unless a
// test has set another with setKeloVersion.
int getKeloVersion_1012();
// Tests script the version word that getKeloVersion_1012 answers.
void setKeloVersion(int version);

} // namespace KUtils
