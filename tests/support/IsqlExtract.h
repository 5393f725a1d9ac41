// What the server's own isql says a database's procedures and triggers are: an outside view
// that tests compare before and after the program has worked on a database.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

#include "TestServer.h"

namespace kalto::test {

// Everything `isql-fb -x` prints for a database, in the connection character set given.
inline std::string IsqlExtract(const std::string& path, const std::string& charset = "WIN1250") {
    const std::string cmd = "isql-fb -x -ch " + charset + " -user SYSDBA -password " +
                            ShellQuote(SysdbaPassword()) + " " + ShellQuote(Host() + ":" + path) +
                            " 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (::pclose(p) != 0) throw std::runtime_error("isql -x failed: " + out);
    return out;
}

// The procedure and trigger sections of an isql extract, each from its heading comment to
// the SET TERM that closes it. Line ends are compared as LF: a replayed script stores the CR
// LF it was written with.
inline std::string RoutineSections(const std::string& extract) {
    std::string text;
    for (char c : extract)
        if (c != '\r') text += c;
    std::string out;
    for (const char* heading : {"/* Stored procedures headers */", "/* Stored procedures bodies */",
                                "/* Triggers only will work for SQL triggers */"}) {
        const std::size_t b = text.find(heading);
        if (b == std::string::npos) continue;
        const std::size_t e = text.find("SET TERM ; ^", b);
        out += text.substr(b, e == std::string::npos ? std::string::npos : e - b);
    }
    return out;
}

}  // namespace kalto::test
