#pragma once

// TALO's version, the one the package carries: set once, in the build's project line, and the
// same for every program.
const char* ProgramVersion();
