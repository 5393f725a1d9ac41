/*
 * Talks to a database server's service manager. It attaches with a parameter block of credentials,
 * sends query and start requests, and decodes the tagged binary replies. TIBCustomService owns the
 * service handle and the attach block. A query fills QueryItems, and optionally SendItems;
 * RunQuery sends them and leaves the reply in a buffer, which the Parse functions read through the
 * bounds-checked ReplyReader. Control services build a start block in BuildStartBlock, beginning
 * with SetAction, send it with SendStart, then pull text output line by line until the end marker.
 * Setters for server, protocol and parameters refuse while attached, and a failed attach, query or
 * start clears the handle.
 */
#include "IBServices.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "ClientSupport.h"
#include "IB.h"
#include "IBDatabase.h"
#include "IBIntf.h"

namespace kalto {
namespace {

// Client error codes of the service components.
constexpr int kSpbNotSupported = 88;
constexpr int kSpbUnknown = 89;
constexpr int kServiceNotAttached = 90;
constexpr int kServiceAttached = 91;
constexpr int kServerNameMissing = 92;
constexpr int kQueryParamsMissing = 93;
constexpr int kStartParamsMissing = 94;
constexpr int kUnexpectedOutput = 95;
constexpr int kSpbValueTooLong = 96;  // "SPB value of %s is longer than %d bytes"
constexpr int kBufferSizeInvalid = 97;

// Tags of the parameter and info items, held as bytes so they compare directly with bytes taken
// from a reply.
constexpr uint8_t kInfoEnd = isc_info_end;            // 1
constexpr uint8_t kInfoFlagEnd = isc_info_flag_end;   // 127
constexpr uint8_t kSpbNumAtt = isc_spb_num_att;       // 5
constexpr uint8_t kSpbNumDb = isc_spb_num_db;         // 6
constexpr uint8_t kSpbDbName = isc_spb_dbname;        // 106
constexpr uint8_t kSpbVerbose = isc_spb_verbose;      // 107
constexpr uint8_t kSpbOptions = isc_spb_options;      // 108
constexpr uint8_t kSvrDbInfo = isc_info_svc_svr_db_info;          // 50
constexpr uint8_t kGetConfig = isc_info_svc_get_config;           // 53
constexpr uint8_t kSvcVersion = isc_info_svc_version;             // 54
constexpr uint8_t kServerVersion = isc_info_svc_server_version;   // 55
constexpr uint8_t kImplementation = isc_info_svc_implementation;  // 56
constexpr uint8_t kUserDbPath = isc_info_svc_user_dbpath;         // 58
constexpr uint8_t kGetEnv = isc_info_svc_get_env;                 // 59
constexpr uint8_t kGetEnvLock = isc_info_svc_get_env_lock;        // 60
constexpr uint8_t kGetEnvMsg = isc_info_svc_get_env_msg;          // 61
constexpr uint8_t kSvcLine = isc_info_svc_line;                   // 62
constexpr uint8_t kSvcTimeout = isc_info_svc_timeout;             // 64

// Every parse failure ends here, so a short or mistagged reply raises one client error instead of
// reading stray memory.
[[noreturn]] void BadReply() { RaiseClientError(kUnexpectedOutput); }

// Reads tagged values from a reply without ever leaving it; anything that would run past
// the end is a malformed reply.
class ReplyReader {
public:
    // The reader only borrows the span; the reply buffer must outlive it, and reading starts at
    // offset 0.
    explicit ReplyReader(std::span<const char> reply) : reply_(reply) {}

