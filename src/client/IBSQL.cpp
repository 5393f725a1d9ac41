/*
 * Wraps one dynamic SQL statement of the client library: it scans the text for parameter markers,
 * prepares it on the server, binds parameter and column buffers, executes it and fetches rows
 * through a cursor. PreprocessSQL turns ':name' and '?' markers into '?' and collects their names,
 * which Prepare hands to the parameter area. DoPrepare asks the server for the statement type and
 * descriptions, and each area's BindBuffers then sizes every value buffer. TIBXSQLDA owns the
 * XSQLDA block and one TIBXSQLVAR per entry pointing into it. Values are read through SqlValueRef
 * conversions and written by setters that reach every parameter of the same name.
 */
#include "IBSQL.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "ClientSupport.h"
#include "IB.h"
#include "IBBlob.h"
#include "IBIntf.h"

namespace kalto {
namespace {

// ASCII letters, digits, underscore and dollar only. Any other byte ends a marker's name.
bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '$';
}

using support::IsBlankText;
using support::TrimRightControls;
using support::TrimSpaces;
using support::UpperAscii;

// Every scan failure goes through one client error, with the reason text as its argument.
[[noreturn]] void ParseError(const char* what) { RaiseClientError(55, std::string(what)); }

[[noreturn]] void ConversionError() { RaiseClientError(38); }

// Has no overflow guard. Callers keep n at 19 or below, and 10^19 is the largest power of ten that
// fits in 64 unsigned bits.
uint64_t Pow10(int n) {
    uint64_t r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

// An integer value with its decimal scale, cut toward zero to a whole number.
int64_t ScaledToInteger(int64_t value, int scale) {
    // Negative scales divide, and C++ division truncates toward zero: 12345 at scale -2 gives 123,
    // and -12345 gives -123. At scales under -18 the divisor would be at least 10^19, which
    // exceeds any int64 magnitude, so the result is 0. A positive scale multiplies, so 5 at scale
    // 2 gives 500.
    if (scale == 0) return value;
    if (scale < 0) {
        if (scale < -18) return 0;
        return value / static_cast<int64_t>(Pow10(-scale));
    }
    // Wraps like the fixed-width arithmetic it stands for; only the low bits are kept anyway.
    return static_cast<int64_t>(static_cast<uint64_t>(value) * Pow10(std::min(scale, 19)));
}

// Fifteen significant digits. %g drops trailing zeros, so 0.5 gives "0.5" and 1e20 gives "1e+20".
std::string FloatText(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    return buf;
}

// Exact decimal rendering of value * 10^scale without trailing zeros in the fraction.
std::string ScaledText(int64_t value, int scale) {
    // Scales below -4 go through double and may lose digits. Otherwise -1205 at scale -2 takes
    // magnitude 1205 and divisor 100, giving "12" and fraction "5", which is padded to "05": the
    // result is "-12.05". 1200 at scale -2 gives "12", because the fraction "00" is stripped away.
    if (scale == 0) return std::to_string(value);
    if (scale < -4) return FloatText(static_cast<double>(value) / std::pow(10.0, -scale));
    if (scale > 0) return value == 0 ? "0" : std::to_string(value) + std::string(scale, '0');
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps INT64_MIN from overflowing.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const uint64_t divisor = Pow10(-scale);
    std::string text = std::to_string(magnitude / divisor);
    std::string fraction = std::to_string(magnitude % divisor);
    fraction.insert(0, static_cast<std::size_t>(-scale) - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return (negative && magnitude != 0 ? "-" : "") + text;
}

// Trims spaces, allows one leading '+', and requires from_chars to consume all the rest. " +42 "
// gives 42. "4 2", an empty text, a bare "+" or a value outside [low, high] raise a conversion
// error.
int64_t ParseInteger(const std::string& text, int64_t low, int64_t high) {
    const std::string t = TrimSpaces(text);
    const char* first = t.data();
    const char* last = t.data() + t.size();
    if (first != last && *first == '+') ++first;
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last || first == last || value < low || value > high)
        ConversionError();
    return value;
}

int64_t TruncateFloat(double d) {
    // 9.2233720368547758e18 is 2^63. Values at or beyond it, as well as NaN and infinities, have
    // no int64 form.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2233720368547758e18) ConversionError();
    return static_cast<int64_t>(std::trunc(d));
}

// Copies through memcpy because value buffers may not be aligned for T.
template <class T>
T Load(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::string TwoDigits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

std::string DateText(const std::tm& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return buf;
}

// Fractions of a second come in ten-thousandths; shown only when present.
std::string TimeText(const std::tm& t, unsigned fraction) {
    // Fractions are ten-thousandths: 1234 gives ".1234" and 50 gives ".0050".
    std::string s = TwoDigits(t.tm_hour) + ":" + TwoDigits(t.tm_min) + ":" + TwoDigits(t.tm_sec);
    if (fraction != 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, ".%04u", fraction % 10000);
        s += buf;
    }
    return s;
}

// The number of fractional units per second in ISC_TIME values. The remainder by it is the
// sub-second part.
constexpr unsigned kTimeFractions = ISC_TIME_SECONDS_PRECISION;

struct ParsedDateTime {
    bool hasDate = false;
    bool hasTime = false;
    std::tm tm{};
    unsigned fraction = 0;
};

// Reads at most maxDigits digits and leaves pos on the first byte not read. Returns false when no
// digit was read, and out is then 0.
bool ReadNumber(const std::string& s, std::size_t& pos, int maxDigits, int& out) {
    std::size_t start = pos;
    out = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) &&
           static_cast<int>(pos - start) < maxDigits) {
        out = out * 10 + (s[pos] - '0');
        ++pos;
    }
    return pos > start;
}

