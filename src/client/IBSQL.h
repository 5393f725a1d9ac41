// One SQL statement over the client library's dynamic SQL calls, its descriptor areas
// and the conversions of their values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <ibase.h>

#include "IBDatabase.h"

namespace kalto {

class TIBSQL;
class TIBXSQLDA;

// SQL type codes beyond those of ibase.h: the boolean of the older servers.
constexpr int kSqlBoolean590 = 590;

// Statement types as the server reports them.
enum TIBSQLTypes : int {
    SQLUnknown = 0,
    SQLSelect = 1,
    SQLInsert = 2,
    SQLUpdate = 3,
    SQLDelete = 4,
    SQLDDL = 5,
    SQLGetSegment = 6,
    SQLPutSegment = 7,
    SQLExecProcedure = 8,
    SQLStartTransaction = 9,
    SQLCommit = 10,
    SQLRollback = 11,
    SQLSelectForUpdate = 12,
    SQLSetGenerator = 13,
};

// The result of scanning a statement text for named parameters.
struct PreprocessedSQL {
    std::string Text;                // what the server gets: every marker became "?"
    std::vector<std::string> Names;  // one per marker, in order, as written
};

// Replaces ":name" and "?name" markers by "?" outside strings and block comments.
// Raises client error 55 for a malformed text.
PreprocessedSQL PreprocessSQL(const std::string& text, bool autoParamNames);

// A value laid out as the client library does, with what reading it needs.
struct SqlValueRef {
    int Type = 0;  // without the nullable bit
    int Scale = 0;
    int Length = 0;  // the described length
    const char* Data = nullptr;
    bool Null = false;
    int Dialect = 3;
    TIBDatabase* Database = nullptr;        // for blobs
    TIBTransaction* Transaction = nullptr;  // for blobs

    // NULL gives the empty text and 0; client error 38 where a type does not convert.
    std::string AsText() const;
    int64_t AsInt64() const;
    int32_t AsInt32() const;
};

// Splits a statement text into lines at CR LF, LF or CR; a final line break adds no empty line.
std::vector<std::string> SplitSQLLines(const std::string& text);

// Removes trailing blanks and control characters.
std::string TrimTrailingControls(std::string text);

// One entry of a descriptor area: a parameter or a result column.
class TIBXSQLVAR {
public:
    TIBXSQLVAR(TIBXSQLDA& parent, int index);
    TIBXSQLVAR(const TIBXSQLVAR&) = delete;
    TIBXSQLVAR& operator=(const TIBXSQLVAR&) = delete;

    int Index() const { return index_; }
    // The name in lookup form (empty before naming).
    const std::string& Name() const;
    XSQLVAR& Var() { return *var_; }
    const XSQLVAR& Var() const { return *var_; }

    int SqlType() const { return var_->sqltype & ~1; }
    int SqlScale() const { return var_->sqlscale; }
    int SqlSubtype() const { return var_->sqlsubtype; }
    int Size() const { return var_->sqllen; }
    bool IsNullable() const { return (var_->sqltype & 1) != 0; }
    int MaxLen() const { return maxLen_; }
    bool Modified() const { return modified_; }
    void SetModified(bool value) { modified_ = value; }

    bool IsNull() const;
    SqlValueRef Value() const;
    std::string AsText() const;
    std::string AsTrimmedText() const;
    int32_t AsInt32() const;
    int16_t AsInt16() const;
    int64_t AsInt64() const;

    // Setters act on every entry of the same name.
    void SetIsNull(bool value);
    void SetInt32(int32_t value);
    void SetInt16(int16_t value);
    void SetText(const std::string& value);
    // SetText after removing trailing blanks.
    void SetTrimmedText(const std::string& value);

private:
    friend class TIBXSQLDA;
    void Point(XSQLVAR* var) { var_ = var; }
    void Bind();
    void EnsureData(std::size_t size);
    void ClearNullFlag();
    void MakeNull(bool value);
    void StoreInt(int type, const void* bytes, int size);
    void StoreText(const std::string& value);
    void StoreDateText(const std::string& value);
    void StoreBlob(const std::string& value);
    template <class F>
    void ForEachSameNamed(F&& f);

    TIBXSQLDA& parent_;
    int index_;
    XSQLVAR* var_ = nullptr;
    int maxLen_ = 0;
    bool modified_ = false;
    std::vector<char> data_;
    std::unique_ptr<short> indicator_;
};

// A descriptor area (XSQLDA) with one TIBXSQLVAR per entry. Its block only grows.
class TIBXSQLDA {
public:
    explicit TIBXSQLDA(TIBSQL& statement);
    TIBXSQLDA(const TIBXSQLDA&) = delete;
    TIBXSQLDA& operator=(const TIBXSQLDA&) = delete;

