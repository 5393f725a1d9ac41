#include "IBIntf.h"

#ifdef _WIN32
#include "WindowsApi.h"
#else
#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#endif

#include <cstddef>
#include <ctime>
#include <string>

#include "IB.h"

// The 64-bit client library's interface, as the library was built (with MSVC on Windows): the
// same ibase.h must give these sizes here, or the library reads what we pass wrongly.
// ISC_LONG is 32 bits where `long` is 64 (Linux) and where it is 32 (Windows).
static_assert(sizeof(void*) == 8, "the program and the client library are 64-bit");
static_assert(sizeof(ISC_LONG) == 4 && sizeof(ISC_ULONG) == 4);
static_assert(sizeof(ISC_STATUS) == 8 && sizeof(ISC_INT64) == 8);
static_assert(sizeof(isc_db_handle) == 4 && sizeof(isc_stmt_handle) == 4);
static_assert(sizeof(ISC_QUAD) == 8 && sizeof(ISC_TIMESTAMP) == 8);
static_assert(sizeof(XSQLVAR) == 160 && offsetof(XSQLVAR, sqldata) == 8);
static_assert(sizeof(XSQLDA) == 184 && offsetof(XSQLDA, sqlvar) == 24);
#ifdef _WIN32
// The date calls take the C run-time's struct tm: nine ints in MSVC's and in MinGW's.
static_assert(sizeof(std::tm) == 9 * sizeof(int));
#endif

namespace kalto {
namespace {

// The few calls of the system's dynamic loader the binding needs.
#ifdef _WIN32
using LibraryHandle = HMODULE;

LibraryHandle OpenLibrary(const std::string& name) { return ::LoadLibraryW(WidePath(name).c_str()); }

void CloseLibrary(LibraryHandle library) { ::FreeLibrary(library); }

void* FindSymbol(LibraryHandle library, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(library, name));
}

// Why the last FindSymbol failed, as Windows words it.
std::string LookupFailure() {
    const DWORD code = ::GetLastError();
    if (code == 0) return "A Win32 API function failed";
    return "Win32 Error.  Code: " + std::to_string(code) + ".\n" + SystemErrorText(code);
}

// Major number of the library file's version resource, e.g. 2 for fbclient.dll 2.5.9.27139.
int MajorFromFileName(LibraryHandle library) {
    std::wstring file(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(library, file.data(), static_cast<DWORD>(file.size()));
        if (n == 0) return 0;
        if (n < file.size()) {
            file.resize(n);
            break;
        }
        file.resize(file.size() * 2);
    }
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return 0;
    std::string info(size, '\0');
    if (!::GetFileVersionInfoW(file.c_str(), 0, size, info.data())) return 0;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        fixed == nullptr || length < sizeof(VS_FIXEDFILEINFO)) {
        return 0;
    }
    return static_cast<int>(HIWORD(fixed->dwFileVersionMS));
}
#else
using LibraryHandle = void*;

LibraryHandle OpenLibrary(const std::string& name) { return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL); }

void CloseLibrary(LibraryHandle library) { dlclose(library); }

void* FindSymbol(LibraryHandle library, const char* name) {
    dlerror();
    return dlsym(library, name);
}

std::string LookupFailure() {
    const char* why = dlerror();
    return why != nullptr ? why : "";
}

// Major number from the resolved file name, e.g. libfbclient.so.3.0.11 gives 3.
int MajorFromFileName(LibraryHandle library) {
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return 0;
    char resolved[PATH_MAX];
    if (realpath(map->l_name, resolved) == nullptr) return 0;
    std::string path(resolved);
    const auto pos = path.rfind(".so.");
    if (pos == std::string::npos) return 0;
    return std::atoi(path.c_str() + pos + 4);
}
#endif

struct Binding {
    LibraryHandle library = nullptr;
    ClientApi api;
    int clientVersion = 0;
    std::vector<std::string> names = DefaultClientLibraryNames();
};

Binding& State() {
    static Binding binding;
    return binding;
}

// A version-5 client lacks these calls; each stub reports its own name.
template <const char* Name, class F>
struct Stub;
template <const char* Name, class R, class... A>
struct Stub<Name, R (*)(A...)> {
    static R Call(A...) { RaiseClientError(3, std::string(Name)); }
};

template <const char* Name, class F>
struct XmlStub;
template <const char* Name, class R, class... A>
struct XmlStub<Name, R (*)(A...)> {
    static R Call(A...) {
        throw EIBClientError(0, 0,
                             detail::FormatClientMessage(
                                 "%s is an InterBase 6.5 function. Please upgrade to InterBase 6.5 "
                                 "to use this functonality",
                                 (std::string(Name) + " ").c_str()));
    }
};

