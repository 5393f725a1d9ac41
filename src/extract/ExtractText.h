// Text building blocks of the metadata extractor: the constant type tables, name rendering,
// the type text of a procedure parameter, and the items of procedure and trigger scripts.
// Everything here works on plain row values, so the exact script text can be checked without
// a server; TIBExtract reads the rows from the system tables and feeds them in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalto {

// One script item; an item may itself hold CR LF and still counts as one item.
using TScriptItems = std::vector<std::string>;

// Every item followed by CR LF, in order; no items give an empty text.
std::string ScriptText(const TScriptItems& items);

// Appends the lines of `text` as items: CR LF, a lone CR and a lone LF each end one item, LF CR
// ends two, a NUL ends the scan, and a trailing break gives no empty last item.
void SplitIntoItems(std::string_view text, TScriptItems& out);

// Removes characters of code 32 and below at both ends / at the end only.
std::string TrimText(std::string_view text);
std::string TrimRightText(std::string_view text);

struct TSQLType {
    int32_t Code;
    const char* Name;
};

// Searched in this order; the first row whose code matches gives the name.
extern const std::array<TSQLType, 16> TypeNames;
// Index 1 and 2 by the sub-type of an exact numeric; index 0 is unused.
extern const std::array<const char*, 3> ExactNumericNames;
// Index 1 to 8 by the blob sub-type; index 0 is unused.
extern const std::array<const char*, 9> BlobSubtypeNames;
// Index 0 to 6 by RDB$TRIGGER_TYPE.
extern const std::array<const char*, 7> TriggerTypeNames;

// Name of a type code from TypeNames, or nullptr when the table does not hold it.
const char* TypeName(int32_t code);

// Upper case in the Windows-1250 code page, letters with diacritics included.
char UpperWin1250(char c);
std::string UpperWin1250(std::string_view text);

// Dialect 1: trimmed and upper-cased, no quotes. Other dialects: enclosed in double quotes with
// inner double quotes doubled, otherwise unchanged.
std::string QuoteName(int dialect, std::string_view name);

// One row of the parameter query (a parameter joined with its domain). std::nullopt is NULL.
struct TParameterRow {
    std::string Name;  // trimmed text of RDB$PARAMETER_NAME
    int32_t FieldType = 0;
    int32_t SubType = 0;
    int32_t Scale = 0;
    std::optional<int32_t> Precision;
    int32_t FieldLength = 0;
    std::optional<int32_t> CharacterLength;
    std::optional<int32_t> CharacterSetId;
    // The parameter's own collation, or its domain's where it has none.
    std::optional<int32_t> CollationId;
    int32_t SegmentLength = 0;

    // How the parameter was declared, from the parameter's own columns (those a database of
    // an older structure lacks stay empty).
    std::string FieldSource;  // RDB$FIELD_SOURCE: a user domain, or a name the server made
    int32_t Mechanism = 0;    // RDB$PARAMETER_MECHANISM: 1 for TYPE OF
    std::string RelationName;  // RDB$RELATION_NAME and RDB$FIELD_NAME: TYPE OF COLUMN
    std::string ColumnName;
    bool NotNull = false;                       // RDB$NULL_FLAG is 1
    std::optional<std::string> DefaultSource;   // trimmed RDB$DEFAULT_SOURCE ("= 1", "DEFAULT 1")
    std::optional<int32_t> OwnCollationId;      // RDB$COLLATION_ID of the parameter itself
};

// True for a domain the user made, as opposed to one the server made for a column or
// parameter declared with a type of its own (those are named RDB$ and a number).
bool IsUserDomain(const std::string& fieldSource);

// What the type text needs to know about the database beyond the row. Asked only when a row
// makes the answer matter.
class TTypeFacts {
public:
    virtual ~TTypeFacts() = default;
    virtual int OdsMajor() = 0;
    virtual int DatabaseDialect() = 0;
    virtual std::string CharacterSetClause(int16_t charSetId, int16_t collationId,
                                           bool forDomain) = 0;
    // The name of a collation of a character set; empty when the server knows no such pair.
    virtual std::string CollationName(int16_t charSetId, int16_t collationId) = 0;
};

int32_t DeclaredLength(const TParameterRow& row);

// "  NAME TYPE..." without a trailing comma; names rendered in `connectionDialect`. The
// parameter is declared as it was: by its domain ("TYPE OF" where only the domain's type
// counts), by "TYPE OF COLUMN table.column", or by its type with an explicit character set
// (NONE included) and collation; then NOT NULL, its own COLLATE and its default where it has
// them, in the order the server's grammar wants them.
std::string ParameterDeclaration(const TParameterRow& row, int connectionDialect,
                                 TTypeFacts& facts);

// The clause from the looked-up names of a collation (blank-led, possibly empty).
std::string CollationClauseText(const std::string& charSetName, const std::string& collationName,
                                const std::string& defaultCollationName, bool forDomain);
std::string CharacterSetOnlyClauseText(const std::string& charSetName);

// Timing and events of a trigger header. Types 0 to 6 come from TriggerTypeNames; a
// multi-event trigger type is composed from the same entries ("BEFORE INSERT OR UPDATE");
// anything else gives an empty text.
std::string TriggerTypeText(int32_t triggerType);

// Procedure script pieces.
void AppendProcedureScriptOpening(TScriptItems& items);
void AppendProcedureScriptClosing(TScriptItems& items);
std::string ProcedureStubItem(int dialect, const std::string& name);        // CREATE ... 
std::string ProcedureStubEndItem();                                         // BEGIN EXIT; END ^
std::string ProcedureAlterItem(int dialect, const std::string& name);       // \r\nALTER ... 
// The stored source of a procedure body: leading blank lines dropped, the rest line by line.
void AppendProcedureSource(TScriptItems& items, std::string_view trimmedSource);
std::string ProcedureBodyEndItem();  // " ^\r\n"

// One row of the trigger query.
struct TTriggerRow {
    std::string Name;          // trimmed text of RDB$TRIGGER_NAME
    std::string RelationName;  // trimmed text of RDB$RELATION_NAME
    std::optional<int32_t> Inactive;
    int32_t Flags = 0;
    int32_t Type = 0;
    int32_t Sequence = 0;
    std::optional<std::string> Source;  // trimmed text of RDB$TRIGGER_SOURCE
};

void AppendTriggerScriptOpening(TScriptItems& items);
void AppendTriggerScriptClosing(TScriptItems& items);
// Appends the items of one trigger.
void AppendTriggerItems(TScriptItems& items, const TTriggerRow& row, int dialect);

}  // namespace kalto
