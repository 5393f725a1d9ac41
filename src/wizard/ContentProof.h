// The proof that a restored database holds what the original held, made before the
// restored file takes the database's name: every table's records as the backup wrote and
// the restore read them, every generator's value, and the number of each kind of object.
// Kept to a few cheap questions: it runs while the database is out of use.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ServiceVerdict.h"

namespace kalto {

class TIBDatabase;

// What the proof reads from one database.
struct TContentSnapshot {
    std::vector<int64_t> Objects;  // one count for each of ObjectKindNames(), in that order
    // Every user generator (name as the server gives it) with its value as text.
    std::vector<std::pair<std::string, std::string>> Generators;
};

// The kinds of object the proof counts, as its table names them.
const std::vector<std::string>& ObjectKindNames();

// The active indexes the snapshot counted (what a restore builds); 0 when it has none.
int64_t ActiveIndexesOf(const TContentSnapshot& snapshot);

// Reads the counts and the generators of an attached database (its own read-only
// transaction). Raises what the server raises.
TContentSnapshot ReadContentSnapshot(TIBDatabase& db);

// The records of every user table of an attached database (views and external tables left
// out), counted by the server, in the order of their names; names as the server gives them.
// Read alone on the database, before the backup, so that its progress knows what to expect.
// `stop` is asked between tables; when it answers true the counting ends early with what it has.
std::vector<TTableRecords> ReadTableRecords(TIBDatabase& db, const std::function<bool()>& stop = {});

struct TProofRow {
    std::string Kind;
    std::string Original;
    std::string Restored;
    bool Same = true;
};

struct TContentProof {
    std::vector<TProofRow> Rows;
    std::vector<std::string> Differences;  // in the order found, each naming what differs
    bool Ok() const { return Differences.empty(); }
};

// Compares both sides. `written` and `restored` are the record counts of the backup's and
// the restore's output; a table the restore does not report counts 0 there (the restore
// names no table without data), so only a table with records can be missing.
TContentProof ProveContent(const TContentSnapshot& original, const TContentSnapshot& restoredDb,
                           const std::vector<TTableRecords>& written,
                           const std::vector<TTableRecords>& restored);

// The proof as the log shows it: a heading, then one row per kind in aligned columns
// (kind, original, restored), rows that differ marked, then every difference.
std::vector<std::string> ProofTableLines(const TContentProof& proof);

// "Odtworzona baza różni się od oryginału: ..." with the first `shown` differences.
std::string DifferencesText(const TContentProof& proof, std::size_t shown = 3);

}  // namespace kalto
