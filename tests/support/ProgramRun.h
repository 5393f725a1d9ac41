// Runs the built program in the terminal and collects what it printed.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// As RunProgram; once the output holds `trigger`, the program gets SIGINT (as from Ctrl+C
// in its terminal) `interrupts` times, 0.2 s apart. Interrupted tells whether it came to that.
struct InterruptedRun : ProgramRun {
    bool Interrupted = false;
};
inline InterruptedRun RunProgramInterrupted(const std::string& program, const std::string& args,
                                            const std::string& environment, const std::string& trigger,
                                            int interrupts = 1) {
    InterruptedRun r;
    int out[2];
    if (::pipe(out) != 0) return r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        // exec: the signal goes to the program itself, not to a shell around it.
        const std::string cmd = "XDG_STATE_HOME=" + ShellQuote(TestRoot() + "/state") + " " + environment +
                                " exec " + program + " --console " + args + " </dev/null";
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) {
        r.Text.append(buf, static_cast<size_t>(n));
        if (!r.Interrupted && r.Text.find(trigger) != std::string::npos) {
            r.Interrupted = true;
            for (int i = 0; i < interrupts; ++i) {
                if (i > 0) ::usleep(200000);
                ::kill(pid, SIGINT);
            }
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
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