// Hours and minutes are required, while seconds and a fraction are optional. Ranges are checked
// only after all parts are read, so "25:00" is rejected here.
bool ReadTime(const std::string& s, std::size_t& pos, ParsedDateTime& r) {
    int h = 0, m = 0, sec = 0;
    if (!ReadNumber(s, pos, 2, h) || pos >= s.size() || s[pos] != ':') return false;
    ++pos;
    if (!ReadNumber(s, pos, 2, m)) return false;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!ReadNumber(s, pos, 2, sec)) return false;
        if (pos < s.size() && s[pos] == '.') {
            ++pos;
            std::size_t start = pos;
            int frac = 0;
            if (!ReadNumber(s, pos, 4, frac)) return false;
            // Pads the fraction to four digits: ".5" gives 5000 and ".12" gives 1200. Digits
            // beyond the fourth are skipped by the loop below, so ".123456" gives 1234.
            for (std::size_t d = pos - start; d < 4; ++d) frac *= 10;
            r.fraction = static_cast<unsigned>(frac);
            while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
        }
    }
    if (h > 23 || m > 59 || sec > 59) return false;
    r.tm.tm_hour = h;
    r.tm.tm_min = m;
    r.tm.tm_sec = sec;
    r.hasTime = true;
    return true;
}

// Gregorian leap rule, with years 1 through 9999 only.
bool ValidDate(int y, int m, int d) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + ((m == 2 && leap) ? 1 : 0);
}

