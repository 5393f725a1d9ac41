// The query data set as the program uses it: a statement text, its parameters, Open and Execute.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "IBCustomDataSet.h"

namespace kalto {

// A parameter value kept by the query until its statement runs; without a value it is NULL.
class TParam {
public:
    explicit TParam(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    bool IsNull() const { return kind_ == Kind::Null; }
    void Clear() { kind_ = Kind::Null; }
    void SetInt32(int32_t value) {
        kind_ = Kind::Int;
        int_ = value;
    }
    void SetText(std::string value) {
        kind_ = Kind::Text;
        text_ = std::move(value);
    }
    // Gives the value to every statement parameter of this name.
    void ApplyTo(TIBXSQLVAR& target) const;

private:
    enum class Kind { Null, Int, Text };
    std::string name_;
    Kind kind_ = Kind::Null;
    int32_t int_ = 0;
    std::string text_;
};

class TIBQuery : public TIBCustomDataSet {
public:
    TIBQuery() = default;

    const std::vector<std::string>& SQL() const { return sql_; }
    // A different text closes the data set and releases its prepared statement.
    void SetSQL(const std::vector<std::string>& lines);
    // Splits the text at its line breaks.
    void SetSQL(const std::string& text);
    void SetSQLText(const std::string& text) { SetSQL(text); }
    std::string SQLText() const { return QuerySelectText(); }

    bool ParamCheck() const { return paramCheck_; }
    void SetParamCheck(bool value);
    std::vector<TParam>& Params() { return params_; }
    // Ignores letter case; raises when missing.
    TParam& ParamByName(const std::string& name);

    void Prepare() { InternalPrepare(); }
    void UnPrepare() { InternalUnPrepare(); }

    // Runs a statement that returns no rows.
    void ExecSQL();
    void Execute() { ExecSQL(); }

protected:
    void ApplyParams() override;

private:
    std::string QuerySelectText() const;
    void ParseParams();

    std::vector<std::string> sql_;
    std::vector<TParam> params_;
};

}  // namespace kalto
