/*
 * Renders metadata rows as script text: it maps type codes to names through constant tables,
 * quotes names by dialect, and composes parameter declarations and trigger headers. It also
 * produces the ordered items of procedure and trigger scripts. Items are collected in TScriptItems
 * and joined by ScriptText with CR LF; SplitIntoItems goes the other way, so stored source can be
 * cut into one item per line. ParameterDeclaration builds on ExplicitTypeText, which asks
 * TTypeFacts for database facts only when a row needs them.
 */
#include "ExtractText.h"

namespace kalto {

namespace {

constexpr const char* kCrLf = "\r\n";

// The cast makes bytes 128 and above non-blank, so only NUL, control characters and the space
// count as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Lower to upper case pairs of the Windows-1250 code page above ASCII.
constexpr unsigned char kUpperPairs[][2] = {
    {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9D, 0x8D}, {0x9E, 0x8E}, {0x9F, 0x8F}, {0xB3, 0xA3},
    {0xB9, 0xA5}, {0xBA, 0xAA}, {0xBE, 0xBC}, {0xBF, 0xAF}, {0xE0, 0xC0}, {0xE1, 0xC1},
    {0xE2, 0xC2}, {0xE3, 0xC3}, {0xE4, 0xC4}, {0xE5, 0xC5}, {0xE6, 0xC6}, {0xE7, 0xC7},
    {0xE8, 0xC8}, {0xE9, 0xC9}, {0xEA, 0xCA}, {0xEB, 0xCB}, {0xEC, 0xCC}, {0xED, 0xCD},
    {0xEE, 0xCE}, {0xEF, 0xCF}, {0xF0, 0xD0}, {0xF1, 0xD1}, {0xF2, 0xD2}, {0xF3, 0xD3},
    {0xF4, 0xD4}, {0xF5, 0xD5}, {0xF6, 0xD6}, {0xF8, 0xD8}, {0xF9, 0xD9}, {0xFA, 0xDA},
    {0xFB, 0xDB}, {0xFC, 0xDC}, {0xFD, 0xDD}, {0xFE, 0xDE},
};

// Built at compile time: identity for every byte, then ASCII a to z raised, then each pair of
// kUpperPairs. Bytes not listed stay unchanged.
struct TUpperMap {
    unsigned char Map[256];
    constexpr TUpperMap() : Map() {
        for (int i = 0; i < 256; ++i) Map[i] = static_cast<unsigned char>(i);
        for (int c = 'a'; c <= 'z'; ++c) Map[c] = static_cast<unsigned char>(c - 'a' + 'A');
        for (const auto& p : kUpperPairs) Map[p[0]] = p[1];
    }
};

constexpr TUpperMap kUpper;

}  // namespace

// 16 is written BIGINT, the name the server's DDL accepts for a 64-bit integer, and 23 is the
// server's own boolean: a parameter of either type must come back as a runnable declaration.
const std::array<TSQLType, 16> TypeNames = {{
    {7, "SMALLINT"},
    {8, "INTEGER"},
    {9, "QUAD"},
    {10, "FLOAT"},
    {14, "CHAR"},
    {27, "DOUBLE PRECISION"},
    {37, "VARCHAR"},
    {40, "CSTRING"},
    {45, "BLOB_ID"},
    {261, "BLOB"},
    {13, "TIME"},
    {12, "DATE"},
    {35, "TIMESTAMP"},
    {16, "BIGINT"},
    {17, "BOOLEAN"},
    {23, "BOOLEAN"},
}};

const std::array<const char*, 3> ExactNumericNames = {"", "NUMERIC", "DECIMAL"};

const std::array<const char*, 9> BlobSubtypeNames = {
    "", "TEXT", "BLR", "ACL", "RANGES", "SUMMARY", "FORMAT", "TRANSACTION_DESCRIPTION",
    "EXTERNAL_FILE_DESCRIPTION"};

const std::array<const char*, 7> TriggerTypeNames = {
    "",           "BEFORE INSERT", "AFTER INSERT", "BEFORE UPDATE",
    "AFTER UPDATE", "BEFORE DELETE", "AFTER DELETE"};

std::string ScriptText(const TScriptItems& items) {
    std::size_t size = 0;
    // Two extra bytes per item for the CR LF, so the text is allocated once.
    for (const auto& item : items) size += item.size() + 2;
    std::string text;
    text.reserve(size);
    for (const auto& item : items) {
        text += item;
        text += kCrLf;
    }
    return text;
}

void SplitIntoItems(std::string_view text, TScriptItems& out) {
    std::size_t p = 0;
    const std::size_t n = text.size();
    // A NUL ends the scan even inside the view, so text padded with zeros yields no items for the
    // padding.
    while (p < n && text[p] != '\0') {
        const std::size_t start = p;
        while (p < n && text[p] != '\0' && text[p] != '\r' && text[p] != '\n') ++p;
        out.emplace_back(text.substr(start, p - start));
        // CR is checked before LF, so CR LF ends one item while LF CR ends two.
        if (p < n && text[p] == '\r') ++p;
        if (p < n && text[p] == '\n') ++p;
    }
}

std::string TrimText(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

std::string TrimRightText(std::string_view text) {
    std::size_t e = text.size();
    while (e > 0 && IsBlank(text[e - 1])) --e;
    return std::string(text.substr(0, e));
}

const char* TypeName(int32_t code) {
    for (const auto& t : TypeNames)
        if (t.Code == code) return t.Name;
    return nullptr;
}

char UpperWin1250(char c) {
    return static_cast<char>(kUpper.Map[static_cast<unsigned char>(c)]);
}

std::string UpperWin1250(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = UpperWin1250(c);
    return out;
}

std::string QuoteName(int dialect, std::string_view name) {
    // Dialect 1 trims and upper-cases without quoting. Otherwise "a\"b" becomes "\"a\"\"b\"", and
    // blanks are kept as they are.
    if (dialect == 1) return UpperWin1250(TrimText(name));
    std::string out;
    out.reserve(name.size() + 2);
    out += '"';
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

int32_t DeclaredLength(const TParameterRow& row) {
    // CharacterLength is used when the row has it; FieldLength is used only when it is NULL.
    return row.CharacterLength ? *row.CharacterLength : row.FieldLength;
}

bool IsUserDomain(const std::string& fieldSource) {
    // rfind from position 0 is a prefix test: "RDB$123" and "" are not user domains, and
    // "MY_DOMAIN" is.
    return !fieldSource.empty() && fieldSource.rfind("RDB$", 0) != 0;
}

namespace {

// A text type: its character set belongs to the declaration.
bool HoldsText(const TParameterRow& row) {
    // CHAR, VARCHAR and blob sub-type 1 are the types that get an explicit CHARACTER SET NONE.
    return row.FieldType == 14 || row.FieldType == 37 || (row.FieldType == 261 && row.SubType == 1);
}

// The type of a parameter declared with a type of its own: type name, length, blob clause and
// character set clause (which may end with a COLLATE part).
std::string ExplicitTypeText(const TParameterRow& row, TTypeFacts& facts) {
    std::string out;
    auto numeric = [&out](const char* name, int32_t precision, int32_t scale) {
        out += name;
        out += '(';
        out += std::to_string(precision);
        out += ", ";
        out += std::to_string(scale);
        out += ')';
    };
    const int32_t t = row.FieldType;
    // A code that TypeNames lacks emits no type name, though the length, blob and character set
    // parts below are still appended.
    if (const char* name = TypeName(t)) {
        // The database facts are asked last: they cost a server round trip each.
        if ((t == 7 || t == 8 || t == 16) && row.Precision &&
            (row.SubType == 1 || row.SubType == 2) && facts.OdsMajor() >= 10 &&
            facts.DatabaseDialect() >= 3) {
            // Exact numerics keep their declared kind, for example INTEGER with sub-type 2,
            // precision 9 and scale -2 gives "DECIMAL(9, 2)".
            numeric(ExactNumericNames[static_cast<std::size_t>(row.SubType)], *row.Precision,
                    -row.Scale);
        } else if (t == 7 && row.Scale < 0) {
            // Without a usable precision, a scaled integer falls back to the widest precision of
            // its storage: INTEGER with scale -2 gives "NUMERIC(9, 2)".
            numeric("NUMERIC", 4, -row.Scale);
        } else if (t == 8 && row.Scale < 0) {
            numeric("NUMERIC", 9, -row.Scale);
        } else if (t == 27 && row.Scale < 0) {
            numeric("NUMERIC", 15, -row.Scale);
        } else if (t == 16 && row.Scale < 0) {
            // A scaled 64-bit integer is a numeric; the bare type name would drop the scale.
            numeric("NUMERIC", 18, -row.Scale);
        } else {
            out += name;
        }
    }
    if (t == 14 || t == 37) {
        out += '(';
        out += std::to_string(DeclaredLength(row));
        out += ')';
    }
    if (t == 261) {
        const auto subType = static_cast<int16_t>(row.SubType);
        out += " SUB_TYPE ";
        // Sub-types 1 to 8 are named from BlobSubtypeNames; any other value, negative included, is
        // written as its number.
        if (subType >= 1 && subType <= 8)
            out += BlobSubtypeNames[static_cast<std::size_t>(subType)];
        else
            out += std::to_string(subType);
        out += " SEGMENT SIZE ";
        out += std::to_string(row.SegmentLength);
    }
    // A NULL character set or collation counts as 0. The clause is asked of facts only when at
    // least one of them is present.
    const auto charSet = static_cast<int16_t>(row.CharacterSetId.value_or(0));
    const auto collation = static_cast<int16_t>(row.CollationId.value_or(0));
    if (row.CollationId || row.CharacterSetId)
        out += facts.CharacterSetClause(charSet, collation, false);
    // Left out, the character set NONE of a text parameter would become the database's
    // default character set.
    if (charSet == 0 && collation == 0 && HoldsText(row)) out += CharacterSetOnlyClauseText("NONE");
    return out;
}

}  // namespace

std::string ParameterDeclaration(const TParameterRow& row, int connectionDialect,
                                 TTypeFacts& facts) {
    std::string out = "  ";
    out += QuoteName(connectionDialect, row.Name);
    out += ' ';
    // The server's grammar: type, then NOT NULL, then COLLATE, then the default.
    std::string collate;
    // Both names must be present for TYPE OF COLUMN; a domain is considered only when the row is
    // not a column reference.
    const bool ofColumn = !row.RelationName.empty() && !row.ColumnName.empty();
    const bool ofDomain = !ofColumn && IsUserDomain(row.FieldSource);
    if (ofColumn) {
        out += "TYPE OF COLUMN " + QuoteName(connectionDialect, row.RelationName) + "." +
               QuoteName(connectionDialect, row.ColumnName);
    } else if (ofDomain) {
        if (row.Mechanism == 1) out += "TYPE OF ";
        out += QuoteName(connectionDialect, row.FieldSource);
    } else {
        // The COLLATE part is cut off the explicit type and appended after NOT NULL. For example
        // "VARCHAR(10) CHARACTER SET cs COLLATE co" becomes the type "VARCHAR(10) CHARACTER SET
        // cs" and the collate " COLLATE co".
        std::string type = ExplicitTypeText(row, facts);
        const std::size_t at = type.find(" COLLATE ");
        if (at != std::string::npos) {
            collate = type.substr(at);
            type.erase(at);
        }
        out += type;
    }
    // The parameter's own collation is looked up under its character set. When the server knows no
    // such pair, no COLLATE is written.
    if ((ofColumn || ofDomain) && row.OwnCollationId) {
        // A collation declared on a parameter typed by a domain or a column.
        const std::string name =
            facts.CollationName(static_cast<int16_t>(row.CharacterSetId.value_or(0)),
                                static_cast<int16_t>(*row.OwnCollationId));
        if (!name.empty()) collate = " COLLATE " + name;
    }
    if (row.NotNull) out += " NOT NULL";
    out += collate;
    // The default source is appended as stored, such as "= 1" or "DEFAULT 1"; an empty one adds
    // nothing.
    if (row.DefaultSource && !row.DefaultSource->empty()) {
        out += ' ';
        out += *row.DefaultSource;
    }
    return out;
}

std::string CollationClauseText(const std::string& charSetName, const std::string& collationName,
                                const std::string& defaultCollationName, bool forDomain) {
    // A domain with the default collation needs no clause at all; a parameter still names its
    // character set, for example " CHARACTER SET cs".
    if (defaultCollationName == collationName)
        return forDomain ? std::string() : " CHARACTER SET " + charSetName;
    if (forDomain) return " COLLATE " + collationName;
    return " CHARACTER SET " + charSetName + " COLLATE " + collationName;
}

std::string CharacterSetOnlyClauseText(const std::string& charSetName) {
    return " CHARACTER SET " + charSetName;
}

std::string TriggerTypeText(int32_t triggerType) {
    if (triggerType >= 0 && triggerType <= 6)
        return TriggerTypeNames[static_cast<std::size_t>(triggerType)];
    // A trigger for several events packs them in two-bit slots above the timing bit of
    // type + 1 (1 insert, 2 update, 3 delete); each part is taken from the table.
    if (triggerType < 0 || triggerType > 127) return {};
    // Worked example: type 17 gives v 18. The timing bit is 0, slot 0 holds 1 (insert) and slot 1
    // holds 2 (update), so the result is "BEFORE INSERT OR UPDATE". Type 18 gives "AFTER INSERT OR
    // UPDATE".
    const int32_t v = triggerType + 1;
    const int after = v & 1;
    std::string timing;
    std::string events;
    for (int slot = 0; slot < 3; ++slot) {
        const int event = (v >> (1 + 2 * slot)) & 3;
        if (event == 0) {
            // Slots are filled from the first one on; a gap means no valid trigger type.
            for (int rest = slot + 1; rest < 3; ++rest)
                if (((v >> (1 + 2 * rest)) & 3) != 0) return {};
            break;
        }
        // Event e with timing t picks entry 2e-1+t, for example update after is entry 4. The word
        // before the blank is the timing and the word after it is the event.
        const std::string_view entry = TriggerTypeNames[static_cast<std::size_t>(event * 2 - 1 + after)];
        const std::size_t blank = entry.find(' ');
        if (timing.empty()) timing = entry.substr(0, blank);
        if (!events.empty()) events += " OR ";
        events += entry.substr(blank + 1);
    }
    // A first slot of 0, such as type 7 (v 8), leaves no events and gives an empty text.
    if (events.empty()) return {};
    return timing + " " + events;
}

void AppendProcedureScriptOpening(TScriptItems& items) {
    items.emplace_back("COMMIT WORK;");
    items.emplace_back("SET AUTODDL OFF;");
    // From here on, statements end with ^, so a procedure body with its own semicolons passes as
    // one statement until the closing resets the terminator.
    items.emplace_back("SET TERM ^ ;");
    items.emplace_back("\r\n/* Stored procedures */\r\n");
}

void AppendProcedureScriptClosing(TScriptItems& items) {
    items.emplace_back("SET TERM ; ^");
    items.emplace_back("COMMIT WORK;");
    items.emplace_back("SET AUTODDL ON;");
}

std::string ProcedureStubItem(int dialect, const std::string& name) {
    return "CREATE PROCEDURE " + QuoteName(dialect, name) + " ";
}

// The stub body ends with the ^ terminator that the opening set.
std::string ProcedureStubEndItem() { return "BEGIN EXIT; END ^\r\n"; }

std::string ProcedureAlterItem(int dialect, const std::string& name) {
    return "\r\nALTER PROCEDURE " + QuoteName(dialect, name) + " ";
}

void AppendProcedureSource(TScriptItems& items, std::string_view trimmedSource) {
    TScriptItems lines;
    SplitIntoItems(trimmedSource, lines);
    std::size_t first = 0;
    while (first < lines.size() && TrimText(lines[first]).empty()) ++first;
    for (std::size_t i = first; i < lines.size(); ++i) items.push_back(std::move(lines[i]));
}

std::string ProcedureBodyEndItem() { return " ^\r\n"; }

void AppendTriggerScriptOpening(TScriptItems& items) {
    items.emplace_back("SET TERM ^ ;\r\n");
    items.emplace_back("\r\n/* Triggers only will work for SQL triggers */\r\n");
}

void AppendTriggerScriptClosing(TScriptItems& items) {
    // The commit still ends with ^, because the terminator is switched back only by the next item.
    items.emplace_back("COMMIT WORK ^");
    items.emplace_back("SET TERM ;^");
}

void AppendTriggerItems(TScriptItems& items, const TTriggerRow& row, int dialect) {
    TScriptItems rowItems;
    // Only a trigger whose flag is 1 is written as live SQL; every other trigger is wrapped in
    // comment items.
    const bool sqlTrigger = row.Flags == 1;
    // The server runs a trigger whose flag is NULL, as one whose flag is 0.
    const char* activity = (row.Inactive && *row.Inactive == 1) ? "INACTIVE" : "ACTIVE";
    if (!sqlTrigger) rowItems.emplace_back("/* ");
    rowItems.push_back("CREATE TRIGGER " + QuoteName(dialect, row.Name) + " FOR " +
                       QuoteName(dialect, row.RelationName) + " \r\n" + activity + " " +
                       TriggerTypeText(row.Type) + " POSITION " + std::to_string(row.Sequence));
    if (row.Source) {
        // The header is joined with CR LF, so the source starts on its own line. The combined text
        // is then cut back into one item per line.
        std::string text = ScriptText(rowItems);
        text += *row.Source;
        rowItems.clear();
        SplitIntoItems(text, rowItems);
    }
    rowItems.emplace_back(" ^\r\n");
    // The comment is closed after the terminator item, so the whole trigger, including its ^,
    // stays commented out.
    if (!sqlTrigger) rowItems.emplace_back(" */");
    for (auto& item : rowItems) items.push_back(std::move(item));
}

}  // namespace kalto