// Accepts "yyyy-mm-dd", "dd.mm.yyyy", either followed by a time, or a time alone.
bool ParseDateTime(const std::string& text, ParsedDateTime& r) {
    // The separator picks the field order: '-' reads the first number as the year and the last as
    // the day, and '.' reads them the other way round. The middle number is always the month.
    const std::string s = TrimSpaces(text);
    std::size_t pos = 0;
    int a = 0, b = 0, c = 0;
    std::size_t save = pos;
    // A first number not followed by '-' or '.' is a time's hour, so "12:30" rewinds and is read
    // again by ReadTime.
    if (ReadNumber(s, pos, 4, a) && pos < s.size() && (s[pos] == '-' || s[pos] == '.')) {
        const char sep = s[pos++];
        if (!ReadNumber(s, pos, 2, b) || pos >= s.size() || s[pos] != sep) return false;
        ++pos;
        if (!ReadNumber(s, pos, 4, c)) return false;
        int y = sep == '-' ? a : c, m = b, d = sep == '-' ? c : a;
        if (!ValidDate(y, m, d)) return false;
        r.tm.tm_year = y - 1900;
        r.tm.tm_mon = m - 1;
        r.tm.tm_mday = d;
        r.hasDate = true;
        // A date may be followed by any run of spaces or 'T' before its time.
        if (pos < s.size() && (s[pos] == ' ' || s[pos] == 'T')) {
            while (pos < s.size() && (s[pos] == ' ' || s[pos] == 'T')) ++pos;
            if (!ReadTime(s, pos, r)) return false;
        }
    } else {
        pos = save;
        if (!ReadTime(s, pos, r)) return false;
    }
    // Any trailing text makes the whole parse fail, and the caller then falls back to sending
    // text.
    return pos == s.size();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Parameter scan

PreprocessedSQL PreprocessSQL(const std::string& text, bool autoParamNames) {
    // A four-state scanner copies the text, replacing each ':' or '?' marker with '?' and
    // collecting the marker names in order. Quoted text and block comments are copied untouched,
    // so markers inside them are ignored. "where a = :x and b = ? " gives Text "where a = ? and b
    // = ? " and Names {"x", "AutoParam0"} when auto names are on. Without auto names the bare '?'
    // raises.
    enum class State { Normal, Comment, Quote, Parameter };
    PreprocessedSQL result;
    std::string& out = result.Text;
    out.reserve(text.size());
    State state = State::Normal;
    char quote = 0;
    int autoNumber = 0;
    std::string name;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        const char next = i + 1 < n ? text[i + 1] : '\0';
        switch (state) {
        case State::Normal:
            // Single and double quotes both open a quoted run, which the same character closes.
            if (c == '"' || c == '\'') {
                quote = c;
                out += c;
                state = State::Quote;
            } else if (c == '/' && next == '*') {
                out += "/*";
                ++i;
                state = State::Comment;
            } else if (c == ':' || c == '?') {
                out += '?';
                name.clear();
                state = State::Parameter;
            } else {
                out += c;
            }
            ++i;
            break;
        case State::Comment:
            if (c == '*' && next == '/') state = State::Normal;  // the slash is copied as usual
            out += c;
            ++i;
            break;
        case State::Quote:
            // A doubled quote inside a quoted run stays inside it, so 'it''s' is one string.
            if (c == quote && next == quote) {
                out += c;
                out += next;
                i += 2;
            } else {
                if (c == quote) state = State::Normal;
                out += c;
                ++i;
            }
            break;
        case State::Parameter:
            // A quoted marker name such as :"Order Date" is taken exactly as written, case
            // included, and an unclosed one raises.
            if (c == '"' && name.empty()) {
                const auto close = text.find('"', i + 1);
                if (close == std::string::npos) ParseError("EOF in string detected");
                result.Names.push_back(text.substr(i + 1, close - i - 1));
                i = close + 1;
                state = State::Normal;
            } else if (IsNameChar(c)) {
                name += c;
                ++i;
                // The name ends at the first byte that cannot continue it. That byte is left
                // unread, so the normal state sees it next.
                if (!IsNameChar(next)) {
                    result.Names.push_back(name);
                    // The character after the name is read in the normal state, so a quote,
                    // comment or marker right after a name is still recognised.
                    state = State::Normal;
                }
            } else if (autoParamNames) {
                // Automatic names are numbered from 0 in the order their markers appear.
                result.Names.push_back("AutoParam" + std::to_string(autoNumber++));
                state = State::Normal;  // c is read again there
            } else {
                ParseError("Parameter name expected");
            }
            break;
        }
    }
    // An unclosed comment or quote raises at the end of the text. A marker as the last character
    // gets an automatic name, or raises without them.
    switch (state) {
    case State::Comment:
        ParseError("EOF in comment detected");
    case State::Quote:
        ParseError("EOF in string detected");
    case State::Parameter:
        if (!autoParamNames) ParseError("Parameter name expected");
        result.Names.push_back("AutoParam" + std::to_string(autoNumber++));
        break;
    case State::Normal:
        break;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// TIBXSQLVAR

TIBXSQLVAR::TIBXSQLVAR(TIBXSQLDA& parent, int index) : parent_(parent), index_(index) {}

// Entries can outnumber names, and those beyond the list get the empty name. A static empty string
// lets a reference be returned in that case.
const std::string& TIBXSQLVAR::Name() const {
    static const std::string empty;
    const auto& names = parent_.names_;
    return index_ < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(index_)] : empty;
}

// Grows the buffer only when it is too small. sqldata is re-pointed on every call, since the
// buffer may move when it grows.
void TIBXSQLVAR::EnsureData(std::size_t size) {
    if (data_.size() < size) GrowZeroed(data_, data_.size(), size);
    var_->sqldata = data_.data();
}

// VARYING values get two extra bytes for their length word, and other types get their described
// length, with at least one byte. maxLen_ remembers text capacity for StoreText. An unknown type
// raises.
void TIBXSQLVAR::Bind() {
    const int type = SqlType();
    maxLen_ = (type == SQL_TEXT || type == SQL_VARYING) ? var_->sqllen : 0;
    switch (type) {
    case SQL_VARYING:
        EnsureData(static_cast<std::size_t>(var_->sqllen) + 2);
        break;
    case SQL_TEXT: case SQL_DOUBLE: case SQL_FLOAT: case SQL_LONG: case SQL_SHORT:
    case SQL_TIMESTAMP: case SQL_BLOB: case SQL_D_FLOAT: case SQL_ARRAY: case SQL_QUAD:
    case SQL_TYPE_TIME: case SQL_TYPE_DATE: case SQL_INT64: case kSqlBoolean590:
        EnsureData(static_cast<std::size_t>(std::max<int>(var_->sqllen, 1)));
        break;
    default:
        RaiseClientError(35, type);
    }
    // A nullable entry gets an indicator owned by this object. A non-nullable one gets none, so
    // the server reads no null flag.
    if (IsNullable()) {
        if (!indicator_) indicator_ = std::make_unique<short>(0);
        var_->sqlind = indicator_.get();
    } else {
        indicator_.reset();
        var_->sqlind = nullptr;
    }
}

// An indicator of -1 marks NULL, and only nullable entries can be NULL.
bool TIBXSQLVAR::IsNull() const {
    return IsNullable() && var_->sqlind != nullptr && *var_->sqlind == -1;
}

std::string SqlValueRef::AsText() const {
    // NULL reads as empty text, whatever the type.
    if (Null) return {};
    const char* p = Data;
    switch (Type) {
    case SQL_TEXT:
        return std::string(p, static_cast<std::size_t>(std::max<int>(Length, 0)));
    case SQL_VARYING: {
        // Never beyond the described length, whatever the length word says.
        const auto len = std::clamp<int>(Load<short>(p), 0, std::max<int>(Length, 0));
        return std::string(p + 2, static_cast<std::size_t>(len));
    }
    case SQL_SHORT:
        return ScaledText(Load<int16_t>(p), Scale);
    case SQL_LONG:
        return ScaledText(Load<int32_t>(p), Scale);
    case SQL_INT64:
        return ScaledText(Load<int64_t>(p), Scale);
    case SQL_FLOAT:
        return FloatText(Load<float>(p));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return FloatText(Load<double>(p));
    case SQL_TIMESTAMP: {
        const auto ts = Load<ISC_TIMESTAMP>(p);
        std::tm t{};
        Api().isc_decode_timestamp(&ts, &t);
        // The remainder gives the sub-second part, shown after the seconds only when it is
        // non-zero.
        return DateText(t) + " " + TimeText(t, ts.timestamp_time % kTimeFractions);
    }
    case SQL_TYPE_DATE: {
        // Dialects other than 1 and 3 give empty text. Dialect 1 shows a date with a midnight
        // time.
        if (Dialect != 1 && Dialect != 3) return {};
        const auto d = Load<ISC_DATE>(p);
        std::tm t{};
        Api().isc_decode_sql_date(&d, &t);
        return Dialect == 1 ? DateText(t) + " " + TimeText(t, 0) : DateText(t);
    }
    case SQL_TYPE_TIME: {
        const auto tv = Load<ISC_TIME>(p);
        std::tm t{};
        Api().isc_decode_sql_time(&tv, &t);
        return TimeText(t, tv % kTimeFractions);
    }
    case SQL_BLOB:
        // The whole blob is read into the text through the statement's database and transaction.
        return ReadBlob(Database, Transaction, Load<ISC_QUAD>(p));
    case SQL_ARRAY:
        return "(Array)";
    case kSqlBoolean590:
        return Load<int16_t>(p) == 1 ? "True" : "False";
    default:
        ConversionError();
    }
}

int64_t SqlValueRef::AsInt64() const {
    if (Null) return 0;
    const char* p = Data;
    switch (Type) {
    case SQL_TEXT:
    case SQL_VARYING:
        // Text must hold a whole integer. Any scale is not applied to text.
        return ParseInteger(AsText(), INT64_MIN, INT64_MAX);
    case SQL_SHORT:
        return ScaledToInteger(Load<int16_t>(p), Scale);
    case SQL_LONG:
        return ScaledToInteger(Load<int32_t>(p), Scale);
    case SQL_INT64:
        return ScaledToInteger(Load<int64_t>(p), Scale);
    // Floats truncate toward zero, and values outside the int64 range raise.
    case SQL_FLOAT:
        return TruncateFloat(Load<float>(p));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return TruncateFloat(Load<double>(p));
    case kSqlBoolean590:
        return Load<int16_t>(p) == 1 ? 1 : 0;
    default:
        ConversionError();
    }
}

int32_t SqlValueRef::AsInt32() const {
    // Text is range-checked against 32 bits. Other types keep the low 32 bits of their 64-bit
    // value, so 4294967297 gives 1. The unsigned casts make this wrap well defined.
    if (!Null && (Type == SQL_TEXT || Type == SQL_VARYING))
        return static_cast<int32_t>(ParseInteger(AsText(), INT32_MIN, INT32_MAX));
    // The low 32 bits of the whole number.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(AsInt64())));
}

// Takes a snapshot of the descriptor together with the statement's dialect, database and
// transaction, which date and blob conversions need. Data points into this entry's buffer and is
// valid only until that buffer grows.
SqlValueRef TIBXSQLVAR::Value() const {
    SqlValueRef v;
    v.Type = SqlType();
    v.Scale = var_->sqlscale;
    v.Length = var_->sqllen;
    v.Data = var_->sqldata;
    v.Null = IsNull();
    TIBSQL& sql = parent_.Statement();
    v.Dialect = sql.SQLDialect();
    v.Database = sql.Database();
    v.Transaction = sql.Transaction();
    return v;
}

std::string TIBXSQLVAR::AsText() const { return Value().AsText(); }

std::string TIBXSQLVAR::AsTrimmedText() const { return TrimRightControls(AsText()); }

int64_t TIBXSQLVAR::AsInt64() const { return Value().AsInt64(); }

int32_t TIBXSQLVAR::AsInt32() const { return Value().AsInt32(); }

int16_t TIBXSQLVAR::AsInt16() const {
    // Keeps the low 16 bits, so 65537 gives 1.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(AsInt32())));
}

std::string TrimTrailingControls(std::string text) { return TrimRightControls(std::move(text)); }

// A marker name may occur several times in the text, and every entry with that name receives the
// same value. An unnamed entry is set alone. Only the first count_ entries are visited.
template <class F>
void TIBXSQLVAR::ForEachSameNamed(F&& f) {
    const std::string& name = Name();
    if (name.empty()) {
        f(*this);
        return;
    }
    for (int i = 0; i < parent_.count_; ++i) {
        TIBXSQLVAR& v = *parent_.vars_[static_cast<std::size_t>(i)];
        if (v.Name() == name) f(v);
    }
}

void TIBXSQLVAR::ClearNullFlag() {
    if (IsNullable() && var_->sqlind != nullptr) *var_->sqlind = 0;
}

// Setting NULL sets the nullable bit in sqltype and attaches an indicator of -1, so an entry
// described as not nullable can still carry NULL. Clearing only zeroes an indicator that already
// exists.
void TIBXSQLVAR::MakeNull(bool value) {
    if (value) {
        var_->sqltype = static_cast<short>(var_->sqltype | 1);
        if (!indicator_) indicator_ = std::make_unique<short>(0);
        var_->sqlind = indicator_.get();
        *var_->sqlind = -1;
    } else {
        ClearNullFlag();
    }
}

void TIBXSQLVAR::SetIsNull(bool value) {
    ForEachSameNamed([&](TIBXSQLVAR& v) {
        v.MakeNull(value);
        v.modified_ = true;
    });
}

// The described type is replaced by the given integer type, keeping the nullable bit. The scale is
// reset to 0, so the value is sent unscaled whatever scale was described.
void TIBXSQLVAR::StoreInt(int type, const void* bytes, int size) {
    ClearNullFlag();
    var_->sqltype = static_cast<short>(type | (var_->sqltype & 1));
    var_->sqllen = static_cast<short>(size);
    var_->sqlscale = 0;
    EnsureData(static_cast<std::size_t>(size));
    std::memcpy(var_->sqldata, bytes, static_cast<std::size_t>(size));
    modified_ = true;
}

void TIBXSQLVAR::SetInt32(int32_t value) {
    ForEachSameNamed([&](TIBXSQLVAR& v) { v.StoreInt(SQL_LONG, &value, 4); });
}

void TIBXSQLVAR::SetInt16(int16_t value) {
    ForEachSameNamed([&](TIBXSQLVAR& v) { v.StoreInt(SQL_SHORT, &value, 2); });
}

void TIBXSQLVAR::StoreText(const std::string& value) {
    // Text columns are limited to their described length. Any value is limited to 32767 bytes, the
    // most that the short sqllen can hold. The type becomes SQL_TEXT, and a NUL is written after
    // the bytes. Callers set modified_.
    if (maxLen_ > 0 && value.size() > static_cast<std::size_t>(maxLen_))
        RaiseClientError(119, static_cast<int>(value.size()), maxLen_);
    if (value.size() > 32767) RaiseClientError(119, static_cast<int>(value.size()), 32767);
    var_->sqltype = static_cast<short>(SQL_TEXT | (var_->sqltype & 1));
    var_->sqllen = static_cast<short>(value.size());
    EnsureData(value.size() + 1);
    std::memcpy(var_->sqldata, value.data(), value.size());
    var_->sqldata[value.size()] = '\0';
}

void TIBXSQLVAR::StoreDateText(const std::string& value) {
    ParsedDateTime parsed;
    const int type = SqlType();
    const bool fits = ParseDateTime(value, parsed) &&
                      (type == SQL_TYPE_TIME ? parsed.hasTime : parsed.hasDate);
    if (!fits) {
        // Let the server read forms this parser does not know ("today", other orders).
        StoreText(value);
        return;
    }
    std::tm t = parsed.tm;
    if (type == SQL_TIMESTAMP) {
        ISC_TIMESTAMP ts{};
        Api().isc_encode_timestamp(&t, &ts);
        // The fraction, in ten-thousandths, is added after encoding because struct tm has no field
        // for it.
        ts.timestamp_time += parsed.fraction;
        EnsureData(sizeof ts);
        std::memcpy(var_->sqldata, &ts, sizeof ts);
    } else if (type == SQL_TYPE_DATE) {
        ISC_DATE d{};
        Api().isc_encode_sql_date(&t, &d);
        EnsureData(sizeof d);
        std::memcpy(var_->sqldata, &d, sizeof d);
    } else {
        ISC_TIME tv{};
        Api().isc_encode_sql_time(&t, &tv);
        tv += parsed.fraction;
        EnsureData(sizeof tv);
        std::memcpy(var_->sqldata, &tv, sizeof tv);
    }
}

void TIBXSQLVAR::StoreBlob(const std::string& value) {
    TIBSQL& sql = parent_.Statement();
    // The whole value becomes a new blob in the statement's transaction, and only its id is stored
    // in the entry.
    const ISC_QUAD id = WriteBlob(sql.Database(), sql.Transaction(), value);
    EnsureData(sizeof id);
    std::memcpy(var_->sqldata, &id, sizeof id);
}

void TIBXSQLVAR::SetText(const std::string& value) {
    ForEachSameNamed([&](TIBXSQLVAR& v) {
        v.ClearNullFlag();
        const int type = v.SqlType();
        if (type == SQL_TEXT || type == SQL_VARYING) {
            const std::string sqlName(v.var_->sqlname,
                                      static_cast<std::size_t>(std::clamp<int>(v.var_->sqlname_length, 0, 32)));
            // Key columns are recognised by their described name.
            if (sqlName == "DB_KEY" || sqlName == "RDB$DB_KEY") {
                // A key is raw bytes of the described length.
                const auto len = static_cast<std::size_t>(std::max<int>(v.var_->sqllen, 0));
                v.EnsureData(std::max<std::size_t>(len, 1));
                std::memset(v.var_->sqldata, 0, len);
                std::memcpy(v.var_->sqldata, value.data(), std::min(len, value.size()));
            } else {
                v.StoreText(value);
            }
        } else if (type == SQL_BLOB) {
            v.StoreBlob(value);
        } else if (value.empty()) {
            v.MakeNull(true);
        } else if (type == SQL_TIMESTAMP || type == SQL_TYPE_TIME || type == SQL_TYPE_DATE) {
            v.StoreDateText(value);
        } else {
            // Numeric entries receive the text as SQL_TEXT, and their described type is replaced.
            v.StoreText(value);
        }
        v.modified_ = true;
    });
}

void TIBXSQLVAR::SetTrimmedText(const std::string& value) {
    // Only trailing spaces are removed. A value of spaces alone becomes empty, which for a
    // non-text entry means NULL.
    const auto last = value.find_last_not_of(' ');
    SetText(last == std::string::npos ? std::string() : value.substr(0, last + 1));
}

// ---------------------------------------------------------------------------------------------
// TIBXSQLDA

TIBXSQLDA::TIBXSQLDA(TIBSQL& statement) : statement_(statement) {}

XSQLDA* TIBXSQLDA::AsXSQLDA() {
    // An area without entries is no area: an old block with stale entries must not reach the server.
    return count_ > 0 ? Block() : nullptr;
}

TIBXSQLVAR& TIBXSQLDA::operator[](int index) {
    if (index < 0 || index >= count_) RaiseClientError(26);
    return *vars_[static_cast<std::size_t>(index)];
}

// In dialect 1 every name is upper-cased, quotes included. Otherwise a quoted name loses its outer
// quotes, has doubled quotes collapsed and keeps its case, so "a""b" gives a"b. Unquoted names are
// upper-cased.
std::string TIBXSQLDA::NormalizeIdentifier(const std::string& name) const {
    std::string s = TrimSpaces(name);
    if (statement_.SQLDialect() == 1) return UpperAscii(s);
    if (!s.empty() && s.front() == '"') {
        s = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            out += s[i];
            if (s[i] == '"' && i + 1 < s.size() && s[i + 1] == '"') ++i;
        }
        return out;
    }
    return UpperAscii(s);
}