#define KALTO_NAME_CONSTANT(name) constexpr char kName_##name[] = #name;
KALTO_V6_ENTRY_POINTS(KALTO_NAME_CONSTANT)
KALTO_NAME_CONSTANT(isc_rollback_retaining)
KALTO_NAME_CONSTANT(isc_dsql_xml_fetch)
KALTO_NAME_CONSTANT(isc_dsql_xml_fetch_all)
KALTO_NAME_CONSTANT(isc_dsql_xml_buffer_fetch)
#undef KALTO_NAME_CONSTANT

template <class F>
void BindRequired(LibraryHandle library, F& slot, const char* name, const std::string& file) {
    void* sym = FindSymbol(library, name);
    if (sym == nullptr) {
        const std::string why = LookupFailure();
        throw EOSError("Client library " + file + " lacks the entry point " + name +
                       (why.empty() ? std::string() : " (" + why + ")"));
    }
    slot = reinterpret_cast<F>(sym);
}

int MajorFromLibrary(LibraryHandle library) {
    using Fn = decltype(&::isc_get_client_major_version);
    if (auto fn = reinterpret_cast<Fn>(FindSymbol(library, "isc_get_client_major_version")))
        return fn();
    return 0;
}

}  // namespace

void LoadClientLibrary() {
    Binding& b = State();
    if (b.library != nullptr) return;
    LibraryHandle library = nullptr;
    std::string file;
    for (const auto& name : b.names) {
        library = OpenLibrary(name);
        if (library != nullptr) {
            file = name;
            break;
        }
    }
    if (library == nullptr) return;

    ClientApi api;
    try {
#define KALTO_BIND(name) BindRequired(library, api.name, #name, file);
        KALTO_REQUIRED_ENTRY_POINTS(KALTO_BIND)
        int version = 0;
        if (void* sym = FindSymbol(library, "isc_rollback_retaining")) {
            version = 6;
            api.isc_rollback_retaining = reinterpret_cast<decltype(api.isc_rollback_retaining)>(sym);
            KALTO_V6_ENTRY_POINTS(KALTO_BIND)
        } else {
            version = 5;
            api.isc_rollback_retaining =
                &Stub<kName_isc_rollback_retaining, decltype(api.isc_rollback_retaining)>::Call;
#define KALTO_STUB(name) api.name = &Stub<kName_##name, decltype(api.name)>::Call;
            KALTO_V6_ENTRY_POINTS(KALTO_STUB)
#undef KALTO_STUB
        }
#undef KALTO_BIND
        if (int major = MajorFromFileName(library); major > 0) version = major;
        else if (int fromCall = MajorFromLibrary(library); fromCall > 0) version = fromCall;
        b.clientVersion = version;
    } catch (...) {
        // Never keep a half-bound library: the next attempt loads it afresh.
        CloseLibrary(library);
        throw;
    }
    // Firebird has no XML library (it was InterBase's), so its calls are always stubs.
    api.isc_dsql_xml_fetch = &XmlStub<kName_isc_dsql_xml_fetch, isc_dsql_xml_fetch_fn>::Call;
    api.isc_dsql_xml_fetch_all =
        &XmlStub<kName_isc_dsql_xml_fetch_all, isc_dsql_xml_fetch_all_fn>::Call;
    api.isc_dsql_xml_buffer_fetch =
        &XmlStub<kName_isc_dsql_xml_buffer_fetch, isc_dsql_xml_buffer_fetch_fn>::Call;
    b.api = api;
    b.library = library;
}

void EnsureClientLoaded() {
    if (State().library == nullptr) LoadClientLibrary();
    if (State().library == nullptr) RaiseClientError(1);
}

const ClientApi& Api() { return State().api; }

bool ClientLoaded() { return State().library != nullptr; }

int ClientVersion() { return State().clientVersion; }

std::vector<std::string> DefaultClientLibraryNames() {
#ifdef _WIN32
    // fbclient.dll is the Firebird client's own name; gds32.dll is the InterBase name its
    // installer can add for older programs.
    return {"fbclient.dll", "gds32.dll"};
#else
    return {"libfbclient.so.2", "libfbclient.so"};
#endif
}

void SetClientLibraryNames(std::vector<std::string> names) { State().names = std::move(names); }

void UnloadClientLibrary() {
    Binding& b = State();
    if (b.library != nullptr) CloseLibrary(b.library);
    b.library = nullptr;
    b.api = ClientApi{};
    b.clientVersion = 0;
}

}  // namespace kalto