    uint8_t Peek() const {
        // Need throws when the reply is exhausted, so a reply missing its terminator fails here
        // rather than reading past the end.
        Need(1);
        return static_cast<uint8_t>(reply_[pos_]);
    }
    uint8_t Byte() {
        // Byte consumes what Peek only looks at; both share the same bounds check.
        const uint8_t b = Peek();
        ++pos_;
        return b;
    }
    void Expect(uint8_t tag) {
        if (Byte() != tag) BadReply();
    }
    // Reads four bytes as little-endian, building the value from the highest-addressed byte down;
    // bytes 01 00 00 00 give 1, and FF FF FF FF gives -1 after the signed cast.
    int32_t Int32() {
        Need(4);
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<uint8_t>(reply_[pos_ + static_cast<std::size_t>(i)]);
        pos_ += 4;
        return static_cast<int32_t>(v);
    }
    // Little-endian two-byte length; bytes 05 01 give 5 + 1*256 = 261.
    std::size_t Length16() {
        Need(2);
        const std::size_t n = static_cast<uint8_t>(reply_[pos_]) |
                              (static_cast<std::size_t>(static_cast<uint8_t>(reply_[pos_ + 1])) << 8);
        pos_ += 2;
        return n;
    }
    // n bytes of text, which end early at a 0 byte.
    std::string Text(std::size_t n) {
        // The position always advances by the full n, even when a 0 byte shortens the returned
        // string, so the following tag is still found.
        Need(n);
        const char* text = reply_.data() + pos_;
        pos_ += n;
        return std::string(text, strnlen(text, n));
    }
    // A string prefixed by its two-byte length, the form the service manager uses for paths and
    // version texts.
    std::string CountedString() { return Text(Length16()); }
    std::size_t Remaining() const { return reply_.size() - pos_; }

private:
    void Need(std::size_t n) const {
        if (Remaining() < n) BadReply();
    }
    std::span<const char> reply_;
    std::size_t pos_ = 0;
};


// Every name an attach parameter line may carry; only the credentials are sent.
constexpr support::ParamName kSpbNames[] = {
    {"user_name", isc_spb_user_name, support::ParamValue::Text},
    {"sys_user_name", isc_spb_sys_user_name, support::ParamValue::Unsupported},
    {"sys_user_name_enc", isc_spb_sys_user_name_enc, support::ParamValue::Unsupported},
    {"password", isc_spb_password, support::ParamValue::Text},
    {"password_enc", isc_spb_password_enc, support::ParamValue::Unsupported},
    {"command_line", isc_spb_command_line, support::ParamValue::Unsupported},
    {"db_name", isc_spb_dbname, support::ParamValue::Unsupported},
    {"verbose", isc_spb_verbose, support::ParamValue::Unsupported},
    {"options", isc_spb_options, support::ParamValue::Unsupported},
    {"connect_timeout", isc_spb_connect_timeout, support::ParamValue::Unsupported},
    {"dummy_packet_interval", isc_spb_dummy_packet_interval, support::ParamValue::Unsupported},
    {"sql_role_name", isc_spb_sql_role_name, support::ParamValue::Unsupported},
};

// What two length bytes, and the 16-bit lengths of the service calls, can describe.
constexpr int kLongValueLimit = std::numeric_limits<unsigned short>::max();

}  // namespace

// ---- reply parsers ----

void ParseDatabaseUsageReply(std::span<const char> reply, TDatabaseInfo& out) {
    // Expected layout: database-info tag, attachment-count tag with an int32, database-count tag
    // with an int32, then one name tag and counted string per database up to the end flag.
    ReplyReader r(reply);
    r.Expect(kSvrDbInfo);
    r.Expect(kSpbNumAtt);
    out.AttachmentCount = r.Int32();
    r.Expect(kSpbNumDb);
    const int32_t count = r.Int32();
    out.DatabaseCount = count;
    // Every name takes at least three bytes; a count the reply cannot carry is a lie,
    // and sizing the list by it would let a reply claim gigabytes.
    if (count < 0 || static_cast<std::size_t>(count) > r.Remaining() / 3) BadReply();
    out.DatabasePaths.assign(static_cast<std::size_t>(count), std::string());
    std::size_t slot = 0;
    // The end flag is only peeked and never consumed; any bytes after it are ignored.
    while (r.Peek() != kInfoFlagEnd) {
        r.Expect(kSpbDbName);
        std::string name = r.CountedString();
        // Names beyond the count are kept: a file in use must never go unseen.
        if (slot < out.DatabasePaths.size()) out.DatabasePaths[slot] = std::move(name);
        else out.DatabasePaths.push_back(std::move(name));
        ++slot;
    }
}

void ParseConfigurationReply(std::span<const char> reply, TConfigParams& out) {
    // Items may arrive in any order and repeat; a later copy of an item overwrites the earlier
    // one, and an unknown tag aborts the whole parse.
    ReplyReader r(reply);
    for (;;) {
        const uint8_t tag = r.Byte();
        switch (tag) {
        case kInfoEnd:
            return;
        case kGetConfig: {
            auto& settings = out.FileSettings;
            // The config block is a run of key byte plus int32 pairs ended by the end flag; the
            // lists are rebuilt so keys and values stay index-aligned.
            settings.SettingKeys.clear();
            settings.SettingValues.clear();
            for (uint8_t key = r.Byte(); key != kInfoFlagEnd; key = r.Byte()) {
                settings.SettingKeys.push_back(key);
                settings.SettingValues.push_back(r.Int32());
            }
            break;
        }
        case kGetEnv: out.RootDirectory = r.CountedString(); break;
        case kGetEnvLock: out.LockDirectory = r.CountedString(); break;
        case kGetEnvMsg: out.MessageDirectory = r.CountedString(); break;
        case kUserDbPath: out.SecurityDatabase = r.CountedString(); break;
        default: BadReply();
        }
    }
}

void ParseVersionReply(std::span<const char> reply, TVersionInfo& out) {
    // Exactly three tagged items are read, in any order; a repeated item counts toward the three
    // and bytes after them are not examined.
    ReplyReader r(reply);
    for (int item = 0; item < 3; ++item) {
        switch (r.Byte()) {
        case kSvcVersion: out.ManagerVersion = r.Int32(); break;
        case kServerVersion: out.VersionText = r.CountedString(); break;
        case kImplementation: out.ImplementationText = r.CountedString(); break;
        default: BadReply();
        }
    }
}

std::string ParseOutputLineReply(std::span<const char> reply, bool& atEnd, bool& timedOut) {
    // Layout: line tag, two-byte length, text, an optional time-out tag, then the end tag;
    // anything else between them is rejected.
    ReplyReader r(reply);
    r.Expect(kSvcLine);
    const std::size_t n = r.Length16();
    std::string line = r.Text(n);
    timedOut = r.Peek() == kSvcTimeout;
    if (timedOut) r.Byte();
    r.Expect(kInfoEnd);
    // Only a zero length that is no time-out ends the output; a text cut short by a 0 byte
    // is still a line.
    atEnd = n == 0 && !timedOut;
    return line;
}

std::string ParseOutputLineReply(std::span<const char> reply, bool& atEnd) {
    bool timedOut = false;
    // The two-argument form is for queries sent without a time-out item, so its callers never see
    // partial lines.
    std::string line = ParseOutputLineReply(reply, atEnd, timedOut);
    // Nobody asked for a time-out: such a reply is not one to this query.
    if (timedOut) BadReply();
    return line;
}

// Returns the number after the first line containing label, skipping blanks and tabs; "Page
// size\t4096" with label "Page size" gives 4096. Only that first matching line is tried: if no
// digit follows there, the result is empty even if a later line would match.
std::optional<int64_t> HeaderNumber(const std::vector<std::string>& lines, const std::string& label) {
    for (const std::string& line : lines) {
        const auto at = line.find(label);
        if (at == std::string::npos) continue;
        std::size_t i = at + label.size();
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i == line.size() || line[i] < '0' || line[i] > '9') return std::nullopt;
        int64_t value = 0;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
            const int digit = line[i] - '0';
            // Stops before value*10+digit can pass the int64 maximum, so an overlong digit run
            // yields no value instead of wrapping.
            if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
            value = value * 10 + digit;
        }
        return value;
    }
    return std::nullopt;
}

