/* A stand-in for fbclient.dll in the Windows unit tests: Debian has no Firebird client
 * for Windows. It exports every entry point the binding looks up, so that components can be
 * built, and does nothing: a test that needs the library to work skips itself when it finds
 * this marker. A call that reaches it fails as an unavailable server would. */
#include <stdint.h>
#include <string.h>

#include "ClientEntryPoints.h"

#define KALTO_UNAVAILABLE 335544375 /* isc_unavailable */

__declspec(dllexport) int kalto_stand_in_client = 1;

static intptr_t StandInResult(const char* name) {
    /* isc_interprete is called until it says no more lines. */
    if (strcmp(name, "isc_interprete") == 0 || strcmp(name, "isc_vax_integer") == 0) return 0;
    if (strcmp(name, "isc_sqlcode") == 0) return -904;
    return KALTO_UNAVAILABLE;
}

#define KALTO_STAND_IN(name) \
    __declspec(dllexport) intptr_t name(void) { return StandInResult(#name); }
KALTO_REQUIRED_ENTRY_POINTS(KALTO_STAND_IN)
KALTO_STAND_IN(isc_rollback_retaining)
KALTO_V6_ENTRY_POINTS(KALTO_STAND_IN)
