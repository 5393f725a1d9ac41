// The query data set: runs its statement through an internal TIBSQL and keeps the fetched
// rows in memory for reading by field.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "IBDatabase.h"
#include "IBSQL.h"

namespace kalto {

// What the data sets know about one table column beyond its description.
struct TFieldNode {
    std::string FieldName;
    bool Computed = false;
    bool HasDefault = false;
};

// Computed columns and columns with a default, per table, read once per database. Forgets
// everything when the database's name changes.
class ColumnInfoCache {
public:
    explicit ColumnInfoCache(TIBDatabase& database) : database_(database) {}
    // Null for a column that is neither computed nor has a default.
    const TFieldNode* Find(const std::string& relation, const std::string& field);
    void Clear();

private:
    const std::vector<TFieldNode>& Relation(const std::string& relation);
    TIBDatabase& database_;
    std::string databaseName_;
    std::map<std::string, std::vector<TFieldNode>> relations_;
};

using TSchema = ColumnInfoCache;

// The statement the cache runs for one table.
extern const char* const kColumnInfoSQL;

enum class TFieldType {
    Unknown,
    String,
    Smallint,
    Integer,
    Largeint,
    Float,
    BCD,  // a scaled integer column
    DateTime,
    Date,
    Time,
    Blob,
    Memo,  // a text blob
    Boolean,
};

struct TFieldDef {
    std::string Name;  // the column's alias as the server returned it, numbered when repeated
    TFieldType DataType = TFieldType::Unknown;
    int Size = 0;  // characters of a text field
    int Column = 0;  // index among the statement's columns
    bool Required = false;
    bool ReadOnly = false;
    // Layout of the value in a stored row.
    int SqlType = 0;
    int SqlScale = 0;
    int SqlLen = 0;
    std::size_t Offset = 0;  // null flag byte, then the value bytes
    std::size_t Bytes = 0;
};

class TIBCustomDataSet;

// A column of the current row.
class TField {
public:
    TField(TIBCustomDataSet& dataSet, const TFieldDef& def) : dataSet_(dataSet), def_(def) {}
    const std::string& FieldName() const { return def_.Name; }
    TFieldType DataType() const { return def_.DataType; }
    int Size() const { return def_.Size; }
    bool Required() const { return def_.Required; }
    bool ReadOnly() const { return def_.ReadOnly; }

    // A closed or empty data set reads as NULL.
    bool IsNull() const;
    // CHAR keeps its trailing blanks, VARCHAR its stored length; NULL gives the empty text.
    std::string AsString() const;
    std::string AsTrimmedString() const;
    int32_t AsInteger() const;
    int64_t AsLargeInt() const;

private:
    SqlValueRef Value() const;
    TIBCustomDataSet& dataSet_;
    TFieldDef def_;
};

class TIBCustomDataSet {
public:
    TIBCustomDataSet();
    virtual ~TIBCustomDataSet();
    TIBCustomDataSet(const TIBCustomDataSet&) = delete;
    TIBCustomDataSet& operator=(const TIBCustomDataSet&) = delete;

    TIBDatabase* Database() const { return base_.Database(); }
    void SetDatabase(TIBDatabase* database);
    TIBTransaction* Transaction() const { return base_.Transaction(); }
    void SetTransaction(TIBTransaction* transaction);

    int BufferChunks() const { return bufferChunks_; }
    void SetBufferChunks(int value) { bufferChunks_ = value < 1 ? 1 : value; }
    bool UniDirectional() const { return uniDirectional_; }
    void SetUniDirectional(bool value);

    bool Active() const { return active_; }
    void SetActive(bool value);
    void Open();
    void Close();
    bool Prepared() const { return prepared_; }

    // Rows: the data set stands on its first row after Open.
    bool IsEmpty() const;
    bool Eof() const { return !active_ || eof_; }
    bool Bof() const { return !active_ || bof_; }
    void First();
    void Next();
    // Fetches the remaining rows.
    void FetchAll();
    // Rows fetched so far.
    int RecordCount() const { return active_ ? rowCount_ : 0; }
    int RowsAffected() const { return rowsAffected_; }

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField& Fields(int index);
    // Ignores letter case; null when missing.
    TField* FindField(const std::string& name);
    // Ignores letter case; raises when missing.
    TField& FieldByName(const std::string& name);
    TField& FieldNamed(const std::string& name) { return FieldByName(name); }
    const std::vector<TFieldDef>& FieldDefs() const { return fieldDefs_; }

    TIBSQL& QuerySelect() { return *querySelect_; }

    // Told by the link, after the data set's own reaction.
    std::function<void()> BeforeDatabaseDisconnect;
    std::function<void()> AfterDatabaseDisconnect;
    std::function<void()> DatabaseFree;
    std::function<void()> BeforeTransactionEnd;
    std::function<void()> AfterTransactionEnd;
    std::function<void()> TransactionFree;

protected:
    // Attaches and starts the transaction when needed, prepares, describes the fields.
    void InternalPrepare();
    // Drops the prepared statement; client error 33 while open.
    void InternalUnPrepare();
    // Hands the parameter values to the statement before it runs.
    virtual void ApplyParams() {}
    bool paramCheck_ = true;
    int rowsAffected_ = -1;

private:
    friend class TField;
    void CloseDataSet(bool autoStop);
    void SyncLinks();
    bool FetchRow();
    const char* CurrentRecord() const;
    char* RowSlot(int row);

    TIBBase base_;
    std::unique_ptr<TIBSQL> querySelect_;
    int bufferChunks_ = 1000;
    bool uniDirectional_ = false;
    bool active_ = false;
    bool prepared_ = false;
    std::vector<TFieldDef> fieldDefs_;
    std::vector<std::unique_ptr<TField>> fields_;
    // Row store: blocks of BufferChunks rows (two rows in all when uni-directional).
    std::vector<std::unique_ptr<char[]>> blocks_;
    // Rows per block of the open row store, fixed at Open: blocks already made keep their size.
    int blockRows_ = 1;
    std::size_t recordSize_ = 0;
    int rowCount_ = 0;
    int current_ = -1;
    bool eof_ = true;
    bool bof_ = true;
    bool allFetched_ = false;
};

}  // namespace kalto