// The first entry whose normalized name matches wins. The loop stops at the shorter of the entry
// and name counts.
TIBXSQLVAR* TIBXSQLDA::ByName(const std::string& name) {
    const std::string key = NormalizeIdentifier(name);
    for (int i = 0; i < count_ && i < static_cast<int>(names_.size()); ++i)
        if (names_[static_cast<std::size_t>(i)] == key) return vars_[static_cast<std::size_t>(i)].get();
    return nullptr;
}

// Names are cleared on every resize. The block grows but never shrinks, new entry objects are made
// only for new slots, and every entry is re-pointed because a grown block may have moved. A count
// of zero keeps the block but reports no entries.
void TIBXSQLDA::Resize(int count) {
    names_.clear();
    count_ = std::max(count, 0);
    if (count_ == 0) {
        singleRelationName_.clear();
        if (capacity_ > 0) Block()->sqln = Block()->sqld = 0;
        return;
    }
    if (capacity_ < count_) {
        const std::size_t oldSize = capacity_ > 0 ? XSQLDA_LENGTH(capacity_) : 0;
        GrowZeroed(block_, oldSize, XSQLDA_LENGTH(count_));
        Block()->version = SQLDA_VERSION1;
        for (int i = capacity_; i < count_; ++i) vars_.push_back(std::make_unique<TIBXSQLVAR>(*this, i));
        for (int i = 0; i < count_; ++i) vars_[static_cast<std::size_t>(i)]->Point(&Block()->sqlvar[i]);
        capacity_ = count_;
    }
    Block()->sqln = Block()->sqld = static_cast<short>(count_);
}

