/*
 * Keeps a query's statement text and its named parameter values, and runs statements that return
 * no rows through the underlying statement object. SetSQL and SetParamCheck close the data set and
 * unprepare before changing state, then rebuild the parameter list from a scan of the text,
 * keeping earlier values by case-insensitive name. ExecSQL opens the database, starts a
 * transaction when none is active, prepares, copies the kept values into the statement's parameter
 * area, and executes. It ends a transaction it started itself after both success and failure.
 */
#include "IBQuery.h"

#include "ClientSupport.h"
#include "IB.h"

namespace kalto {
namespace {

using support::UpperAscii;

}  // namespace

void TParam::ApplyTo(TIBXSQLVAR& target) const {
    switch (kind_) {
    case Kind::Null:
        target.SetIsNull(true);
        break;
    case Kind::Int:
        target.SetInt32(int_);
        break;
    case Kind::Text:
        target.SetText(text_);
        break;
    }
}

std::string TIBQuery::QuerySelectText() const { return support::JoinSQLLines(sql_); }

void TIBQuery::SetSQL(const std::vector<std::string>& lines) {
    // The same lines do nothing, so an open data set and its prepared statement survive a repeated
    // assignment.
    if (lines == sql_) return;
    Close();
    InternalUnPrepare();
    sql_ = lines;
    ParseParams();
    QuerySelect().SetSQL(sql_);
}

void TIBQuery::SetSQL(const std::string& text) {
    SetSQL(SplitSQLLines(text));
}

void TIBQuery::SetParamCheck(bool value) {
    if (value == paramCheck_) return;
    Close();
    InternalUnPrepare();
    paramCheck_ = value;
    ParseParams();
}

void TIBQuery::ParseParams() {
    std::vector<TParam> parsed;
    if (paramCheck_) {
        try {
            for (const auto& name : PreprocessSQL(QuerySelectText(), false).Names) {
                bool known = false;
                // A name used several times in the text gives one parameter, matched without
                // regard to case, so ":A ... :a" keeps a single value.
                for (const auto& p : parsed) known = known || UpperAscii(p.Name()) == UpperAscii(name);
                if (known) continue;
                // A value set before the text changed stays with its name.
                TParam param(name);
                for (const auto& old : params_)
                    if (UpperAscii(old.Name()) == UpperAscii(name)) param = old;
                parsed.push_back(param);
            }
        } catch (const EIBClientError&) {
            // A malformed text is reported when it is prepared.
        }
    }
    params_ = std::move(parsed);
}

TParam& TIBQuery::ParamByName(const std::string& name) {
    for (auto& p : params_)
        if (UpperAscii(p.Name()) == UpperAscii(name)) return p;
    throw EDatabaseError("Parameter '" + name + "' not found");
}

void TIBQuery::ApplyParams() {
    // With checking off, ParseParams leaves no kept values, and the text's markers are not
    // scanned.
    if (!paramCheck_) return;
    TIBXSQLDA& area = QuerySelect().Parameters();
    for (const auto& p : params_)
        if (TIBXSQLVAR* target = area.ByName(p.Name())) p.ApplyTo(*target);
}

void TIBQuery::ExecSQL() {
    if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
    if (QuerySelectText().size() < 2) RaiseClientError(65);
    TIBDatabase* db = Database();
    TIBTransaction* tr = Transaction();
    if (db == nullptr) RaiseClientError(24);
    if (tr == nullptr) RaiseClientError(25);
    if (!db->Connected()) db->Open();
    const bool started = !tr->Active();
    if (started) tr->StartTransaction();
    try {
        InternalPrepare();
        ApplyParams();
        const int type = QuerySelect().StatementType();
        if (type == SQLSelect || type == SQLSelectForUpdate) RaiseClientError(66);
        QuerySelect().ExecQuery();
        rowsAffected_ = QuerySelect().RowsAffectedCount();
    } catch (...) {
        if (started) {
            // A failure while ending the transaction is swallowed, so the statement's own error is
            // the one rethrown.
            try {
                tr->AutoStop();
            } catch (...) {
            }
        }
        throw;
    }
    if (started) tr->AutoStop();
}

}  // namespace kalto