// ---- attach block and names ----

std::string BuildServiceAttachBlock(const std::vector<std::string>& params) {
    // The block opens with the version pair, and each accepted line appends one tag, one length
    // byte and the value.
    std::string block;
    block += static_cast<char>(isc_spb_version);
    block += static_cast<char>(isc_spb_current_version);
    for (const std::string& line : params) {
        const auto eq = line.find('=');
        const std::string written = eq == std::string::npos ? std::string() : line.substr(0, eq);
        // A line without '=' gives an empty name and is skipped, so the substr on eq+1 below is
        // reached only when eq was found.
        if (support::TrimControls(written).empty()) continue;
        std::string name = support::LowerAscii(written);
        // The name is lowercased first, so "ISC_SPB_USER_NAME=x" and "user_name=x" both resolve to
        // the same entry.
        if (name.rfind("isc_spb_", 0) == 0) name.erase(0, 8);
        const std::string value = line.substr(eq + 1);

        // An unknown name and a known but unsendable name raise different errors, so the caller
        // can tell a typo from an unsupported option.
        const support::ParamName* entry = support::FindParamName(kSpbNames, name);
        if (entry == nullptr) RaiseClientError(kSpbUnknown);
        if (entry->Value != support::ParamValue::Text) RaiseClientError(kSpbNotSupported);
        support::PutShortCluster(block, entry->Tag, value, kSpbValueTooLong, std::string(entry->Name));
    }
    // The whole block is also limited, because the attach call takes its length as 16 bits.
    if (block.size() > kLongValueLimit) RaiseClientError(kSpbValueTooLong, std::string("list"), kLongValueLimit);
    return block;
}