void TIBXSQLDA::SetNames(const std::vector<std::string>& names) {
    names_.clear();
    for (const auto& n : names) names_.push_back(NormalizeIdentifier(n));
}

void TIBXSQLDA::BindBuffers() {
    // Names are made up only when none were set, as for columns. Parameter names come from
    // SetNames before binding.
    const bool naming = names_.empty();
    bool tracking = true;
    singleRelationName_.clear();
    for (int i = 0; i < count_; ++i) {
        XSQLVAR& v = Block()->sqlvar[i];
        const std::string relation(v.relname, static_cast<std::size_t>(std::clamp<int>(v.relname_length, 0, 32)));
        // singleRelationName_ ends up as the relation shared by every entry that has one. It is
        // cleared for good once two entries differ.
        if (tracking && !relation.empty()) {
            if (singleRelationName_.empty()) {
                singleRelationName_ = relation;
            } else if (singleRelationName_ != relation) {
                singleRelationName_.clear();
                tracking = false;
            }
        }
        if (naming) {
            // Duplicate or missing aliases get numbered names. Two columns aliased ID become ID
            // and ID1, and unaliased columns become F_1, F_2 and so on. The base is cut so that
            // name and suffix fit in 31 bytes, and the result is written back into the descriptor.
            std::string base(v.aliasname, static_cast<std::size_t>(std::clamp<int>(v.aliasname_length, 0, 31)));
            int number = 0;
            std::string name = base;
            if (base.empty()) {
                base = "F_";
                number = 1;
                name = "F_1";
            }
            auto taken = [&](const std::string& candidate) {
                return std::find(names_.begin(), names_.end(), NormalizeIdentifier(candidate)) != names_.end();
            };
            while (taken(name)) {
                ++number;
                const std::string suffix = std::to_string(number);
                name = base.substr(0, 31 - suffix.size()) + suffix;
            }
            std::memset(v.aliasname, 0, sizeof v.aliasname);
            std::memcpy(v.aliasname, name.data(), name.size());
            v.aliasname_length = static_cast<short>(name.size());
            names_.push_back(NormalizeIdentifier(name));
        }
        vars_[static_cast<std::size_t>(i)]->Bind();
    }
}