    TIBSQL& Statement() const { return statement_; }
    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    // The block handed to the client library; null until the area first held an entry.
    XSQLDA* AsXSQLDA();
    // Entry by index; client error 26 outside 0 .. Count - 1.
    TIBXSQLVAR& operator[](int index);
    TIBXSQLVAR& Vars(int index) { return (*this)[index]; }
    // Entry by name in any form the current dialect folds to the same lookup form; null when missing.
    TIBXSQLVAR* ByName(const std::string& name);
    const std::vector<std::string>& Names() const { return names_; }
    const std::string& SingleRelationName() const { return singleRelationName_; }

    void Resize(int count);
    // Names the entries (when not named yet) and gives each its value buffer.
    void BindBuffers();
    // Gives the entries the names found by the parameter scan.
    void SetNames(const std::vector<std::string>& names);
    std::string NormalizeIdentifier(const std::string& name) const;

private:
    friend class TIBXSQLVAR;
    XSQLDA* Block() { return reinterpret_cast<XSQLDA*>(block_.data()); }

    TIBSQL& statement_;
    std::vector<char> block_;
    int capacity_ = 0;
    int count_ = 0;
    std::vector<std::unique_ptr<TIBXSQLVAR>> vars_;
    std::vector<std::string> names_;
    std::string singleRelationName_;
};

// One SQL statement: prepare, execute, fetch.
class TIBSQL {
public:
    TIBSQL();
    explicit TIBSQL(std::string componentName);
    ~TIBSQL();
    TIBSQL(const TIBSQL&) = delete;
    TIBSQL& operator=(const TIBSQL&) = delete;

    TIBDatabase* Database() const;
    void SetDatabase(TIBDatabase* database);
    TIBTransaction* Transaction() const;
    void SetTransaction(TIBTransaction* transaction);

    // The statement as lines; the text used is every line followed by CR LF.
    const std::vector<std::string>& SQL() const { return sql_; }
    void SetSQL(const std::vector<std::string>& lines);
    // Splits the text at its line breaks.
    void SetSQL(const std::string& text);
    void SetSQLText(const std::string& text) { SetSQL(text); }
    std::string SQLText() const;
    const std::string& ProcessedSQL() const { return processedSQL_; }
    std::function<void()> OnSQLChanging;

    bool ParamCheck() const { return paramCheck_; }
    void SetParamCheck(bool value) { paramCheck_ = value; }
    bool AutoParamNames() const { return autoParamNames_; }
    void SetAutoParamNames(bool value) { autoParamNames_ = value; }
    bool GoToFirstRecordOnExecute() const { return goToFirstRecordOnExecute_; }
    void SetGoToFirstRecordOnExecute(bool value) { goToFirstRecordOnExecute_ = value; }

    void Prepare();
    void ExecQuery();
    // The next row, or null at the end.
    TIBXSQLDA* Next();
    void Close();
    void Unprepare();

    bool Prepared() const { return prepared_; }
    bool Open() const { return open_; }
    bool Eof() const { return eof_ || !open_; }
    bool Bof() const { return bof_; }
    int32_t FetchedCount() const { return fetchedCount_; }
    int StatementType() const { return statementType_; }
    isc_stmt_handle& StatementHandle() { return handle_; }
    const std::string& CursorName() const { return cursorName_; }
    int RowsAffectedCount();

    // Prepares first when not prepared.
    TIBXSQLDA& Parameters();
    TIBXSQLDA& Columns() { return columns_; }
    TIBXSQLVAR& ParamByName(const std::string& name);
    TIBXSQLVAR& Column(int index);
    TIBXSQLVAR& ColumnByName(const std::string& name);
    // The parameter area without preparing (the scan fills its names).
    TIBXSQLDA& ParameterArea() { return parameters_; }

    // The dialect statements and names follow: the database's, or 3 without one.
    int SQLDialect() const;
    TIBBase& Base() { return base_; }

private:
    ISC_STATUS DatabaseCheck(ISC_STATUS result, bool raise);
    void CheckOpenCursor();
    void CheckDatabaseAndTransaction();
    void DoPrepare();
    void ExecuteProcedure();

    TIBBase base_;
    std::vector<std::string> sql_;
    std::string processedSQL_;
    bool paramCheck_ = true;
    bool autoParamNames_ = false;
    bool goToFirstRecordOnExecute_ = true;
    isc_stmt_handle handle_ = 0;
    bool prepared_ = false;
    int statementType_ = SQLUnknown;
    TIBXSQLDA parameters_;
    TIBXSQLDA columns_;
    std::string cursorName_;
    bool open_ = false;
    bool eof_ = false;
    bool bof_ = false;
    int32_t fetchedCount_ = 0;
};

}  // namespace kalto
