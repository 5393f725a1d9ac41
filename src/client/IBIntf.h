// Binding of the Firebird client library, loaded at run time by name and never linked.
#pragma once

#include <string>
#include <vector>

#include <ibase.h>

#include "ClientEntryPoints.h"

namespace kalto {

// The optional XML library's entry points; nothing on the upgrade's road calls them.
using isc_dsql_xml_fetch_fn = int (*)(ISC_STATUS*, isc_stmt_handle*, unsigned short, XSQLDA*, void*);
using isc_dsql_xml_fetch_all_fn = int (*)(ISC_STATUS*, isc_stmt_handle*, unsigned short, XSQLDA*,
                                          void*);
using isc_dsql_xml_buffer_fetch_fn = int (*)(ISC_STATUS*, char*, int, isc_stmt_handle*,
                                             unsigned short, XSQLDA*, void*);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct ClientApi {
#define KALTO_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
    KALTO_REQUIRED_ENTRY_POINTS(KALTO_DECLARE_ENTRY)
    decltype(&::isc_rollback_retaining) isc_rollback_retaining = nullptr;
    KALTO_V6_ENTRY_POINTS(KALTO_DECLARE_ENTRY)
#undef KALTO_DECLARE_ENTRY
    isc_dsql_xml_fetch_fn isc_dsql_xml_fetch = nullptr;
    isc_dsql_xml_fetch_all_fn isc_dsql_xml_fetch_all = nullptr;
    isc_dsql_xml_buffer_fetch_fn isc_dsql_xml_buffer_fetch = nullptr;
};
#pragma GCC diagnostic pop

// Loads the library and binds every entry point. A library that cannot be loaded leaves
// the binding unloaded without an error; a library that lacks a required entry point is
// released again and EOSError names the missing entry point.
void LoadClientLibrary();

// Loads the library when it is not loaded yet; raises client error 1 when it cannot be.
void EnsureClientLoaded();

// The bound entry points. Only valid after EnsureClientLoaded succeeded.
const ClientApi& Api();

bool ClientLoaded();

// Major version of the loaded client library file (0 before loading).
int ClientVersion();

// The library file names the program tries, in order.
std::vector<std::string> DefaultClientLibraryNames();

// The library file names tried in order. Tests point this at other names; the program never does.
void SetClientLibraryNames(std::vector<std::string> names);

// Releases the library (at program end, or in tests before loading another one).
void UnloadClientLibrary();

}  // namespace kalto
