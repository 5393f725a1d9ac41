// Speed of the procedure and trigger extraction against the server's own extractor
// (isql-fb -x) on the same database in the same run.
//
//   extract_bench generate <out.sql> [procedures] [tables] [triggers per table]
//       writes the schema of a generated database (WIN1250 text) for isql
//   extract_bench run <host:path> [rounds]
//       times isql -x and both extractions, alternating, and prints medians and the ratio
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "client/IBDatabase.h"
#include "client/IBIntf.h"
#include "extract/IBExtract.h"

using namespace kalto;
using Clock = std::chrono::steady_clock;

namespace {

std::string Password() {
    const char* p = std::getenv("KALTO_SYSDBA_PASSWORD");
    return p != nullptr && *p != '\0' ? p : "masterkey";
}

int Generate(const std::string& out, int procedures, int tables, int triggersPerTable) {
    // Writes a script for isql that creates the tables first and commits them, so the procedures
    // and triggers that follow can refer to them; the file is opened in binary so the WIN1250
    // bytes in the bodies go out unchanged.
    std::ofstream f(out, std::ios::binary);
    f << "SET SQL DIALECT 3;\n";
    for (int t = 0; t < tables; ++t)
        f << "CREATE TABLE T" << t
          << " (ID INTEGER NOT NULL, NAZWA VARCHAR(60) COLLATE PXW_PLK, KWOTA NUMERIC(15, 2), "
             "OPIS VARCHAR(200));\n";
    // With AUTODDL off, the procedures and triggers are committed together by the final COMMIT;
    // the ^ terminator lets the semicolons inside each body stay part of that body.
    f << "COMMIT;\nSET AUTODDL OFF;\nSET TERM ^ ;\n";
    for (int p = 0; p < procedures; ++p) {
        // Six parameters: four WIN1250 texts (two in the Polish collation), an integer and a
        // numeric; two outputs.
        f << "CREATE PROCEDURE PROC_" << p << " (\n"
          << "  KOD VARCHAR(20) CHARACTER SET WIN1250,\n"
          << "  NAZWA VARCHAR(60) CHARACTER SET WIN1250 COLLATE PXW_PLK,\n"
          << "  MIASTO VARCHAR(40) COLLATE PXW_PLK,\n"
          << "  UWAGI CHAR(10),\n"
          << "  ILOSC INTEGER,\n"
          << "  CENA NUMERIC(15, 2))\n"
          << "RETURNS (WYNIK VARCHAR(100) CHARACTER SET WIN1250, SUMA NUMERIC(18, 2))\n"
          << "AS\nDECLARE VARIABLE I INTEGER;\nBEGIN\n"
          << "  /* Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1 " << p << " */\n"
          << "  I = COALESCE(:ILOSC, 0);\n"
          << "  WYNIK = COALESCE(:KOD, '') || ' ' || COALESCE(:NAZWA, '') || ' ' || COALESCE(:MIASTO, '');\n"
          << "  SUMA = I * COALESCE(:CENA, 0);\n"
          << "  SUSPEND;\nEND^\n";
    }
    // Counts every trigger written, so it ends at tables * triggersPerTable (1000 with the
    // defaults).
    int made = 0;
    for (int t = 0; t < tables; ++t) {
        for (int k = 0; k < triggersPerTable; ++k, ++made) {
            static const char* kinds[] = {"BEFORE INSERT", "AFTER INSERT",  "BEFORE UPDATE",
                                          "AFTER UPDATE",  "BEFORE DELETE", "AFTER DELETE",
                                          "BEFORE INSERT OR UPDATE"};
            // The kinds repeat every seven triggers: k = 9 takes index 2, "BEFORE UPDATE".
            const char* kind = kinds[k % 7];
            // True only for BEFORE INSERT, BEFORE UPDATE and BEFORE INSERT OR UPDATE. Only these
            // bodies assign NEW.OPIS; every other kind gets a body that never touches NEW.
            const bool setsNew = std::string(kind).rfind("BEFORE", 0) == 0 &&
                                 std::string(kind).find("DELETE") == std::string::npos;
            // Every fifth trigger of a table is INACTIVE and positions cycle 0, 1, 2. For example,
            // k = 4 gives an INACTIVE BEFORE DELETE at POSITION 1.
            f << "CREATE TRIGGER TRG_" << t << "_" << k << " FOR T" << t << " "
              << (k % 5 == 4 ? "INACTIVE " : "ACTIVE ") << kind << " POSITION " << (k % 3)
              << "\nAS\nBEGIN\n"
              << (setsNew ? "  NEW.OPIS = '\xA3\xF3" "d\x9F ' || COALESCE(NEW.NAZWA, '');\n"
                          : "  IF (CURRENT_USER = '') THEN EXIT;\n")
              << "END^\n";
        }
    }
    f << "SET TERM ; ^\nCOMMIT;\n";
    std::cerr << "generated " << procedures << " procedures and " << made << " triggers\n";
    return 0;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // With an even count this takes the upper of the two middle values: for four timings it takes
    // index 2. An empty list gives 0.
    return v.empty() ? 0 : v[v.size() / 2];
}

// Only the size of isql's output is kept; reading the whole pipe lets isql run to its end, and a
// non-zero exit status from pclose throws.
std::size_t IsqlExtract(const std::string& database) {
    const std::string cmd = "isql-fb -x -ch WIN1250 -user SYSDBA -password '" + Password() +
                            "' '" + database + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) throw std::runtime_error("cannot run isql-fb");
    char buf[65536];
    std::size_t n, total = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) total += n;
    if (::pclose(p) != 0) throw std::runtime_error("isql-fb -x failed");
    return total;
}