// ---------------------------------------------------------------------------------------------
// TIBSQL

namespace {

// Eight decimal digits, cut from concatenated random numbers, so cursor names of statements built
// with the same component name differ.
std::string RandomCursorSuffix() {
    std::random_device seed;
    std::mt19937 engine(seed());
    std::uniform_int_distribution<int> pick(0, 2147483646);
    std::string digits;
    while (digits.size() < 8) digits += std::to_string(pick(engine));
    return digits.substr(0, 8);
}

}  // namespace

// CR, LF and CRLF each end a line, and empty lines are kept. The last line is added only when it
// is non-empty: "a\r\nb\n" gives {"a","b"} and "a\n\nb" gives {"a","","b"}.
std::vector<std::string> SplitSQLLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

TIBSQL::TIBSQL() : TIBSQL(std::string()) {}

TIBSQL::TIBSQL(std::string componentName)
    : base_(this), parameters_(*this), columns_(*this), cursorName_(componentName + RandomCursorSuffix()) {
    // The library is loaded before any call can be made. A database disconnect then closes the
    // statement and drops it, while a transaction end closes only an open cursor.
    EnsureClientLoaded();
    base_.BeforeDatabaseDisconnect = [this] {
        Close();
        Unprepare();
    };
    base_.BeforeTransactionEnd = [this] {
        if (open_) Close();
    };
}

// Errors are swallowed here so that destruction cannot throw.
TIBSQL::~TIBSQL() {
    try {
        if (open_) Close();
    } catch (...) {
    }
    try {
        if (handle_ != 0) Unprepare();
    } catch (...) {
    }
}

TIBDatabase* TIBSQL::Database() const { return base_.Database(); }

void TIBSQL::SetDatabase(TIBDatabase* database) { base_.SetDatabase(database); }

TIBTransaction* TIBSQL::Transaction() const { return base_.Transaction(); }

void TIBSQL::SetTransaction(TIBTransaction* transaction) {
    // A prepared statement was prepared within the previous transaction, so it is dropped when the
    // transaction changes.
    if (transaction != base_.Transaction() && prepared_) Unprepare();
    base_.SetTransaction(transaction);
}

int TIBSQL::SQLDialect() const {
    const TIBDatabase* db = base_.Database();
    // Without a database, dialect 3 is assumed.
    return db != nullptr ? db->SQLDialect() : 3;
}

void TIBSQL::SetSQL(const std::vector<std::string>& lines) {
    if (lines == sql_) return;
    if (OnSQLChanging) OnSQLChanging();
    if (handle_ != 0 || prepared_) Unprepare();
    sql_ = lines;
}

void TIBSQL::SetSQL(const std::string& text) { SetSQL(SplitSQLLines(text)); }

std::string TIBSQL::SQLText() const { return support::JoinSQLLines(sql_); }

// Without a database, a positive result raises only when raise is set. Otherwise the result is
// returned for the caller to test.
ISC_STATUS TIBSQL::DatabaseCheck(ISC_STATUS result, bool raise) {
    if (TIBDatabase* db = base_.Database()) return db->CheckStatus(result, raise);
    if (raise && result > 0) RaiseServerError();
    return result;
}

void TIBSQL::CheckOpenCursor() {
    if (open_) RaiseClientError(31);
}

void TIBSQL::CheckDatabaseAndTransaction() {
    base_.CheckDatabase();
    base_.CheckTransaction();
}

