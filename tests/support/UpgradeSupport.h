// Helpers for runs of the whole upgrade against the local server: a business database, a
// driver wired to the real components, a clock that never waits, checksums and the server
// process.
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
#include "wizard/Clock.h"
#include "wizard/Components.h"
#include "wizard/MemoryView.h"
#include "wizard/Platform.h"
#include "wizard/RunDriver.h"
#include "wizard/Steps.h"

namespace kalto::test {

// Time runs on by itself; nothing sleeps.
class TInstantClock : public IClock {
public:
    LocalTime Now() override {
        LocalTime t{2026, 12, 7, 14, 3, 27, 0};
        t.Millisecond = static_cast<int>(ticks_ % 1000);
        return t;
    }
    uint32_t TickCount() override { return ticks_ += 7; }
    void Sleep(unsigned ms) override { ticks_ += ms; }

private:
    uint32_t ticks_ = 0;
};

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

// The application user the business database grants its parameter table to. Several test
// processes may ask at once; the server refuses concurrent changes of one user, so look
// first and try again.
inline void EnsureApplicationUser() {
    static bool done = false;
    if (done) return;
    const std::string scratch = MakeTestDir("steps-user") + "/u.fdb";
    CreateDatabase(scratch);
    for (int attempt = 0;; ++attempt) {
        try {
            std::string out = RunIsql(
                "SET HEADING OFF;\nSELECT COUNT(*) FROM SEC$USERS WHERE SEC$USER_NAME = 'DUVIDI';\n",
                scratch);
            if (out.find('1') == std::string::npos)
                RunIsql("CREATE OR ALTER USER DUVIDI PASSWORD 'kurtyn7305';\nCOMMIT;\n", scratch);
            break;
        } catch (const std::exception&) {
            if (attempt >= 10) throw;
            ::usleep(200000);
        }
    }
    done = true;
}

// A business database (dialect 1, WIN1250) in its own directory; `extraSql` runs after the
// standard content.
inline std::string MakeBusinessDatabase(const std::string& dir, const std::string& extraSql = "",
                                        int dialect = 1, const std::string& charset = "WIN1250") {
    EnsureApplicationUser();
    const std::string db = dir + "/baza.fdb";
    CreateDatabase(db, dialect, charset);
    RunIsql(ReadFile(std::string(KALTO_TEST_DATA_DIR) + "/upgrade/business.sql") + extraSql, db,
            "SYSDBA", "", "UTF8");
    return db;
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

// Requirements the packaged server meets: its version, ODS 12.0 counts as needing the
// rebuild and is what the restore must reach.
inline TRequirements LocalRequirements() {
    return LocalServerRequirements("LI-V3.0.11.33637 Firebird 3.0", {12, 0});
}

// One wizard run against a database through the real components, with a recording view.
struct TUpgradeRun {
    TMemoryView View;
    RunState State;
    TInstantClock Clock;
    std::unique_ptr<Components> C = std::make_unique<Components>();
    TRunDriver Driver{View, State, Clock};
    std::string Database;

    TUpgradeRun(const std::string& database, TStepOptions options) : Database(database) {
        View.Server = Host();
        View.Path = DirectoryPart(database);
        View.File = FileNamePart(database);
        Driver.SetComponents(C.get());
        Driver.SetPrepareConnection([this] {
            C->IBSP.SetActive(false);
            C->IBDB.CloseForced();
            C->IBSP.SetServerName(Host());
            C->IBDB.SetDatabaseName(Host() + ":" + View.Path + View.File);
            const std::vector<std::string> svc{"user_name=sysdba", "password=" + SysdbaPassword()};
            C->IBDB.SetParams({"lc_ctype=WIN1250", svc[0], svc[1]});
            C->IBSP.SetParams(svc);
            C->IBBS.SetParams(svc);
            C->IBRS.SetParams(svc);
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
