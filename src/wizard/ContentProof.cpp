/*
 * Counts user objects, generator values and the records of each table in a database through
 * read-only transactions, then compares an original database with its restored copy.
 * ReadContentSnapshot asks every kind's count as one subselect of a single statement, then lists
 * the user generators and reads their values in batches. ReadTableRecords counts each table with
 * its own statement and can stop between tables. ProveContent turns two snapshots and two record
 * lists into rows and difference texts, which ProofTableLines aligns for the log and
 * DifferencesText shortens for a message. The order of kObjectKinds fixes the order of the counts,
 * the names and the rows.
 */
#include "ContentProof.h"

#include <algorithm>
#include <map>

#include "StepSession.h"

namespace kalto {

namespace {

struct TObjectKind {
    const char* name;
    const char* count;  // a query that answers one number
};

// This kind is a named constant as well as an element of kObjectKinds, so ActiveIndexesOf can find
// its position in the name list by its name.
constexpr TObjectKind kActiveIndexes = {
    "Indeksy aktywne",
    "select count(*) from rdb$indices "
    "where coalesce(rdb$system_flag, 0) = 0 and coalesce(rdb$index_inactive, 0) = 0"};

// User objects only: system objects differ between server versions, and the restore of
// an older structure on a newer server brings the newer ones. Procedures, exceptions and
// roles are told apart without RDB$SYSTEM_FLAG, which not every older structure has on them.
const TObjectKind kObjectKinds[] = {
    {"Tabele",
     "select count(*) from rdb$relations "
     "where rdb$view_blr is null and coalesce(rdb$system_flag, 0) = 0"},
    {"Widoki",
     "select count(*) from rdb$relations "
     "where rdb$view_blr is not null and coalesce(rdb$system_flag, 0) = 0"},
    {"Procedury", "select count(*) from rdb$procedures"},
    {"Wyzwalacze", "select count(*) from rdb$triggers where coalesce(rdb$system_flag, 0) = 0"},
    kActiveIndexes,
    {"Indeksy nieaktywne",
     "select count(*) from rdb$indices "
     "where coalesce(rdb$system_flag, 0) = 0 and coalesce(rdb$index_inactive, 0) <> 0"},
    // Named domains; those the server makes for each column (RDB$n) go with their tables.
    {"Domeny",
     "select count(*) from rdb$fields "
     "where coalesce(rdb$system_flag, 0) = 0 and rdb$field_name not starting with 'RDB$'"},
    {"Wyjątki", "select count(*) from rdb$exceptions"},
    {"Generatory", "select count(*) from rdb$generators where coalesce(rdb$system_flag, 0) = 0"},
    {"Funkcje", "select count(*) from rdb$functions where coalesce(rdb$system_flag, 0) = 0"},
    {"Role", "select count(*) from rdb$roles where rdb$role_name not starting with 'RDB$'"},
    // Privileges on the user's tables, views, procedures and roles; a 3.0 server also
    // grants the use of its character sets and collations, which no older one has.
    {"Uprawnienia",
     "select count(*) from rdb$user_privileges p where "
     "exists (select 1 from rdb$relations r where r.rdb$relation_name = p.rdb$relation_name "
     "and coalesce(r.rdb$system_flag, 0) = 0) or "
     "exists (select 1 from rdb$procedures r where r.rdb$procedure_name = p.rdb$relation_name) or "
     "exists (select 1 from rdb$roles r where r.rdb$role_name = p.rdb$relation_name "
     "and r.rdb$role_name not starting with 'RDB$')"},
};

// Generators asked for in one statement at most; keeps the statement well inside the
// server's limits.
constexpr std::size_t kGeneratorsPerStatement = 100;

// Drops trailing spaces and control characters. Names read from fixed-width columns come padded,
// and trimmed names compare across both databases and print without the padding.
std::string TrimRight(std::string s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
    return s;
}

// A generator's or a table's name as a statement writes it. Dialect 1 has no quoted names (and its
// names never need one); in dialect 3 the name is quoted, so any name is taken exactly.
std::string NameInStatement(const std::string& name, int dialect) {
    // In dialect 1 the name goes into the statement unchanged.
    if (dialect < 3) return name;
    std::string quoted = "\"";
    // A double quote inside the name is doubled, so a"b becomes "a""b".
    for (char ch : name) {
        if (ch == '"') quoted += '"';
        quoted += ch;
    }
    return quoted + "\"";
}

// Width of UTF-8 text in characters.
std::size_t Chars(const std::string& utf8) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). "Oryginał" has 9 bytes
    // but counts 8.
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
}