std::string ServiceManagerName(TProtocol protocol, const std::string& serverName) {
    // With server "db1": TCP gives "db1:service_mgr", SPX "db1@service_mgr", a named pipe
    // "\\db1\service_mgr"; a local attach uses the bare name.
    switch (protocol) {
    case TProtocol::TCP: return serverName + ":service_mgr";
    case TProtocol::SPX: return serverName + "@service_mgr";
    case TProtocol::NamedPipe: return "\\\\" + serverName + "\\service_mgr";
    case TProtocol::Local: break;
    }
    return "service_mgr";
}

// ---- TIBCustomService ----

TIBCustomService::TIBCustomService() {
    // LibraryReady_ is set only after the client library loaded, so the destructor never calls
    // into a library that failed to load.
    EnsureClientLoaded();
    LibraryReady_ = true;
}

TIBCustomService::~TIBCustomService() {
    if (LibraryReady_ && Active()) {
        try {
            // DetachService clears the handle before raising, so swallowing its error leaves
            // nothing to retry.
            DetachService();
        } catch (...) {
            // Going away anyway; the handle is already cleared.
        }
    }
}

void TIBCustomService::SetActive(bool value) {
    // Setting the current state again is a no-op, so no attach or detach is issued twice.
    if (value == Active()) return;
    if (value) AttachService();
    else DetachService();
}

void TIBCustomService::SetServerName(const std::string& value) {
    if (value == ServerName_) return;
    RequireDetached();
    // Server name and protocol are kept consistent: a name on a local protocol switches to TCP,
    // and clearing the name switches back to local.
    ServerName_ = value;
    if (Protocol_ == TProtocol::Local && !ServerName_.empty()) Protocol_ = TProtocol::TCP;
    else if (Protocol_ != TProtocol::Local && ServerName_.empty()) Protocol_ = TProtocol::Local;
}

void TIBCustomService::SetProtocol(TProtocol value) {
    if (value == Protocol_) return;
    RequireDetached();
    Protocol_ = value;
    // A local protocol never carries a server name, matching what SetServerName enforces.
    if (Protocol_ == TProtocol::Local) ServerName_.clear();
}

void TIBCustomService::SetParams(std::vector<std::string> lines) {
    RequireDetached();
    Params_ = std::move(lines);
    // The flag makes the next attach rebuild the parameter block from these lines.
    ParamsChanged_ = true;
}

// Accepts 1..65535; out-of-range values raise with the offending value and leave the old size in
// place.
void TIBCustomService::SetBufferSizeValue(int32_t value) {
    // The reply length travels as 16 bits.
    if (value < 1 || value > std::numeric_limits<unsigned short>::max())
        RaiseClientError(kBufferSizeInvalid, value);
    BufferSize_ = value;
    // An existing reply buffer is resized to the new size; if none exists yet, RunQuery creates it
    // at first use.
    if (!ReplyBuffer_.empty()) GrowZeroed(ReplyBuffer_, 0, static_cast<std::size_t>(value));
}

void TIBCustomService::RequireAttached() const {
    if (!Active()) RaiseClientError(kServiceNotAttached);
}

void TIBCustomService::RequireDetached() const {
    if (Active()) RaiseClientError(kServiceAttached);
}

void TIBCustomService::RequireServerName() const {
    // Only a remote protocol needs a server name; the local one attaches to the bare service
    // manager name.
    if (ServerName_.empty() && Protocol_ != TProtocol::Local) RaiseClientError(kServerNameMissing);
}

