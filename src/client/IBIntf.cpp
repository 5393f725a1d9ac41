#include "IBIntf.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "IB.h"

namespace kalto {
namespace {

struct Binding {
    void* library = nullptr;
    ClientApi api;
    int clientVersion = 0;
    std::vector<std::string> names{"libfbclient.so.2", "libfbclient.so"};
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
void BindRequired(void* library, F& slot, const char* name, const std::string& file) {
    dlerror();
    void* sym = dlsym(library, name);
    if (sym == nullptr) {
        const char* why = dlerror();
        throw EOSError("Client library " + file + " lacks the entry point " + name +
                       (why != nullptr ? std::string(" (") + why + ")" : std::string()));
    }
    slot = reinterpret_cast<F>(sym);
}

// Major number from the resolved file name, e.g. libfbclient.so.3.0.11 gives 3.
int MajorFromFileName(void* library) {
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

int MajorFromLibrary(void* library) {
    using Fn = int (*)();
    if (auto fn = reinterpret_cast<Fn>(dlsym(library, "isc_get_client_major_version")))
        return fn();
    return 0;
}

}  // namespace

void LoadClientLibrary() {
    Binding& b = State();
    if (b.library != nullptr) return;
    void* library = nullptr;
    std::string file;
    for (const auto& name : b.names) {
        library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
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
        if (void* sym = dlsym(library, "isc_rollback_retaining")) {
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
        dlclose(library);
        throw;
    }
    // No XML library exists for this platform, so its calls are always stubs.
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

void SetClientLibraryNames(std::vector<std::string> names) { State().names = std::move(names); }

void UnloadClientLibrary() {
    Binding& b = State();
    if (b.library != nullptr) dlclose(b.library);
    b.library = nullptr;
    b.api = ClientApi{};
    b.clientVersion = 0;
}

}  // namespace kalto