std::string PadRight(const std::string& text, std::size_t width) {
    const std::size_t n = Chars(text);
    // Never cuts text: text as wide as the column or wider comes back unchanged and pushes that
    // row's later columns to the right.
    return n >= width ? text : text + std::string(width - n, ' ');
}

std::string PadLeft(const std::string& text, std::size_t width) {
    const std::size_t n = Chars(text);
    return n >= width ? text : std::string(width - n, ' ') + text;
}

// "Indeksy aktywne" as it reads inside a sentence (every kind begins with an ASCII letter).
std::string FirstLower(std::string kind) {
    // Only an ASCII capital is lowered, which suffices because every kind name begins with one:
    // "Wyjątki" becomes "wyjątki".
    if (!kind.empty() && kind[0] >= 'A' && kind[0] <= 'Z') kind[0] = static_cast<char>(kind[0] - 'A' + 'a');
    return kind;
}

int64_t Total(const std::vector<TTableRecords>& tables) {
    int64_t sum = 0;
    for (const auto& t : tables) sum += t.Records;
    return sum;
}

}  // namespace

int64_t ActiveIndexesOf(const TContentSnapshot& snapshot) {
    const auto& kinds = ObjectKindNames();
    const auto at = std::find(kinds.begin(), kinds.end(), kActiveIndexes.name);
    const auto i = static_cast<std::size_t>(at - kinds.begin());
    // A name that is not found leaves i equal to the number of kinds, and a snapshot with fewer
    // counts leaves i out of range; both answer 0 rather than read past the vector.
    return i < snapshot.Objects.size() ? snapshot.Objects[i] : 0;
}

const std::vector<std::string>& ObjectKindNames() {
    // Built on the first call from kObjectKinds, in their order. A function-local static is
    // initialised once, even with calls from several threads.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const auto& k : kObjectKinds) v.emplace_back(k.name);
        return v;
    }();
    return names;
}

TContentSnapshot ReadContentSnapshot(TIBDatabase& db) {
    return steps::InReadTransaction(db, [&db](TIBTransaction& tr) {
        TContentSnapshot snapshot;
        // Becomes "select (count1), (count2), … from rdb$database". That table has one row, so the
        // answer is one row with one column per kind, and column i is kind i.
        std::string sql = "select ";
        for (std::size_t i = 0; i < std::size(kObjectKinds); ++i)
            sql += std::string(i == 0 ? "" : ", ") + "(" + kObjectKinds[i].count + ")";
        sql += " from rdb$database";
        TIBSQL q;
        steps::Select(q, db, tr, sql.c_str());
        for (std::size_t i = 0; i < std::size(kObjectKinds); ++i)
            snapshot.Objects.push_back(q.Column(static_cast<int>(i)).AsInt64());
        q.Close();

        steps::Select(q, db, tr,
                      "select rdb$generator_name from rdb$generators "
                      "where coalesce(rdb$system_flag, 0) = 0 order by 1");
        // Each generator starts with an empty value, which the batches below fill in.
        for (; !q.Eof(); q.Next()) snapshot.Generators.emplace_back(TrimRight(q.Column(0).AsText()), "");
        q.Close();

        // gen_id(g, 0) reads a generator without changing it. In dialect 1 the server
        // answers in 32 bits; both sides are read alike, so they still compare.
        auto& gens = snapshot.Generators;
        // A list of 250 generators is read by statements of 100, 100 and 50. Within a batch,
        // generator i is column i - from. An empty list sends no statement.
        for (std::size_t from = 0; from < gens.size(); from += kGeneratorsPerStatement) {
            const std::size_t to = std::min(gens.size(), from + kGeneratorsPerStatement);
            std::string values = "select ";
            for (std::size_t i = from; i < to; ++i)
                values += std::string(i == from ? "" : ", ") + "gen_id(" +
                          NameInStatement(gens[i].first, db.SQLDialect()) + ", 0)";
            values += " from rdb$database";
            steps::Select(q, db, tr, values.c_str());
            for (std::size_t i = from; i < to; ++i)
                gens[i].second = q.Column(static_cast<int>(i - from)).AsText();
            q.Close();
        }
        return snapshot;
    });
}