// The cursor and the database and transaction are checked even when the statement is already
// prepared. The text is tested for blankness before and after scanning. The scanned name count
// sets the number of parameter entries.
void TIBSQL::Prepare() {
    CheckOpenCursor();
    CheckDatabaseAndTransaction();
    if (prepared_) return;
    const std::string text = SQLText();
    if (IsBlankText(text)) RaiseClientError(42);
    if (paramCheck_) {
        PreprocessedSQL scanned = PreprocessSQL(text, autoParamNames_);
        processedSQL_ = std::move(scanned.Text);
        parameters_.Resize(static_cast<int>(scanned.Names.size()));
        parameters_.SetNames(scanned.Names);
    } else {
        processedSQL_ = text;
        parameters_.Resize(0);
    }
    if (IsBlankText(processedSQL_)) RaiseClientError(42);
    try {
        DoPrepare();
    } catch (...) {
        if (handle_ != 0) {
            try {
                Unprepare();
            } catch (...) {
            }
        }
        throw;
    }
}

void TIBSQL::DoPrepare() {
    ISC_STATUS* status = ThreadStatusVector();
    const auto dialect = static_cast<unsigned short>(SQLDialect());
    DatabaseCheck(Api().isc_dsql_alloc_statement2(status, base_.DBHandle(), &handle_), true);
    DatabaseCheck(Api().isc_dsql_prepare(status, base_.TRHandle(), &handle_, 0, processedSQL_.c_str(),
                                         dialect, nullptr),
                  true);

    // Only the statement type is requested, and an 8-byte reply holds it. Codes above
    // SQLSetGenerator are treated as SQLUnknown.
    const char typeItem[] = {isc_info_sql_stmt_type};
    char reply[8] = {};
    DatabaseCheck(Api().isc_dsql_sql_info(status, &handle_, sizeof typeItem, typeItem, sizeof reply, reply), true);
    const auto type = support::FindInfoItem(reply, sizeof reply, isc_info_sql_stmt_type);
    if (!type) RaiseClientError(0);
    statementType_ = static_cast<unsigned char>(type->AsInteger());
    if (statementType_ > SQLSetGenerator) statementType_ = SQLUnknown;

    switch (statementType_) {
    case SQLGetSegment:
    case SQLPutSegment:
    case SQLStartTransaction:
        // These statement types are refused after their handle is dropped.
        Unprepare();
        RaiseClientError(5);
    case SQLUnknown:
        break;
    default:
        // AsXSQLDA gives null for zero parameters, so a statement without markers is never
        // described for input.
        if (XSQLDA* in = parameters_.AsXSQLDA()) {
            const ISC_STATUS r = DatabaseCheck(Api().isc_dsql_describe_bind(status, &handle_, dialect, in), false);
            if (r > 0) RaiseServerError();
            parameters_.BindBuffers();
        }
        if (statementType_ == SQLSelect || statementType_ == SQLExecProcedure ||
            statementType_ == SQLSelectForUpdate) {
            // Columns are described into one slot first. Five columns give sqld 5 > sqln 1, so the
            // area grows to 5 and is described again. Zero columns empty the area.
            columns_.Resize(1);
            DatabaseCheck(Api().isc_dsql_describe(status, &handle_, dialect, columns_.AsXSQLDA()), true);
            const XSQLDA* out = columns_.AsXSQLDA();
            if (out->sqld > out->sqln) {
                columns_.Resize(out->sqld);
                DatabaseCheck(Api().isc_dsql_describe(status, &handle_, dialect, columns_.AsXSQLDA()), true);
            } else if (out->sqld == 0) {
                columns_.Resize(0);
            }
            columns_.BindBuffers();
        }
        break;
    }
    // Set only here, so any raise above leaves the statement unprepared.
    prepared_ = true;
}

// A SELECT ... FOR UPDATE returns rows like any SELECT.
static bool HasCursor(int type) { return type == SQLSelect || type == SQLSelectForUpdate; }

// Prepares on demand. Statements with a cursor execute without an output area and fetch later.
// Procedures return their single row through ExecuteProcedure, and all other statements use plain
// execute.
void TIBSQL::ExecQuery() {
    CheckOpenCursor();
    if (!prepared_) Prepare();
    base_.CheckTransaction();
    if (handle_ == 0) RaiseClientError(30);
    ISC_STATUS* status = ThreadStatusVector();
    const auto dialect = static_cast<unsigned short>(SQLDialect());
    if (HasCursor(statementType_)) {
        DatabaseCheck(Api().isc_dsql_execute2(status, base_.TRHandle(), &handle_, dialect,
                                              parameters_.AsXSQLDA(), nullptr),
                      true);
        // The cursor is open on the server from here on, so Close must reach it.
        open_ = true;
        bof_ = true;
        eof_ = false;
        fetchedCount_ = 0;
        DatabaseCheck(Api().isc_dsql_set_cursor_name(status, &handle_, cursorName_.c_str(), 0), true);
        // With this flag set, the first row is fetched at once.
        if (goToFirstRecordOnExecute_) Next();
    } else if (statementType_ == SQLExecProcedure) {
        ExecuteProcedure();
    } else {
        DatabaseCheck(Api().isc_dsql_execute(status, base_.TRHandle(), &handle_, dialect, parameters_.AsXSQLDA()),
                      true);
    }
}

// On failure a lock conflict raises at once. Any other failure re-prepares the same handle,
// ignoring that result, and executes once more, raising if it fails again.
void TIBSQL::ExecuteProcedure() {
    ISC_STATUS* status = ThreadStatusVector();
    const auto dialect = static_cast<unsigned short>(SQLDialect());
    ISC_STATUS r = DatabaseCheck(Api().isc_dsql_execute2(status, base_.TRHandle(), &handle_, dialect,
                                                         parameters_.AsXSQLDA(), columns_.AsXSQLDA()),
                                 false);
    if (r <= 0) return;
    if (r == kLockConflict || StatusHasCode({kLockConflict})) RaiseServerError();
    // One more try on a freshly prepared handle.
    Api().isc_dsql_prepare(status, base_.TRHandle(), &handle_, 0, processedSQL_.c_str(), dialect, nullptr);
    DatabaseCheck(Api().isc_dsql_execute2(status, base_.TRHandle(), &handle_, dialect, parameters_.AsXSQLDA(),
                                          columns_.AsXSQLDA()),
                  true);
}

