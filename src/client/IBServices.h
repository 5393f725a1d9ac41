// Client of the server's service manager: server properties, backup and restore.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <ibase.h>

namespace kalto {

enum class TProtocol { TCP, SPX, NamedPipe, Local };

class TIBCustomService;

// Lets the program edit the credential lines before an attach.
using TLoginEvent = std::function<void(TIBCustomService& service, std::vector<std::string>& loginParams)>;
// The interactive prompt behind LoginPrompt: gets the server name and the user name to
// pre-fill, answers false on cancel. The client layer has no window of its own; without a
// prompt (and without OnLogin) the Params lines are used as they are.
using TLoginDialog =
    std::function<bool(const std::string& serverName, std::string& userName, std::string& password)>;
using TNotifyEvent = std::function<void(TIBCustomService& sender)>;

// Results of the server-properties queries.
struct TDatabaseInfo {
    int32_t AttachmentCount = 0;
    int32_t DatabaseCount = 0;
    std::vector<std::string> DatabasePaths;
};

struct TConfigFileData {
    std::vector<int32_t> SettingValues;
    std::vector<int32_t> SettingKeys;
};

struct TConfigParams {
    TConfigFileData FileSettings;
    std::vector<std::string> ParamTexts;  // never filled by the server's replies
    std::string RootDirectory;
    std::string LockDirectory;
    std::string MessageDirectory;
    std::string SecurityDatabase;
};

struct TVersionInfo {
    std::string VersionText;
    std::string ImplementationText;
    int32_t ManagerVersion = 0;
};

// Reply parsers. Each works only inside `reply`, fills `out` as far as it got, and raises
// client error 95 on a reply that is malformed or cut short.
void ParseDatabaseUsageReply(std::span<const char> reply, TDatabaseInfo& out);
void ParseConfigurationReply(std::span<const char> reply, TConfigParams& out);
void ParseVersionReply(std::span<const char> reply, TVersionInfo& out);
// Answers the line's text; sets atEnd when the reply carries no text.
std::string ParseOutputLineReply(std::span<const char> reply, bool& atEnd);
// The same for a read that was given a time-out: timedOut is set when the server marked the
// reply so (no complete line came in time; the text so far, if any, is answered), and such a
// reply never ends the output.
std::string ParseOutputLineReply(std::span<const char> reply, bool& atEnd, bool& timedOut);

// The attach block built from "name=value" lines; raises 88, 89, or 96 for a value that
// does not fit its length byte.
std::string BuildServiceAttachBlock(const std::vector<std::string>& params);

// The number after `label` in the first line of statistics output that holds the label
// (such as "Next transaction" in the header page lines); none when no line holds it.
std::optional<int64_t> HeaderNumber(const std::vector<std::string>& lines, const std::string& label);

// The name handed to the client library for the service manager.
std::string ServiceManagerName(TProtocol protocol, const std::string& serverName);

class TIBCustomService {
public:
    TIBCustomService();
    virtual ~TIBCustomService();
    TIBCustomService(const TIBCustomService&) = delete;
    TIBCustomService& operator=(const TIBCustomService&) = delete;

    bool Active() const { return ServiceHandle_ != 0; }
    void SetActive(bool value);

    const std::string& ServerName() const { return ServerName_; }
    void SetServerName(const std::string& value);
    TProtocol Protocol() const { return Protocol_; }
    void SetProtocol(TProtocol value);

    const std::vector<std::string>& Params() const { return Params_; }
    // Refused while attached; the attach block is rebuilt at the next attach.
    void SetParams(std::vector<std::string> lines);

    int32_t BufferSize() const { return BufferSize_; }

    bool LoginPrompt = true;
    TLoginEvent OnLogin;
    TLoginDialog LoginDialog;
    TNotifyEvent OnAttach;

    std::string ServiceManagerName() const { return kalto::ServiceManagerName(Protocol_, ServerName_); }
    // The block last sent (or to be resent) with the attach.
    const std::string& AttachBlock() const { return AttachBlock_; }
    isc_svc_handle ServiceHandle() const { return ServiceHandle_; }

    void RequireAttached() const;
    void RequireDetached() const;
    void RequireServerName() const;

protected:
    // Sends QueryItems (with SendItems, such as a time-out) and leaves the reply in
    // ReplyBuffer; empties both.
    void RunQuery();
    std::span<const char> Reply() const { return {ReplyBuffer_.data(), ReplyBuffer_.size()}; }
    void SetBufferSizeValue(int32_t value);

    std::string QueryItems;
    std::string SendItems;
    isc_svc_handle ServiceHandle_ = 0;

private:
    void AttachService();
    void DetachService();
    bool Login();
    int FindParamLine(const std::string& name) const;

    bool LibraryReady_ = false;
    bool ParamsChanged_ = true;
    std::string AttachBlock_;
    int32_t BufferSize_ = 32000;
    std::vector<char> ReplyBuffer_;
    std::string ServerName_;
    TProtocol Protocol_ = TProtocol::Local;
    std::vector<std::string> Params_;
};

enum class TPropertyOption { Database, ConfigParameters, Version };

class TIBServerProperties : public TIBCustomService {
public:
    std::set<TPropertyOption> Options;

    void FetchAll();
    void FetchDatabases();
    void FetchConfiguration();
    void FetchVersion();