std::vector<TTableRecords> ReadTableRecords(TIBDatabase& db, const std::function<bool()>& stop) {
    return steps::InReadTransaction(db, [&db, &stop](TIBTransaction& tr) {
        std::vector<TTableRecords> tables;
        TIBSQL q;
        steps::Select(q, db, tr,
                      "select rdb$relation_name from rdb$relations where rdb$view_blr is null "
                      "and rdb$external_file is null and coalesce(rdb$system_flag, 0) = 0 order by 1");
        for (; !q.Eof(); q.Next()) tables.push_back({TrimRight(q.Column(0).AsText()), 0});
        q.Close();
        // Tables left uncounted after a stop keep 0 records.
        for (TTableRecords& t : tables) {
            // A large database takes long to count; a stop need not wait for all of it.
            if (stop && stop()) break;
            const std::string sql = "select count(*) from " + NameInStatement(t.Table, db.SQLDialect());
            steps::Select(q, db, tr, sql.c_str());
            t.Records = q.Column(0).AsInt64();
            q.Close();
        }
        return tables;
    });
}

TContentProof ProveContent(const TContentSnapshot& original, const TContentSnapshot& restoredDb,
                           const std::vector<TTableRecords>& written,
                           const std::vector<TTableRecords>& restored) {
    TContentProof proof;
    const auto& kinds = ObjectKindNames();
    // A count missing from either snapshot is taken as 0, so a short snapshot still compares
    // without reading past its end.
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const int64_t a = i < original.Objects.size() ? original.Objects[i] : 0;
        const int64_t b = i < restoredDb.Objects.size() ? restoredDb.Objects[i] : 0;
        proof.Rows.push_back({kinds[i], std::to_string(a), std::to_string(b), a == b});
        if (a != b)
            proof.Differences.push_back(FirstLower(kinds[i]) + ": " + std::to_string(a) +
                                        " w oryginale, " + std::to_string(b) +
                                        " w odtworzonej bazie");
    }

    // Records: every table of the backup against the restore, then what only the restore has.
    std::map<std::string, int64_t> restoredByTable;
    // When a table name repeats, its last count is the one used.
    for (const auto& t : restored) restoredByTable[t.Table] = t.Records;
    bool recordsSame = true;
    std::map<std::string, bool> inBackup;
    for (const auto& t : written) {
        inBackup[t.Table] = true;
        const auto found = restoredByTable.find(t.Table);
        const std::string table = "tabela " + DisplayText(t.Table) + ": ";
        if (found == restoredByTable.end()) {
            // A table missing from the restore is a difference only when the backup wrote records
            // for it.
            if (t.Records == 0) continue;
            proof.Differences.push_back(table + std::to_string(t.Records) +
                                        " rekordów w kopii, brak w odtworzonej bazie");
        } else if (found->second != t.Records) {
            proof.Differences.push_back(table + std::to_string(t.Records) + " rekordów w kopii, " +
                                        std::to_string(found->second) + " odtworzonych");
        } else {
            // Equal counts skip the line below, so only a differing table clears recordsSame.
            continue;
        }
        recordsSame = false;
    }
    // A table the backup never listed is reported whatever its record count, even 0.
    for (const auto& t : restored) {
        if (inBackup.count(t.Table) != 0) continue;
        proof.Differences.push_back("tabela " + DisplayText(t.Table) + ": brak w kopii, odtworzono " +
                                    std::to_string(t.Records) + " rekordów");
        recordsSame = false;
    }
    // This row's mark comes from the per-table comparison, not from the totals. Tables a: 5, b: 0
    // against a: 0, b: 5 show equal totals of 5 yet are marked as differing.
    proof.Rows.push_back({"Rekordy (wszystkie tabele)", std::to_string(Total(written)),
                          std::to_string(Total(restored)), recordsSame});

    // Generators by name: each value must have come back.
    std::map<std::string, std::string> restoredValues(restoredDb.Generators.begin(),
                                                      restoredDb.Generators.end());
    std::size_t sameValues = 0;
    // A generator counts as matching only when the restored database has the same name with the
    // same value text.
    for (const auto& [name, value] : original.Generators) {
        const std::string generator = "generator " + DisplayText(name) + ": ";
        const auto found = restoredValues.find(name);
        if (found == restoredValues.end())
            proof.Differences.push_back(generator + "brak w odtworzonej bazie");
        else if (found->second != value)
            proof.Differences.push_back(generator + value + " w oryginale, " + found->second +
                                        " w odtworzonej bazie");
        else
            ++sameValues;
    }
    // A second pass finds generators that only the restored database has.
    std::map<std::string, std::string> originalValues(original.Generators.begin(),
                                                      original.Generators.end());
    for (const auto& [name, value] : restoredDb.Generators)
        if (originalValues.count(name) == 0)
            proof.Differences.push_back("generator " + DisplayText(name) + ": brak w oryginale");
    // The restored column shows how many values matched. The row is the same only when all of them
    // matched and both sides have the same number of generators: 3 original generators that all
    // match, against 4 restored ones, read "3 zgodnych" yet are marked as differing.
    proof.Rows.push_back({"Wartości generatorów", std::to_string(original.Generators.size()),
                          std::to_string(sameValues) + " zgodnych",
                          sameValues == original.Generators.size() &&
                              restoredDb.Generators.size() == original.Generators.size()});
    return proof;
}

