// Helpers for tests against the local server that need a business database: the sample
// database of scripts/sample-db (with the application user), the same with what the upgrade
// tests add, a driver wired to the real components, checksums and the server process.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestServer.h"
#include "WizardTestViews.h"
#include "client/IBServices.h"
#include "wizard/Clock.h"
#include "wizard/Components.h"
#include "wizard/Platform.h"
#include "wizard/RunDriver.h"
#include "wizard/Steps.h"

namespace kalto::test {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A checksum of the file's bytes (FNV-1a over all of them).
inline uint64_t Checksum(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    uint64_t h = 1469598103934665603ULL;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            h ^= static_cast<unsigned char>(buf[i]);
            h *= 1099511628211ULL;
        }
    }
    return h;
}

inline std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename());
    return names;
}

// The sample schema with the server's administrator password stored for this replica.
inline std::string SampleSchema() {
    std::string sql = ReadFile(std::string(KALTO_TEST_DATA_DIR) + "/../../scripts/sample-db.sql");
    const std::string mark = "@SYSDBA_PASSWORD@";
    for (auto pos = sql.find(mark); pos != std::string::npos; pos = sql.find(mark, pos))
        sql.replace(pos, mark.size(), SysdbaPassword());
    return sql;
}

// The application's user lives in the server's security database, shared by every test
// process: creating it may meet another process doing the same. `db` is any database the
// user may attach to.
inline void EnsureApplicationUser(const std::string& db) {
    for (int attempt = 0;; ++attempt) {
        try {
            // Only touch the security database when the user cannot log in yet.
            RunIsql("SELECT 1 FROM RDB$DATABASE;\n", db, "DUVIDI", "kurtyn7305");
            return;
        } catch (const std::exception&) {
        }
        try {
            RunIsql("CREATE OR ALTER USER DUVIDI PASSWORD 'kurtyn7305';\n", db);
            return;
        } catch (const std::exception&) {
            if (attempt == 5) throw;
            ::usleep(200000);
        }
    }
}

// The sample database as scripts/sample-db makes it (dialect 1, WIN1250 unless told
// otherwise) under `file` in `dir`; `moreSql` runs after the sample schema. Returns the
// database's path.
inline std::string MakeSampleDatabase(const std::string& dir, const std::string& file = "KALTO.FDB",
                                      const std::string& moreSql = "", int dialect = 1,
                                      const std::string& charset = "WIN1250") {
    const std::string db = dir + "/" + file;
    CreateDatabase(db, dialect, charset);
    EnsureApplicationUser(db);
    RunIsql(SampleSchema() + moreSql, db, "SYSDBA", "", "UTF8");
    return db;
}

// The sample database with what the upgrade tests add to it (procedures and triggers to
// capture and replay) as baza.fdb in `dir`; `extraSql` runs last.
inline std::string MakeBusinessDatabase(const std::string& dir, const std::string& extraSql = "",
                                        int dialect = 1, const std::string& charset = "WIN1250") {
    return MakeSampleDatabase(
        dir, "baza.fdb", ReadFile(std::string(KALTO_TEST_DATA_DIR) + "/upgrade/business.sql") + extraSql,
        dialect, charset);
}

// The database can no longer change by being read: every attachment leaves its bytes alone.
inline void MakeReadOnly(const std::string& db) {
    std::string cmd = "gfix -mode read_only -user SYSDBA -password " + ShellQuote(SysdbaPassword()) +
                      " " + ShellQuote(Host() + ":" + db) + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[512];
    std::string out;
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    if (::pclose(p) != 0) throw std::runtime_error("gfix failed: " + out);
}

// ---- what a database holds and whether it is open -------------------------------------

// Runs a shell command and answers what it printed (standard error too); throws when it fails.
inline std::string RunCommand(const std::string& cmd) {
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr) throw std::runtime_error("cannot run " + cmd);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (::pclose(p) != 0) throw std::runtime_error(cmd + " failed: " + out);
    return out;
}

// The lines of isql's output, sorted: rows compared without depending on their order.
inline std::string SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

