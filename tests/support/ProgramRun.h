// Runs the built program in the terminal and collects what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "TestServer.h"

namespace kalto::test {

struct ProgramRun {
    int ExitCode = -1;
    std::vector<std::string> Lines;
    std::string Text;
};

// `program` --console `args`, with no input; `environment` goes before it on the shell's
// command line (e.g. "env -u LANG LC_ALL=C"). Logs that cannot stay beside a database go to
// the test directory, never to the home of whoever runs the tests.
inline ProgramRun RunProgram(const std::string& program, const std::string& args,
                             const std::string& environment = "") {
    ProgramRun r;
    const std::string state = environment.find("XDG_STATE_HOME=") == std::string::npos
                                  ? "XDG_STATE_HOME=" + ShellQuote(TestRoot() + "/state") + " "
                                  : std::string();
    std::string cmd = state + environment + " " + program + " --console " + args + " </dev/null 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.Text.append(buf, n);
    int status = ::pclose(p);
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream in(r.Text);
    for (std::string line; std::getline(in, line);) r.Lines.push_back(line);
    return r;
}

// The log lines only: "dd.mm.yyyy hh:nn:ss.zzz > text".
inline std::vector<std::string> LogTexts(const ProgramRun& r) {
    std::vector<std::string> texts;
    for (const auto& line : r.Lines) {
        auto sep = line.find(" > ");
        if (sep == 23) texts.push_back(line.substr(sep + 3));
    }
    return texts;
}

}  // namespace kalto::test
