// TIBExtract reads the system tables of an attached database and writes the DDL script of its
// stored procedures and triggers as a list of items for a script runner that understands
// SET TERM (Firebird's isql is one).
//
// Only skProcedure and skTrigger write anything. The other kinds are accepted and write
// nothing: ExtractScript with them leaves ScriptLines empty (it still starts and commits the
// transaction when it was not active).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ExtractText.h"
#include "IBDatabase.h"
#include "IBDatabaseInfo.h"

namespace kalto {

class TIBSQL;

enum TScriptObjectKind : int {
    skDatabase = 0,
    skDomain,
    skTable,
    skView,
    skProcedure,
    skFunction,
    skGenerator,
    skException,
    skBlobFilter,
    skRole,
    skTrigger,
    skForeignKey,
    skIndex,
    skCheck,
    skData,
};

// A set of the flags below.
using TScriptOptions = uint32_t;
constexpr TScriptOptions soAlterOnly = 1u << 0;
constexpr TScriptOptions soTableScope = 1u << 1;
constexpr TScriptOptions soTableDomains = 1u << 2;
constexpr TScriptOptions soIndexes = 1u << 3;
constexpr TScriptOptions soForeignKeys = 1u << 4;
constexpr TScriptOptions soChecks = 1u << 5;
constexpr TScriptOptions soTriggers = 1u << 6;
constexpr TScriptOptions soGrants = 1u << 7;
constexpr TScriptOptions soData = 1u << 8;

class TIBExtract {
public:
    TIBExtract();
    // The owner becomes Database (and its default transaction Transaction).
    explicit TIBExtract(TIBDatabase* owner);
    // The owner becomes Transaction (and its default database Database).
    explicit TIBExtract(TIBTransaction* owner);
    ~TIBExtract();
    TIBExtract(const TIBExtract&) = delete;
    TIBExtract& operator=(const TIBExtract&) = delete;

    // Not owned; cleared when the database or transaction is destroyed.
    TIBDatabase* Database() const { return link_.Database(); }
    void SetDatabase(TIBDatabase* value);
    TIBTransaction* Transaction() const { return link_.Transaction(); }
    void SetTransaction(TIBTransaction* value);

    // Read by nothing: the queries themselves leave system objects out.
    bool ShowSystem = false;

    // The items of the last ExtractScript call.
    TScriptItems ScriptLines;
    // Every item followed by CR LF.
    std::string ScriptText() const { return kalto::ScriptText(ScriptLines); }

    // Replaces ScriptLines by the script of `kind`: with an empty name every object of the
    // kind, otherwise the one named (the table named, with soTableScope). A server error ends
    // the call and passes on; items written before it stay, and a transaction the call
    // started stays active.
    void ExtractScript(int kind, const std::string& objectName = std::string(),
                       TScriptOptions options = 0);

    // " CHARACTER SET name" with " COLLATE name" when the collation is not the character
    // set's default; for a domain only the COLLATE part. Empty for two zero ids.
    std::string CharacterSetClause(int16_t charSetId, int16_t collationId, bool forDomain);

private:
    class TFacts;
    friend class TFacts;

    // The names of a collation and its character set; all empty for a pair the server does
    // not know.
    struct TCollationNames {
        std::string CharacterSet;
        std::string Collation;
        std::string Default;  // the character set's default collation
    };
    TCollationNames LookUpCollation(int16_t charSetId, int16_t collationId);

    std::unique_ptr<TIBSQL> NewStatement();
    int ConnectionDialect() const;
    void EmitProcedures(const std::string& name, bool alterOnly);
    void EmitProcedureHeader(const std::string& name);
    void EmitParameterList(const std::vector<TParameterRow>& rows, const char* opening);
    void LoadAllParameters();
    void EmitTriggers(const std::string& name, bool byTable);
    void EndCall();

    TIBBase link_{this};
    TIBDatabaseInfo info_;

    // Kept for one ExtractScript call only, so that each procedure does not prepare the
    // same statements again and each character set is looked up once.
    std::unique_ptr<TIBSQL> headerQuery_;
    std::unique_ptr<TIBSQL> collationQuery_;
    std::unique_ptr<TIBSQL> charSetQuery_;
    std::map<std::tuple<int16_t, int16_t, bool>, std::string> clauses_;
    std::map<std::pair<int16_t, int16_t>, TCollationNames> collations_;
    bool inCall_ = false;

    // When a call writes every procedure, the parameters of all of them are read in one
    // pass over the parameter table instead of two queries per procedure and pass: the
    // server can only scan that table for a procedure name without its package, which made
    // the per-procedure query cost grow with the size of the whole table. Rows are grouped
    // by procedure name and direction exactly as the per-procedure query selects them.
    bool readAllParameters_ = false;
    bool allParametersLoaded_ = false;
    std::map<std::pair<std::string, int32_t>, std::vector<TParameterRow>> allParameters_;
};

}  // namespace kalto