    const TDatabaseInfo& DatabaseData() const { return DatabaseData_; }
    const TVersionInfo& VersionData() const { return VersionData_; }
    const TConfigParams& ConfigData() const { return ConfigData_; }

private:
    TDatabaseInfo DatabaseData_;
    TVersionInfo VersionData_;
    TConfigParams ConfigData_;
};

class TIBControlService : public TIBCustomService {
public:
    // Builds the action's start block and sends it.
    void StartService();
    // Fills StartBlock for the action; nothing for a plain control service.
    virtual void BuildStartBlock() {}
    const std::string& StartBlock() const { return StartBlock_; }

protected:
    void AddStringParam(const std::string& value, uint8_t tag);
    void AddIntegerParam(int32_t value, uint8_t tag);
    void SendStart();

    std::string StartBlock_;
};

class TIBControlAndQueryService : public TIBControlService {
public:
    // Answers the next line of the action's output; empty once AtEnd. Waits as long as the
    // server prints nothing.
    std::string NextOutputLine();
    // Waits at most about `timeoutSeconds` (at least 1: the server counts whole seconds) for
    // the next line. False when none came in that time and the action still runs; true with
    // the line otherwise (the empty line once AtEnd). A line the server had only begun to
    // send is kept until it is complete.
    bool NextOutputLine(std::string& line, int timeoutSeconds);
    bool AtEnd() const { return AtEnd_; }
    int32_t ActionCode() const { return ActionCode_; }

    // Refuses values outside 1..65535 (client error 97); an existing reply buffer is
    // resized and zeroed.
    void SetBufferSize(int32_t value) { SetBufferSizeValue(value); }

    // Every remaining line of the action's output, read to its end.
    std::vector<std::string> OutputToEnd();

protected:
    // A new action: its output not read yet, its start block begun with the action's byte.
    void SetAction(int32_t code);

private:
    bool AtEnd_ = false;
    int32_t ActionCode_ = 0;
    std::string Partial_;  // the beginning of a line that a time-out cut
};

class TIBBackupRestoreService : public TIBControlAndQueryService {
public:
    bool Verbose = false;

protected:
    // File lines: a path, or a path, "=" and its size.
    void AddFileLines(const std::vector<std::string>& lines, uint8_t pathTag, uint8_t lengthTag);
};

enum class TBackupOption {
    IgnoreChecksums,
    IgnoreLimbo,
    MetadataOnly,
    NoGarbageCollection,
    OldMetadataDesc,
    NonTransportable,
    ConvertExtTables,
    NoDatabaseTriggers  // the backup's attachment fires no ON CONNECT/TRANSACTION triggers
};

class TIBBackupService : public TIBBackupRestoreService {
public:
    std::string DatabaseName;
    std::set<TBackupOption> Options;
    std::vector<std::string> BackupFile;
    int32_t BlockingFactor = 0;

    void BuildStartBlock() override;
};

enum class TRestoreOption {
    DeactivateIndexes,
    NoShadow,
    NoValidityCheck,
    OneRelationAtATime,
    Replace,
    CreateNewDB,
    UseAllSpace
};

class TIBRestoreService : public TIBBackupRestoreService {
public:
    std::vector<std::string> DatabaseName;
    std::vector<std::string> BackupFile;
    std::set<TRestoreOption> Options{TRestoreOption::CreateNewDB};
    int32_t PageSize = 4096;
    int32_t PageBuffers = 0;

    void BuildStartBlock() override;
};

// Shutdown modes of a database (isc_spb_prp_sm_*): Normal is online for everyone; Multi
// and Single admit only the administrator or the owner (Single just one attachment); Full
// admits nobody.
enum class TShutdownMode { Normal, Multi, Single, Full };

// Shuts a database down or brings it online through the service manager, with the mode
// items of a 2.5 or later server. Nothing is forced: a shutdown that attachments would
// outlast fails, and no attachment is cut off.
class TIBConfigService : public TIBControlAndQueryService {
public:
    std::string DatabaseName;

    // Shuts the database down to `mode` (Multi, Single or Full) once no attachment is left,
    // waiting at most `waitSeconds` for that; the server refuses otherwise. Answers the
    // output, which a successful action leaves empty.
    std::vector<std::string> ShutdownDatabase(TShutdownMode mode, int32_t waitSeconds);
    // Brings a shut-down database to `mode` (Normal or Multi). A database already in that
    // mode makes the server refuse (isc_bad_shutdown_mode).
    std::vector<std::string> BringDatabaseOnline(TShutdownMode mode = TShutdownMode::Normal);

    // The properties action with the items of the last call above.
    void BuildStartBlock() override;

private:
    std::vector<std::string> Run(std::string items);
    std::string items_;
};

enum class TStatOption { DataPages, DbLog, HeaderPages, IndexPages, SystemRelations };

// Database statistics through the service manager, as gstat prints them. Seen on 3.0: the
// header page alone is read without an attachment that counts, so it answers while a
// single-user database is held by somebody else and leaves the header's counters as they
// are.
class TIBStatisticalService : public TIBControlAndQueryService {
public:
    std::string DatabaseName;
    std::set<TStatOption> Options{TStatOption::HeaderPages};

    void BuildStartBlock() override;
};

}  // namespace kalto
