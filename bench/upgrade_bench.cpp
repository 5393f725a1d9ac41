// Wall time of the wizard's steps 9 to 12 (rename, backup, restore, rename back, with every
// check) against the server's own tools doing the same work with their default options:
// gbak -b -se followed by gbak -c -se, on the same database in the same run. Reports the
// ratios for two shapes of one business database:
//   clean     as loaded, no old record versions;
//   versions  the same after every row of its big table was changed once, the old record
//             versions not yet collected (what every database in use for years carries).
//
//   upgrade_bench [--mb N] [--rounds N] [--dir DIR] [--keep] [--restore-options]
//
// Each database (N megabytes, default 320) is made once with isql-fb; each round copies it,
// runs the wizard's steps on one copy and the two gbak calls on the other, in alternating
// order so that neither side always meets a warm cache or the other programs' load.
// --restore-options instead times the service restore of one backup of the clean shape with
// each option that could only change its speed, against the restore as the wizard asks for it.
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

// Rows of the big table in a database of about `mb` megabytes (some 260 bytes a row with
// its index).
long RowsFor(int mb) { return static_cast<long>(mb) * 1024L * 1024L / 250L; }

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
    const long rows = RowsFor(mb);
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

// Every row of the big table changed once, in batches by key (a range read by the key's
// index touches only its own rows, so nothing collects the versions the earlier batches left).
void ChangeEveryRow(const std::string& db, long rows) {
    const long batch = 200000;
    for (long start = 0; start < rows; start += batch)
        Isql("UPDATE DOKUMENTY SET KWOTA = KWOTA + 1, OPIS = 'zmieniono ' || OPIS WHERE ID >= " +
                 std::to_string(start) + " AND ID < " + std::to_string(start + batch) + ";\nCOMMIT;\n",
             db);
}

// Old record versions in the database, as fbstat counts them (reading them collects none).
long long OldVersions(const std::string& db) {
    const std::string out = Run("fbstat -r -user SYSDBA -password " + Password() + " 127.0.0.1:" + db);
    long long versions = 0;
    const std::string mark = "total versions: ";
    for (auto pos = out.find(mark); pos != std::string::npos; pos = out.find(mark, pos))
        versions += std::atoll(out.c_str() + (pos += mark.size()));
    return versions;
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

std::string Auth() { return " -user SYSDBA -password " + Password(); }

// The tools with their default options: what an administrator would type.
double GbakSeconds(const std::string& db) {
    const std::string fbk = db + ".fbk";
    const std::string restored = db + ".restored";
    const auto t0 = Clock::now();
    Run("gbak -b -se 127.0.0.1:service_mgr " + db + " " + fbk + Auth());
    Run("gbak -c -se 127.0.0.1:service_mgr " + fbk + " " + restored + Auth());
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Copy(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to);
    ::chmod(to.c_str(), 0666);
    Run("chown firebird:firebird " + to);
}

void Clean(const std::string& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind("source-", 0) != 0) std::filesystem::remove(e.path());
}

struct Shape {
    const char* name;
    std::string source;
    std::vector<double> ratios, wizard, gbak, cpu;
};

// The restore of one backup as the wizard asks for it (verbose, page size 4096) against the
// same with one more option, alternating, each into a new file.
void CompareRestoreOptions(const std::string& dir, const std::string& source, int rounds) {
    const std::string fbk = dir + "/source-clean.fbk";
    if (!std::filesystem::exists(fbk))
        Run("gbak -b -g -se 127.0.0.1:service_mgr " + source + " " + fbk + Auth());
    struct Variant {
        const char* name;
        std::string options;
        std::vector<double> ratios;
    };
    // The wizard's restore: create, verbose, page size 4096.
    const std::string wizards = "-c -v -p 4096";
    std::vector<Variant> variants = {
        {"page buffers 20000 (80 MB)", wizards + " -bu 20000", {}},
        {"page buffers 100000 (400 MB)", wizards + " -bu 100000", {}},
        {"one table at a time", wizards + " -o", {}},
        {"no verbose output", "-c -p 4096", {}},
    };
    auto restore = [&](const std::string& options) {
        const std::string target = dir + "/r.fdb";
        std::filesystem::remove(target);
        const auto t0 = Clock::now();
        Run("gbak " + options + " -se 127.0.0.1:service_mgr " + fbk + " " + target + Auth() +
            " > /dev/null");
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        std::filesystem::remove(target);
        return s;
    };
    for (int r = 0; r < rounds; ++r)
        for (auto& v : variants) {
            double plain = 0, with = 0;
            if (r % 2 == 0) {
                plain = restore(wizards);
                with = restore(v.options);
            } else {
                with = restore(v.options);
                plain = restore(wizards);
            }
            v.ratios.push_back(with / plain);
            std::printf("round %d: %-30s %.2f s, as the wizard asks %.2f s, ratio %.3f\n", r + 1,
                        v.name, with, plain, with / plain);
            std::fflush(stdout);
        }
    for (const auto& v : variants)
        std::printf("restore with %-30s median ratio %.3f against the wizard's restore\n", v.name,
                    Median(v.ratios));
}

}  // namespace