std::vector<std::string> ProofTableLines(const TContentProof& proof) {
    // Each column starts as wide as its heading and widens to its widest row.
    const std::string kindHead = "Rodzaj", originalHead = "Oryginał", restoredHead = "Odtworzona";
    std::size_t kindWidth = Chars(kindHead), originalWidth = Chars(originalHead),
                restoredWidth = Chars(restoredHead);
    for (const auto& row : proof.Rows) {
        kindWidth = std::max(kindWidth, Chars(row.Kind));
        originalWidth = std::max(originalWidth, Chars(row.Original));
        restoredWidth = std::max(restoredWidth, Chars(row.Restored));
    }
    // Columns are two spaces apart; the kind is aligned left, the two counts right.
    auto line = [&](const std::string& kind, const std::string& a, const std::string& b) {
        return "  " + PadRight(kind, kindWidth) + "  " + PadLeft(a, originalWidth) + "  " +
               PadLeft(b, restoredWidth);
    };
    std::vector<std::string> lines{"Porównanie odtworzonej bazy z oryginałem:",
                                   line(kindHead, originalHead, restoredHead)};
    for (const auto& row : proof.Rows)
        lines.push_back(line(row.Kind, row.Original, row.Restored) + (row.Same ? "" : "  <- różnica"));
    for (const auto& difference : proof.Differences) lines.push_back("  Różnica: " + difference);
    return lines;
}

// With five differences and shown = 3, the text joins the first three with "; " and adds "; razem
// różnic: 5 (wszystkie w dzienniku)". With none, it is the heading followed by ".".
std::string DifferencesText(const TContentProof& proof, std::size_t shown) {
    std::string text = "Odtworzona baza różni się od oryginału: ";
    for (std::size_t i = 0; i < proof.Differences.size() && i < shown; ++i)
        text += (i == 0 ? "" : "; ") + proof.Differences[i];
    if (proof.Differences.size() > shown)
        text += "; razem różnic: " + std::to_string(proof.Differences.size()) + " (wszystkie w dzienniku)";
    return text + ".";
}

}  // namespace kalto