// What a dialect-1 database holds, independent of its bytes (every attachment rewrites the
// header page, and so do a shutdown and the way back online): its metadata as isql extracts
// it, every user table's rows and every generator's value.
inline std::string ContentOf(const std::string& db) {
    const std::string where = ShellQuote(Host() + ":" + db);
    std::string content = RunCommand("isql-fb -x -ch WIN1250 -user SYSDBA -password " +
                                      ShellQuote(SysdbaPassword()) + " " + where);
    auto names = [&](const std::string& query) {
        std::vector<std::string> out;
        std::istringstream in(RunIsql("SET HEADING OFF;\n" + query + "\n", db));
        for (std::string line; std::getline(in, line);) {
            line.erase(line.find_last_not_of(" \r") + 1);
            if (!line.empty()) out.push_back(line);
        }
        return out;
    };
    for (const auto& table : names("select rdb$relation_name from rdb$relations where "
                                   "rdb$view_blr is null and coalesce(rdb$system_flag, 0) = 0 order by 1;"))
        content += "\n" + table + ":\n" + SortedLines(RunIsql("select * from " + table + ";\n", db));
    for (const auto& generator : names("select rdb$generator_name from rdb$generators where "
                                       "coalesce(rdb$system_flag, 0) = 0 order by 1;"))
        content += generator + " = " +
                   RunIsql("SET HEADING OFF;\nselect gen_id(" + generator + ", 0) from rdb$database;\n", db);
    return content;
}

// A service of the local server logged in as its administrator.
template <class Service>
void AttachAsSysdba(Service& service) {
    service.LoginPrompt = false;
    service.SetServerName(Host());
    service.SetParams({"user_name=sysdba", "password=" + SysdbaPassword()});
    service.SetActive(true);
}

// The "Attributes" line of the database's header page (force write, shutdown modes ...).
inline std::string HeaderAttributes(const std::string& db) {
    TIBStatisticalService stats;
    AttachAsSysdba(stats);
    stats.DatabaseName = db;
    stats.StartService();
    for (const auto& line : stats.OutputToEnd())
        if (line.find("Attributes") != std::string::npos) return line;
    return {};
}

// Whether the database is shut down in any mode (single-user, multi-user or full).
inline bool IsShutDown(const std::string& db) {
    const std::string attributes = HeaderAttributes(db);
    return attributes.find("maintenance") != std::string::npos ||
           attributes.find("shutdown") != std::string::npos;
}

// Brings a shut-down database online, as the administrator would with gfix -online.
inline void BringOnlineAsAdmin(const std::string& db) {
    TIBConfigService config;
    AttachAsSysdba(config);
    config.DatabaseName = db;
    config.BringDatabaseOnline();
}

// Requirements the packaged server meets: its version, ODS 12.0 counts as needing the
// rebuild and is what the restore must reach.
inline TRequirements LocalRequirements() {
    return LocalServerRequirements("LI-V3.0.11.33637 Firebird 3.0", {12, 0});
}

// One wizard run against a database through the real components, with a recording view.
struct TUpgradeRun {
    TRecordingView View;
    RunState State;
    TFakeClock Clock;
    std::unique_ptr<Components> C = std::make_unique<Components>();
    TRunDriver Driver{View, State, Clock};
    std::string Database;

    TUpgradeRun(const std::string& database, TStepOptions options) : Database(database) {
        View.Server = Host();
        View.Path = DirectoryPart(database);
        View.File = FileNamePart(database);
        Driver.SetComponents(C.get());
        Driver.SetPrepareConnection([this] {
            ConnectComponents(*C, Host(), View.Path + View.File, SysdbaPassword());
            return true;
        });
        RegisterUpgradeSteps(Driver, std::move(options));
    }

    RunOutcome Run() { return Driver.Run(); }
    const std::string& Info(int n) const { return View.Label(n, RowLabel::Info).Caption; }
    Colour InfoColour(int n) const { return View.Label(n, RowLabel::Info).FontColour; }
    std::string Hint(int n) const { return View.Label(n, RowLabel::Info).Hint; }
};

inline TStepOptions WithRequirements(TRequirements r) {
    TStepOptions o;
    o.Requirements = std::move(r);
    return o;
}

// ---- the server process -------------------------------------------------------------

inline std::string ScriptsDir() { return std::string(KALTO_TEST_DATA_DIR) + "/../../scripts"; }

// The pid of the server process (fbguard writes it into its pid file); 0 when the file
// does not name a running server.
inline pid_t ServerPid() {
    std::ifstream pf("/run/firebird3.0/firebird.pid");
    pid_t pid = 0;
    pf >> pid;
    if (pid <= 0) return 0;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    comm >> name;
    return name == "firebird" ? pid : 0;
}

// Kills the server process by its pid (its guard would restart it later by itself).
inline bool KillServer() {
    pid_t pid = ServerPid();
    return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

// Brings the shared server back at once for everybody else.
inline void RestartServer() {
    std::string cmd = ScriptsDir() + "/firebird-server start >/dev/null 2>&1";
    for (int i = 0; i < 3; ++i)
        if (std::system(cmd.c_str()) == 0) return;
}

}  // namespace kalto::test
