/*
 * Returns the version string the build defines; won't compile otherwise.
 */
#include "startup/ProgramVersion.h"

#ifndef TALO_VERSION
#error "TALO_VERSION is given by the build, from the project's version"
#endif

const char* ProgramVersion()
{
    return TALO_VERSION;
}
