// Wall time of the wizard's steps 9 to 12 (rename, backup, restore, rename back) against
// the server's own tools doing the same work: gbak -b -v -se followed by gbak -c -v -se,
// on the same database in the same run. Reports the ratio; the wizard should stay within
// a few percent of the tools.
//
//   upgrade_bench [--mb N] [--rounds N] [--dir DIR] [--keep]
//
// The database (N megabytes, default 320) is made once with isql-fb; each round copies it,
// runs the wizard's steps on one copy and the two gbak calls on the other, in alternating
// order so that neither side always meets a warm cache.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Clock.h"
#include "Components.h"
#include "MemoryView.h"
#include "Platform.h"
#include "RunDriver.h"
#include "Steps.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Password() {
    const char* p = std::getenv("KALTO_SYSDBA_PASSWORD");
    return p != nullptr && *p != '\0' ? p : "masterkey";
}

std::string Run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr) throw std::runtime_error("cannot run: " + cmd);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (::pclose(p) != 0) throw std::runtime_error("failed: " + cmd + "\n" + out);
    return out;
}

void Isql(const std::string& script, const std::string& db) {
    const std::string file = db + ".sql";
    FILE* f = std::fopen(file.c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
    Run("isql-fb -q -b -user SYSDBA -password " + Password() + " -i " + file +
        (db.empty() ? "" : " 127.0.0.1:" + db));
    std::remove(file.c_str());
}

// A dialect-1 WIN1250 business database of about `mb` megabytes.
void MakeDatabase(const std::string& db, int mb) {
    Isql("SET SQL DIALECT 1;\nCREATE DATABASE '127.0.0.1:" + db + "' USER 'SYSDBA' PASSWORD '" +
             Password() + "' PAGE_SIZE 4096 DEFAULT CHARACTER SET WIN1250;\n"
             "CREATE GENERATOR BAZA_MAJOR; SET GENERATOR BAZA_MAJOR TO 69;\n"
             "CREATE GENERATOR BAZA_MINOR; SET GENERATOR BAZA_MINOR TO 9;\n"
             "CREATE TABLE DOKUMENTY (ID INTEGER NOT NULL PRIMARY KEY, NUMER VARCHAR(30),"
             " OPIS VARCHAR(200), KWOTA NUMERIC(15,2), DATA_DOK TIMESTAMP);\n"
             "CREATE INDEX DOKUMENTY_NUMER ON DOKUMENTY (NUMER);\nCOMMIT;\n",
         "");
    // About 260 bytes per row with the index: fill in batches so no transaction grows huge.
    const long rows = static_cast<long>(mb) * 1024L * 1024L / 250L;
    const long batch = 200000;
    for (long start = 0; start < rows; start += batch) {
        const long end = std::min(rows, start + batch);
        Isql("SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE I INTEGER = " + std::to_string(start) +
                 "; BEGIN WHILE (I < " + std::to_string(end) +
                 ") DO BEGIN INSERT INTO DOKUMENTY VALUES (:I, 'FV/' || :I, "
                 "LPAD('', 150, 'opis dokumentu ') || :I, :I * 1.25, CURRENT_TIMESTAMP); "
                 "I = I + 1; END END ^\nSET TERM ; ^\nCOMMIT;\n",
             db);
    }
}

double CpuSeconds() {
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Processor time the wizard itself spent in steps 9 to 12 (all of it client side: the
// backup and restore run in the server).
double g_wizardCpu = 0;

// Steps 1 to 8, then the timed steps 9 to 12.
double WizardSeconds(const std::string& db) {
    kalto::TMemoryView view;
    kalto::RunState state;
    auto c = std::make_unique<kalto::Components>();
    kalto::TRunDriver driver(view, state, kalto::SystemClock());
    driver.SetComponents(c.get());
    kalto::ConnectComponents(*c, "127.0.0.1", db, Password());
    view.Server = "127.0.0.1";
    view.Path = kalto::DirectoryPart(db);
    view.File = kalto::FileNamePart(db);
    kalto::TStepOptions options;
    options.Requirements = kalto::LocalServerRequirements("LI-V3.0.11.33637 Firebird 3.0", {12, 0});
    kalto::RegisterUpgradeSteps(driver, options);
    for (int n = 1; n <= 8; ++n)
        if (driver.RunStep(n) != kalto::StepOutcome::Passed) throw std::runtime_error("step " + std::to_string(n) + ": " +
                                                         view.Label(n, kalto::RowLabel::Info).Hint);
    const auto t0 = Clock::now();
    const double cpu0 = CpuSeconds();
    for (int n = 9; n <= 12; ++n)
        if (driver.RunStep(n) != kalto::StepOutcome::Passed) throw std::runtime_error("step " + std::to_string(n) + ": " +
                                                         view.Label(n, kalto::RowLabel::Info).Hint);
    g_wizardCpu = CpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    for (int n = 9; n <= 12; ++n)
        std::printf("  step %d: %s\n", n, view.Label(n, kalto::RowLabel::Time).Caption.c_str());
    return wall;
}

double GbakSeconds(const std::string& db) {
    const std::string fbk = db + ".fbk";
    const std::string restored = db + ".restored";
    const std::string auth = " -user SYSDBA -password " + Password();
    const auto t0 = Clock::now();
    Run("gbak -b -v -se 127.0.0.1:service_mgr " + db + " " + fbk + auth + " > /dev/null");
    Run("gbak -c -v -se 127.0.0.1:service_mgr " + fbk + " " + restored + auth + " > /dev/null");
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void Copy(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to);
    ::chmod(to.c_str(), 0666);
    Run("chown firebird:firebird " + to);
}

void Clean(const std::string& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename() != "source.fdb") std::filesystem::remove(e.path());
}

}  // namespace

int main(int argc, char** argv) {
    int mb = 320, rounds = 3;
    std::string dir = "/var/tmp/kalto-tests/bench-upgrade";
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--mb" && i + 1 < argc) mb = std::atoi(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--keep") keep = true;
        else {
            std::cerr << "usage: upgrade_bench [--mb N] [--rounds N] [--dir DIR] [--keep]\n";
            return 2;
        }
    }
    try {
        std::filesystem::create_directories(dir);
        ::chmod(dir.c_str(), 01777);
        const std::string source = dir + "/source.fdb";
        if (!std::filesystem::exists(source)) {
            std::cout << "making a database of about " << mb << " MB ..." << std::endl;
            MakeDatabase(source, mb);
        }
        std::cout << "database: " << source << ", "
                  << std::filesystem::file_size(source) / (1024 * 1024) << " MB" << std::endl;
        std::vector<double> ratios;
        double wizardTotal = 0, gbakTotal = 0, cpuTotal = 0;
        for (int r = 0; r < rounds; ++r) {
            Clean(dir);
            Copy(source, dir + "/w.fdb");
            Copy(source, dir + "/g.fdb");
            double w = 0, g = 0;
            if (r % 2 == 0) {
                w = WizardSeconds(dir + "/w.fdb");
                g = GbakSeconds(dir + "/g.fdb");
            } else {
                g = GbakSeconds(dir + "/g.fdb");
                w = WizardSeconds(dir + "/w.fdb");
            }
            wizardTotal += w;
            cpuTotal += g_wizardCpu;
            gbakTotal += g;
            ratios.push_back(w / g);
            std::printf("round %d: wizard steps 9-12 %.2f s (its own processor time %.3f s), "
                        "gbak -b + gbak -c %.2f s, ratio %.3f\n",
                        r + 1, w, g_wizardCpu, g, w / g);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("median ratio %.3f, total ratio %.3f (wizard %.2f s / gbak %.2f s over %d rounds)\n",
                    ratios[ratios.size() / 2], wizardTotal / gbakTotal, wizardTotal, gbakTotal, rounds);
        std::printf("wizard's own processor time: %.3f s, %.2f %% of its wall time\n", cpuTotal,
                    100.0 * cpuTotal / wizardTotal);
        Clean(dir);
        if (!keep) std::filesystem::remove(source);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