int main(int argc, char** argv) {
    int mb = 320, rounds = 3;
    std::string dir = "/var/tmp/kalto-tests/bench-upgrade";
    bool keep = false, restoreOptions = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--mb" && i + 1 < argc) mb = std::atoi(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--keep") keep = true;
        else if (a == "--restore-options") restoreOptions = true;
        else {
            std::cerr << "usage: upgrade_bench [--mb N] [--rounds N] [--dir DIR] [--keep] "
                         "[--restore-options]\n";
            return 2;
        }
    }
    try {
        std::filesystem::create_directories(dir);
        ::chmod(dir.c_str(), 01777);
        Shape shapes[] = {{"clean", dir + "/source-clean.fdb", {}, {}, {}, {}},
                          {"versions", dir + "/source-versions.fdb", {}, {}, {}, {}}};
        if (!std::filesystem::exists(shapes[0].source)) {
            std::cout << "making a database of about " << mb << " MB ..." << std::endl;
            MakeDatabase(shapes[0].source, mb);
        }
        if (!restoreOptions && !std::filesystem::exists(shapes[1].source)) {
            std::cout << "changing every row of a copy of it once ..." << std::endl;
            const std::string making = dir + "/making-versions.fdb";
            std::filesystem::remove(making);
            Copy(shapes[0].source, making);
            ChangeEveryRow(making, RowsFor(mb));
            std::filesystem::rename(making, shapes[1].source);
        }
        for (const Shape& shape : shapes) {
            if (!std::filesystem::exists(shape.source)) continue;
            std::cout << shape.name << ": " << shape.source << ", "
                      << std::filesystem::file_size(shape.source) / (1024 * 1024) << " MB, "
                      << OldVersions(shape.source) << " old record versions" << std::endl;
        }
        if (restoreOptions) {
            CompareRestoreOptions(dir, shapes[0].source, rounds);
        } else {
            for (int r = 0; r < rounds; ++r)
                for (std::size_t k = 0; k < std::size(shapes); ++k) {
                    Shape& shape = shapes[k];
                    Clean(dir);
                    Copy(shape.source, dir + "/w.fdb");
                    Copy(shape.source, dir + "/g.fdb");
                    double w = 0, g = 0;
                    if ((r + k) % 2 == 0) {
                        w = WizardSeconds(dir + "/w.fdb");
                        g = GbakSeconds(dir + "/g.fdb");
                    } else {
                        g = GbakSeconds(dir + "/g.fdb");
                        w = WizardSeconds(dir + "/w.fdb");
                    }
                    shape.wizard.push_back(w);
                    shape.gbak.push_back(g);
                    shape.cpu.push_back(g_wizardCpu);
                    shape.ratios.push_back(w / g);
                    std::printf("round %d, %s: wizard steps 9-12 %.2f s (its own processor time "
                                "%.3f s), gbak -b + gbak -c %.2f s, ratio %.3f\n",
                                r + 1, shape.name, w, g_wizardCpu, g, w / g);
                    std::fflush(stdout);
                }
            for (const Shape& shape : shapes)
                std::printf("%-8s median ratio %.3f (wizard %.2f s, gbak %.2f s; medians of %d "
                            "rounds), wizard's own processor time %.3f s\n",
                            shape.name, Median(shape.ratios), Median(shape.wizard),
                            Median(shape.gbak), rounds, Median(shape.cpu));
        }
        Clean(dir);
        if (!keep)
            for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e.path());
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