int TIBCustomService::FindParamLine(const std::string& name) const {
    for (std::size_t i = 0; i < Params_.size(); ++i) {
        const std::string& line = Params_[i];
        // A line matches when it starts with the name, or when the name starts at offset 8, the
        // length of the "isc_spb_" prefix.
        if (line.compare(0, name.size(), name) == 0) return static_cast<int>(i);
        if (line.size() >= 8 + name.size() && line.compare(8, name.size(), name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

bool TIBCustomService::Login() {
    // A login handler gets a copy of the lines; whatever it leaves there replaces the parameters,
    // and the attach always continues.
    if (OnLogin) {
        std::vector<std::string> lines = Params_;
        OnLogin(*this, lines);
        SetParams(std::move(lines));
        return true;
    }
    if (!LoginDialog) return true;  // no window to ask in: the lines are used as they are
    std::string user;
    const int userLine = FindParamLine("user_name");
    if (userLine >= 0) {
        const std::string& line = Params_[static_cast<std::size_t>(userLine)];
        const auto eq = line.find('=');
        if (eq != std::string::npos) user = line.substr(eq + 1);
    }
    std::string password;
    // The user is prefilled from the user_name line's value; a cancelled dialog returns false and
    // AttachService raises.
    if (!LoginDialog(ServerName_, user, password)) return false;
    // The prompt's fields hold at most 31 characters.
    user.resize(std::min<std::size_t>(user.size(), 31));
    password.resize(std::min<std::size_t>(password.size(), 31));
    std::vector<std::string> lines = Params_;
    // Replaces the first matching line with name=value, or appends it, so no duplicate credential
    // lines are added.
    auto put = [&](const std::string& name, const std::string& value) {
        const int at = FindParamLine(name);
        if (at >= 0) lines[static_cast<std::size_t>(at)] = name + "=" + value;
        else lines.push_back(name + "=" + value);
    };
    put("user_name", user);
    put("password", password);
    // SetParams sets ParamsChanged_, so the attach that follows rebuilds its block with the new
    // credentials.
    SetParams(std::move(lines));
    return true;
}

void TIBCustomService::AttachService() {
    RequireDetached();
    RequireServerName();
    // Login runs before the block is built because it may rewrite the parameter lines.
    if (LoginPrompt && !Login()) RaiseClientError(10);
    if (ParamsChanged_) {
        // Cleared only once the block is built: after a refused line the next attach must
        // not fall back to an older block with other credentials.
        AttachBlock_ = BuildServiceAttachBlock(Params_);
        ParamsChanged_ = false;
    }
    const std::string name = ServiceManagerName();
    // The name's length travels as 16 bits, like the block's.
    if (name.size() > kLongValueLimit)
        RaiseClientError(kSpbValueTooLong, std::string("service manager name"), kLongValueLimit);
    const ISC_STATUS rc = Api().isc_service_attach(
        ThreadStatusVector(), static_cast<unsigned short>(name.size()), name.c_str(), &ServiceHandle_,
        static_cast<unsigned short>(AttachBlock_.size()), AttachBlock_.data());
    // A positive status is an error; the handle is reset so Active reports detached before the
    // server error is raised.
    if (rc > 0) {
        ServiceHandle_ = 0;
        RaiseServerError();
    }
    // OnAttach runs only after a successful attach.
    if (OnAttach) OnAttach(*this);
}

void TIBCustomService::DetachService() {
    RequireAttached();
    const ISC_STATUS rc = Api().isc_service_detach(ThreadStatusVector(), &ServiceHandle_);
    // The handle is cleared whatever the outcome, so a failed detach still leaves the object
    // detached.
    ServiceHandle_ = 0;
    if (rc > 0) RaiseServerError();
}

void TIBCustomService::RunQuery() {
    if (QueryItems.empty()) RaiseClientError(kQueryParamsMissing);
    // Request and send items are moved out and cleared, so each query must set them again, and a
    // query that fails cannot resend stale items.
    const std::string request = std::move(QueryItems);
    QueryItems.clear();
    const std::string send = std::move(SendItems);
    SendItems.clear();
    // The reply buffer is made on first use at BufferSize_, which SetBufferSizeValue keeps within
    // the 16-bit length cast below.
    if (ReplyBuffer_.empty()) GrowZeroed(ReplyBuffer_, 0, static_cast<std::size_t>(BufferSize_));
    const ISC_STATUS rc = Api().isc_service_query(
        ThreadStatusVector(), &ServiceHandle_, nullptr, static_cast<unsigned short>(send.size()),
        send.empty() ? nullptr : send.data(), static_cast<unsigned short>(request.size()), request.data(),
        static_cast<unsigned short>(ReplyBuffer_.size()), ReplyBuffer_.data());
    if (rc > 0) {
        // The attachment is considered gone; it is dropped without a detach call.
        ServiceHandle_ = 0;
        RaiseServerError();
    }
}

// ---- TIBServerProperties ----

void TIBServerProperties::FetchAll() {
    // Each selected group is a separate query, run in the order databases, configuration, version;
    // a failure stops the rest.
    if (Options.contains(TPropertyOption::Database)) FetchDatabases();
    if (Options.contains(TPropertyOption::ConfigParameters)) FetchConfiguration();
    if (Options.contains(TPropertyOption::Version)) FetchVersion();
}

void TIBServerProperties::FetchDatabases() {
    // A single-item request; its reply is the usage block ParseDatabaseUsageReply expects.
    QueryItems = std::string(1, static_cast<char>(kSvrDbInfo));
    RunQuery();
    ParseDatabaseUsageReply(Reply(), DatabaseData_);
}

void TIBServerProperties::FetchConfiguration() {
    // The five items asked for here are the tags ParseConfigurationReply accepts; a reply with any
    // other tag fails.
    QueryItems = {static_cast<char>(kGetConfig), static_cast<char>(kGetEnv),
                  static_cast<char>(kGetEnvLock), static_cast<char>(kGetEnvMsg),
                  static_cast<char>(kUserDbPath)};
    RunQuery();
    ParseConfigurationReply(Reply(), ConfigData_);
}

void TIBServerProperties::FetchVersion() {
    // Three items, matching the three that ParseVersionReply reads.
    QueryItems = {static_cast<char>(kSvcVersion), static_cast<char>(kServerVersion),
                  static_cast<char>(kImplementation)};
    RunQuery();
    ParseVersionReply(Reply(), VersionData_);
}

// ---- TIBControlService ----

void TIBControlService::StartService() {
    // BuildStartBlock is supplied by each derived service; SendStart consumes the block it leaves
    // in StartBlock_.
    RequireAttached();
    BuildStartBlock();
    SendStart();
}

void TIBControlService::AddStringParam(const std::string& value, uint8_t tag) {
    // Empty values are omitted entirely, tag included, so an unset path sends nothing.
    if (value.empty()) return;
    // Two length bytes cannot describe a longer value.
    if (value.size() > kLongValueLimit)
        RaiseClientError(kSpbValueTooLong, "start parameter " + std::to_string(tag), kLongValueLimit);
    // Tag, two-byte little-endian length, then the bytes; "a.fdb" with tag 106 becomes 106, 5, 0,
    // 'a','.','f','d','b'.
    StartBlock_ += static_cast<char>(tag);
    StartBlock_ += static_cast<char>(value.size() & 0xFF);
    StartBlock_ += static_cast<char>((value.size() >> 8) & 0xFF);
    StartBlock_ += value;
}

void TIBControlService::AddIntegerParam(int32_t value, uint8_t tag) {
    // Tag followed by the value as four little-endian bytes.
    support::PutByte(StartBlock_, tag);
    support::PutInt32LE(StartBlock_, static_cast<uint32_t>(value));
}

void TIBControlService::SendStart() {
    if (StartBlock_.empty()) RaiseClientError(kStartParamsMissing);
    // The block is moved out and cleared, so a second start needs a fresh BuildStartBlock.
    const std::string block = std::move(StartBlock_);
    StartBlock_.clear();
    if (block.size() > kLongValueLimit) RaiseClientError(kSpbValueTooLong, std::string("start block"), kLongValueLimit);
    const ISC_STATUS rc = Api().isc_service_start(ThreadStatusVector(), &ServiceHandle_, nullptr,
                                                  static_cast<unsigned short>(block.size()),
                                                  block.data());
    if (rc > 0) {
        ServiceHandle_ = 0;
        RaiseServerError();
    }
}

// ---- TIBControlAndQueryService ----

void TIBControlAndQueryService::SetAction(int32_t code) {
    // Starting a new action resets the end marker and any partial line left from the previous one.
    AtEnd_ = false;
    Partial_.clear();
    ActionCode_ = code;
    // StartBlock_ is replaced, not appended to, so BuildStartBlock must call this before adding
    // any parameter; only the low byte of the code is sent.
    StartBlock_ = std::string(1, static_cast<char>(code));
}

std::string TIBControlAndQueryService::NextOutputLine() {
    // After the end marker every call returns an empty string without contacting the server.
    if (AtEnd_) return std::string();
    // ActionCode_ stays 0 until SetAction runs, so asking for output before any start is refused.
    if (ActionCode_ == 0) RaiseClientError(kQueryParamsMissing);
    QueryItems = std::string(1, static_cast<char>(kSvcLine));
    RunQuery();
    bool atEnd = AtEnd_;
    std::string line = ParseOutputLineReply(Reply(), atEnd);
    AtEnd_ = atEnd;
    return line;
}

// Returns false when the wait ran out; the text received so far is kept in Partial_ and prepended
// to the line of the next call that returns true.
bool TIBControlAndQueryService::NextOutputLine(std::string& line, int timeoutSeconds) {
    line.clear();
    if (AtEnd_) return true;
    if (ActionCode_ == 0) RaiseClientError(kQueryParamsMissing);
    SendItems.clear();
    // The time-out item is its tag, a two-byte length of 4, and the seconds as four little-endian
    // bytes.
    support::PutByte(SendItems, kSvcTimeout);
    support::PutByte(SendItems, 4);
    support::PutByte(SendItems, 0);
    // Values below 1, including 0 and negatives, are sent as 1 second.
    support::PutInt32LE(SendItems, static_cast<uint32_t>(std::max(timeoutSeconds, 1)));
    QueryItems = std::string(1, static_cast<char>(kSvcLine));
    RunQuery();
    bool atEnd = AtEnd_;
    bool timedOut = false;
    std::string text = ParseOutputLineReply(Reply(), atEnd, timedOut);
    if (timedOut) {
        Partial_ += text;
        return false;
    }
    // A cut line that the end follows is still answered, with AtEnd set.
    AtEnd_ = atEnd;
    // std::exchange empties Partial_ while taking its text, so a completed line is never repeated.
    line = std::exchange(Partial_, {}) + text;
    return true;
}

std::vector<std::string> TIBControlAndQueryService::OutputToEnd() {
    std::vector<std::string> lines;
    // The empty line that signals the end is dropped rather than returned as output.
    while (!AtEnd()) {
        std::string line = NextOutputLine();
        if (AtEnd() && line.empty()) break;
        lines.push_back(std::move(line));
    }
    return lines;
}

// ---- backup and restore ----

namespace {

// Where the size of a "path=size" file line begins: after its last "=", when only decimal
// digits (and blanks around them) follow. npos for a plain path, which may hold "=" itself.
std::size_t SizeStart(const std::string& line) {
    // "C:\b.gbk = 2048" gives the index after '=', while "a=b.gbk" gives npos because "b.gbk" is
    // not all digits.
    const auto eq = line.rfind('=');
    if (eq == std::string::npos) return std::string::npos;
    const std::string size = support::TrimControls(line.substr(eq + 1));
    // A trailing '=' with nothing after it is treated as part of a plain path.
    if (size.empty()) return std::string::npos;
    for (char ch : size)
        if (ch < '0' || ch > '9') return std::string::npos;
    return eq + 1;
}

}  // namespace

void TIBBackupRestoreService::AddFileLines(const std::vector<std::string>& lines, uint8_t pathTag,
                                           uint8_t lengthTag) {
    for (const std::string& line : lines) {
        // Blank lines are skipped, so spacing in a file list sends nothing.
        if (support::TrimControls(line).empty()) continue;
        const auto size = SizeStart(line);
        if (size == std::string::npos) {
            AddStringParam(line, pathTag);
        } else {
            // The path is everything before the '=', untrimmed, sent before its length item as the
            // service expects.
            AddStringParam(line.substr(0, size - 1), pathTag);
            AddIntegerParam(support::ParseInt32(line.substr(size)), lengthTag);
        }
    }
}

namespace {

// The option bits sent for a set of options, each option's bit given by `bitOf`.
template <class Option, class BitOf>
int32_t OptionBits(const std::set<Option>& options, BitOf bitOf) {
    // An empty option set gives 0, which callers still send as an options item.
    int32_t bits = 0;
    for (Option o : options) bits |= bitOf(o);
    return bits;
}

int32_t BackupBit(TBackupOption o) {
    switch (o) {
    case TBackupOption::IgnoreChecksums: return isc_spb_bkp_ignore_checksums;
    case TBackupOption::IgnoreLimbo: return isc_spb_bkp_ignore_limbo;
    case TBackupOption::MetadataOnly: return isc_spb_bkp_metadata_only;
    case TBackupOption::NoGarbageCollection: return isc_spb_bkp_no_garbage_collect;
    case TBackupOption::OldMetadataDesc: return isc_spb_bkp_old_descriptions;
    case TBackupOption::NonTransportable: return isc_spb_bkp_non_transportable;
    case TBackupOption::ConvertExtTables: return isc_spb_bkp_convert;
    case TBackupOption::NoDatabaseTriggers: return isc_spb_bkp_no_triggers;
    }
    // Values not listed add no bit.
    return 0;
}

int32_t RestoreBit(TRestoreOption o) {
    switch (o) {
    case TRestoreOption::DeactivateIndexes: return isc_spb_res_deactivate_idx;
    case TRestoreOption::NoShadow: return isc_spb_res_no_shadow;
    case TRestoreOption::NoValidityCheck: return isc_spb_res_no_validity;
    case TRestoreOption::OneRelationAtATime: return isc_spb_res_one_at_a_time;
    case TRestoreOption::Replace: return isc_spb_res_replace;
    case TRestoreOption::CreateNewDB: return isc_spb_res_create;
    case TRestoreOption::UseAllSpace: return isc_spb_res_use_all_space;
    }
    return 0;
}

int32_t StatBit(TStatOption o) {
    switch (o) {
    case TStatOption::DataPages: return isc_spb_sts_data_pages;
    case TStatOption::DbLog: return isc_spb_sts_db_log;
    case TStatOption::HeaderPages: return isc_spb_sts_hdr_pages;
    case TStatOption::IndexPages: return isc_spb_sts_idx_pages;
    case TStatOption::SystemRelations: return isc_spb_sts_sys_relations;
    }
    return 0;
}

}  // namespace

void TIBBackupService::BuildStartBlock() {
    // Only the database name is checked here; the backup file lines are taken as given.
    if (DatabaseName.empty()) RaiseClientError(kStartParamsMissing);
    SetAction(isc_action_svc_backup);
    AddStringParam(DatabaseName, kSpbDbName);
    AddIntegerParam(OptionBits(Options, BackupBit), kSpbOptions);
    // Verbose is a bare tag with no value.
    if (Verbose) StartBlock_ += static_cast<char>(kSpbVerbose);
    // A blocking factor of 0 or less leaves the item out.
    if (BlockingFactor > 0) AddIntegerParam(BlockingFactor, isc_spb_bkp_factor);
    AddFileLines(BackupFile, isc_spb_bkp_file, isc_spb_bkp_length);
}

// ---- database properties and statistics ----

namespace {

// Any value not listed falls back to the normal mode.
uint8_t ModeByte(TShutdownMode mode) {
    switch (mode) {
    case TShutdownMode::Normal: return isc_spb_prp_sm_normal;
    case TShutdownMode::Multi: return isc_spb_prp_sm_multi;
    case TShutdownMode::Single: return isc_spb_prp_sm_single;
    case TShutdownMode::Full: return isc_spb_prp_sm_full;
    }
    return isc_spb_prp_sm_normal;
}

}  // namespace

std::vector<std::string> TIBConfigService::Run(std::string items) {
    // items_ is read by BuildStartBlock during StartService, so it must be stored first; the
    // output is then read to its end marker.
    items_ = std::move(items);
    StartService();
    return OutputToEnd();
}

std::vector<std::string> TIBConfigService::ShutdownDatabase(TShutdownMode mode, int32_t waitSeconds) {
    std::string items;
    support::PutByte(items, isc_spb_prp_shutdown_mode);
    support::PutByte(items, ModeByte(mode));
    // Attachments get this long to leave; the shutdown fails if any stays.
    support::PutByte(items, isc_spb_prp_attachments_shutdown);
    // The wait is sent as a little-endian int32; negative values go out as their two's-complement
    // bytes.
    support::PutInt32LE(items, static_cast<uint32_t>(waitSeconds));
    return Run(std::move(items));
}

std::vector<std::string> TIBConfigService::BringDatabaseOnline(TShutdownMode mode) {
    std::string items;
    support::PutByte(items, isc_spb_prp_online_mode);
    support::PutByte(items, ModeByte(mode));
    return Run(std::move(items));
}

void TIBConfigService::BuildStartBlock() {
    // Both the name and the property items are required; items_ is appended as raw bytes after the
    // name.
    if (DatabaseName.empty() || items_.empty()) RaiseClientError(kStartParamsMissing);
    SetAction(isc_action_svc_properties);
    AddStringParam(DatabaseName, kSpbDbName);
    StartBlock_ += items_;
}

// The statistics options are sent even when empty, as a zero options item.
void TIBStatisticalService::BuildStartBlock() {
    if (DatabaseName.empty()) RaiseClientError(kStartParamsMissing);
    SetAction(isc_action_svc_db_stats);
    AddStringParam(DatabaseName, kSpbDbName);
    AddIntegerParam(OptionBits(Options, StatBit), kSpbOptions);
}

void TIBRestoreService::BuildStartBlock() {
    // No database name is checked here; backup files are listed before the database files, each
    // database file carrying its own length tag.
    SetAction(isc_action_svc_restore);
    AddIntegerParam(OptionBits(Options, RestoreBit), kSpbOptions);
    if (Verbose) StartBlock_ += static_cast<char>(kSpbVerbose);
    if (PageSize > 0) AddIntegerParam(PageSize, isc_spb_res_page_size);
    if (PageBuffers > 0) AddIntegerParam(PageBuffers, isc_spb_res_buffers);
    AddFileLines(BackupFile, isc_spb_bkp_file, isc_spb_bkp_length);
    AddFileLines(DatabaseName, kSpbDbName, isc_spb_res_length);
}

}  // namespace kalto
