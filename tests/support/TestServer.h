// Where the integration tests find the local Firebird server, and small helpers that
// prepare databases with the server's own isql.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kalto::test {

inline std::string EnvOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? v : fallback;
}

inline std::string Host() { return "127.0.0.1"; }
inline std::string SysdbaPassword() { return EnvOr("KALTO_SYSDBA_PASSWORD", "masterkey"); }
// A directory the server (user firebird) can write into.
#ifdef _WIN32
inline std::string TestRoot() {
    return EnvOr("KALTO_TEST_DIR", (std::filesystem::temp_directory_path() / "kalto-tests").string().c_str());
}
#else
inline std::string TestRoot() { return EnvOr("KALTO_TEST_DIR", "/var/tmp/kalto-tests"); }
#endif

// A fresh directory for one test, writable by the server.
inline std::string MakeTestDir(const std::string& tag) {
    static std::atomic<int> counter{0};
    std::string dir;
    // Process ids come back in later runs: never reuse a directory an earlier run left.
    do {
        dir = TestRoot() + "/" + tag + "-" + std::to_string(::getpid()) + "-" +
              std::to_string(counter++);
    } while (std::filesystem::exists(dir));
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    return dir;
}

inline std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Runs a script through isql-fb against a database (or none, for CREATE DATABASE);
// returns everything isql printed. Throws when isql reports an error.
inline std::string RunIsql(const std::string& script, const std::string& database = "",
                           const std::string& user = "SYSDBA", std::string password = "",
                           const std::string& charset = "WIN1250") {
    if (password.empty()) password = SysdbaPassword();
    char scriptPath[] = "/tmp/kalto-isql-XXXXXX";
    int fd = ::mkstemp(scriptPath);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    FILE* f = ::fdopen(fd, "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
    std::string cmd = "isql-fb -q -b -user " + ShellQuote(user) + " -password " +
                      ShellQuote(password) + " -ch " + charset + " -i " + scriptPath;
    if (!database.empty()) cmd += " " + ShellQuote(Host() + ":" + database);
    cmd += " 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = ::pclose(p);
    ::unlink(scriptPath);
    if (rc != 0) throw std::runtime_error("isql failed: " + out);
    return out;
}

// Creates a database file on the local server.
inline void CreateDatabase(const std::string& path, int dialect = 3,
                           const std::string& charset = "WIN1250", int pageSize = 4096) {
    RunIsql("SET SQL DIALECT " + std::to_string(dialect) + ";\nCREATE DATABASE '" + Host() + ":" +
            path + "' USER 'SYSDBA' PASSWORD '" + SysdbaPassword() + "' PAGE_SIZE " +
            std::to_string(pageSize) + " DEFAULT CHARACTER SET " + charset + ";\n");
}

}  // namespace kalto::test
