// Feeds arbitrary bytes to one reply parser of the service manager. The only acceptable
// failure is client error 95; anything else (another exception, a read or write outside the
// reply, undefined behaviour) is a finding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "client/IB.h"
#include "client/IBServices.h"

namespace {

[[noreturn]] void Finding() { __builtin_trap(); }

void Parse(std::span<const char> reply) {
#if defined(KALTO_FUZZ_DATABASE_USAGE)
    kalto::TDatabaseInfo info;
    kalto::ParseDatabaseUsageReply(reply, info);
    // Every counted database has a slot; names beyond the count are kept.
    if (info.DatabaseCount < 0 || info.DatabasePaths.size() < static_cast<std::size_t>(info.DatabaseCount))
        Finding();
#elif defined(KALTO_FUZZ_CONFIGURATION)
    kalto::TConfigParams config;
    kalto::ParseConfigurationReply(reply, config);
    if (config.FileSettings.SettingKeys.size() != config.FileSettings.SettingValues.size()) Finding();
#elif defined(KALTO_FUZZ_VERSION)
    kalto::TVersionInfo version;
    kalto::ParseVersionReply(reply, version);
#elif defined(KALTO_FUZZ_OUTPUT_LINE)
    bool atEnd = false;
    const std::string line = kalto::ParseOutputLineReply(reply, atEnd);
    if (line.size() + 4 > reply.size() || (atEnd && !line.empty())) Finding();
#else
#error "choose a parser"
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // An exact-size heap copy, so the address sanitizer sees any step past the reply's end.
    std::vector<char> reply(data, data + size);
    try {
        Parse(std::span<const char>(reply.data(), reply.size()));
    } catch (const kalto::EIBClientError& e) {
        if (e.SqlCode != 95) Finding();
    }
    return 0;
}