// After the end is reached this returns null without a server call. Result 100 or a cursor error
// marks the end. Other failures go to RaiseServerErrorAfter together with a Close of the cursor.
// The returned area holds the row until the next fetch.
TIBXSQLDA* TIBSQL::Next() {
    if (eof_) return nullptr;
    if (!open_) RaiseClientError(32);
    ISC_STATUS* status = ThreadStatusVector();
    const ISC_STATUS r = DatabaseCheck(
        Api().isc_dsql_fetch(status, &handle_, static_cast<unsigned short>(SQLDialect()), columns_.AsXSQLDA()),
        false);
    if (r == 100 || StatusHasCode({kDsqlCursorErr})) {
        eof_ = true;
        return nullptr;
    }
    if (r > 0) support::RaiseServerErrorAfter([this] { Close(); });
    ++fetchedCount_;
    bof_ = false;
    return &columns_;
}

void TIBSQL::Close() {
    // The destructor clears the cursor flags on every exit, including a raise.
    struct ResetCursor {
        TIBSQL& s;
        ~ResetCursor() {
            s.eof_ = s.bof_ = s.open_ = false;
            s.fetchedCount_ = 0;
        }
    } reset{*this};
    TIBDatabase* db = base_.Database();
    // A closed attachment has no cursor left to close.
    if (handle_ == 0 || !HasCursor(statementType_) || !open_ || db == nullptr || !db->Connected()) return;
    ISC_STATUS* status = ThreadStatusVector();
    const ISC_STATUS r = DatabaseCheck(Api().isc_dsql_free_statement(status, &handle_, DSQL_close), false);
    // Acts only when the status vector holds an error and the call failed. A bad handle or a
    // cursor-close error counts as already closed, and a lost connection is handed to the
    // database's own check.
    if (status[0] == 1 && r > 0) {
        if (StatusHasCode({kBadStmtHandle, kDsqlCursorCloseErr})) return;
        if (StatusShowsLostConnection()) {
            db->CheckStatus(r, true);
            return;
        }
        RaiseServerError();
    }
}

// Both areas are emptied first. The handle is freed on the server only while connected. A
// bad-handle error or a lost connection is ignored, and the flags are reset in the destructor even
// when this raises.
void TIBSQL::Unprepare() {
    struct ResetStatement {
        TIBSQL& s;
        ~ResetStatement() {
            s.prepared_ = false;
            s.handle_ = 0;
            // Dropping the statement drops its cursor too.
            s.eof_ = s.bof_ = s.open_ = false;
            s.fetchedCount_ = 0;
        }
    } reset{*this};
    columns_.Resize(0);
    parameters_.Resize(0);
    TIBDatabase* db = base_.Database();
    if (handle_ != 0 && db != nullptr && db->Connected()) {
        ISC_STATUS* status = ThreadStatusVector();
        const ISC_STATUS r = DatabaseCheck(Api().isc_dsql_free_statement(status, &handle_, DSQL_drop), false);
        // A statement of a lost attachment is gone with it.
        if (r > 0 && !StatusHasCode({kBadStmtHandle}) && !StatusShowsLostConnection()) RaiseServerError();
    }
}

// Gives -1 when the statement is not prepared, is not an insert, update or delete, or the reply
// lacks the count. The records item holds one nested cluster per kind of count, and wanted picks
// the one matching the statement type.
int TIBSQL::RowsAffectedCount() {
    if (!prepared_) return -1;
    char wanted = 0;
    switch (statementType_) {
    case SQLInsert: wanted = isc_info_req_insert_count; break;
    case SQLUpdate: wanted = isc_info_req_update_count; break;
    case SQLDelete: wanted = isc_info_req_delete_count; break;
    default: return -1;
    }
    ISC_STATUS* status = ThreadStatusVector();
    const char item[] = {isc_info_sql_records};
    char reply[1049] = {};
    DatabaseCheck(Api().isc_dsql_sql_info(status, &handle_, sizeof item, item, sizeof reply, reply), true);
    if (static_cast<unsigned char>(reply[0]) != isc_info_sql_records) return -1;
    const auto records = support::FindInfoItem(reply, sizeof reply, isc_info_sql_records);
    if (!records) return -1;
    // The counts follow inside as clusters of their own.
    const auto count = support::FindInfoItem(records->Data, records->Length, static_cast<unsigned char>(wanted));
    return count ? count->AsInteger() : -1;
}

TIBXSQLDA& TIBSQL::Parameters() {
    if (!prepared_) Prepare();
    return parameters_;
}

TIBXSQLVAR& TIBSQL::ParamByName(const std::string& name) {
    // Prepares on demand, then raises a client error when no parameter has the name.
    TIBXSQLVAR* v = Parameters().ByName(name);
    if (v == nullptr) RaiseClientError(46, name);
    return *v;
}

TIBXSQLVAR& TIBSQL::Column(int index) {
    // This does not prepare. Before preparing the column area is empty, so every index and every
    // name raise.
    if (index < 0 || index >= columns_.Count()) RaiseClientError(46, std::to_string(index));
    return columns_[index];
}

TIBXSQLVAR& TIBSQL::ColumnByName(const std::string& name) {
    TIBXSQLVAR* v = columns_.ByName(name);
    if (v == nullptr) RaiseClientError(46, name);
    return *v;
}

}  // namespace kalto