struct OurResult {
    double attach = 0, procedures = 0, triggers = 0;
    std::string text;
};

// Splits the time into three parts. attach covers connecting plus building the extractor, and also
// closing. procedures and triggers cover one ExtractScript call each.
OurResult OurExtract(const std::string& database) {
    OurResult r;
    const auto t0 = Clock::now();
    TIBDatabase db;
    TIBTransaction t;
    db.SetDefaultTransaction(&t);
    db.SetDatabaseName(database);
    db.SetParams({"user_name=SYSDBA", "password=" + Password(), "lc_ctype=WIN1250"});
    db.SetLoginPrompt(false);
    db.Open();
    TIBExtract x(&db);
    const auto t1 = Clock::now();
    x.ExtractScript(skProcedure);
    // ScriptText is read after each ExtractScript, and the trigger script is appended to the
    // procedure script, so text holds both.
    r.text = x.ScriptText();
    const auto t2 = Clock::now();
    x.ExtractScript(skTrigger);
    r.text += x.ScriptText();
    const auto t3 = Clock::now();
    db.Close();
    const auto t4 = Clock::now();
    r.attach = Seconds(t0, t1) + Seconds(t3, t4);
    r.procedures = Seconds(t1, t2);
    r.triggers = Seconds(t2, t3);
    return r;
}

// Each round runs isql first and then this extractor, on the same database. The first round's
// script is the reference, and any later round that differs ends the run with status 1 before any
// medians are printed.
int Run(const std::string& database, int rounds) {
    EnsureClientLoaded();
    std::vector<double> isql, procs, trigs, whole;
    std::string first;
    std::size_t isqlBytes = 0;
    for (int i = 0; i < rounds; ++i) {
        auto a = Clock::now();
        // Overwritten every round, so the printed byte count is the last round's.
        isqlBytes = IsqlExtract(database);
        auto b = Clock::now();
        isql.push_back(Seconds(a, b));
        OurResult r = OurExtract(database);
        procs.push_back(r.procedures);
        trigs.push_back(r.triggers);
        // Includes attach and detach, which the separate procedure and trigger medians leave out.
        whole.push_back(r.attach + r.procedures + r.triggers);
        if (i == 0) first = r.text;
        else if (r.text != first) {
            std::cerr << "extraction output differs between rounds\n";
            return 1;
        }
    }
    const double mi = Median(isql), mp = Median(procs), mt = Median(trigs), mw = Median(whole);
    std::printf("rounds: %d (medians)\n", rounds);
    std::printf("isql-fb -x (process, attach, whole database): %8.3f s  (%zu bytes)\n", mi, isqlBytes);
    std::printf("ExtractScript skProcedure:                    %8.3f s\n", mp);
    std::printf("ExtractScript skTrigger:                      %8.3f s\n", mt);
    std::printf("both extractions:                             %8.3f s  (%zu bytes)\n", mp + mt,
                first.size());
    std::printf("both with attach and detach:                  %8.3f s\n", mw);
    // A value below 1 means the two extractions together took less than isql -x over the whole
    // database.
    std::printf("ratio both extractions / isql -x:             %8.3f\n", (mp + mt) / mi);
    std::printf("ratio with attach / isql -x:                  %8.3f\n", mw / mi);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        // The defaults are 1000 procedures, 100 tables and 10 triggers per table. A non-numeric
        // count reads as 0 through atoi.
        if (mode == "generate" && argc > 2)
            return Generate(argv[2], argc > 3 ? std::atoi(argv[3]) : 1000,
                            argc > 4 ? std::atoi(argv[4]) : 100, argc > 5 ? std::atoi(argv[5]) : 10);
        // Five rounds by default; any other first argument, or a missing path, falls through to
        // the usage text and exit code 2.
        if (mode == "run" && argc > 2) return Run(argv[2], argc > 3 ? std::atoi(argv[3]) : 5);
        std::cerr << "usage: extract_bench generate <out.sql> [procedures] [tables] [triggers per table]\n"
                     "       extract_bench run <host:path> [rounds]\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "extract_bench: " << e.what() << "\n";
        return 1;
    }
}
