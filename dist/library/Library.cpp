/*
 * Fixes the version string when the library is compiled, not its caller.
 */
#include "bindcheck/bindcheck.h"

const char* bindcheck::Version()
{
    return BINDCHECK_VERSION;
}
