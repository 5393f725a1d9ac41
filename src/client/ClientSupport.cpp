/*
 * These are helpers for the client layer: ASCII case folding, trimming, and strict integer parsing
 * of text. They also write parameter-block clusters and read the clusters of information replies.
 * Writers append to a caller's string, and a size error is raised before any byte is added.
 * Readers only return pointers into the caller's reply area, so that area must outlive what they
 * return. A status check hands a lost connection to the owning database before raising the plain
 * server error.
 */
#include "ClientSupport.h"

#include <algorithm>
#include <climits>

#include "IB.h"
#include "IBDatabase.h"

namespace kalto::support {

// Only 'a'..'z' change; bytes of 0x80 and above stay as they are.
std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Text that is empty or all spaces gives "". For "  ab " the first non-space is at 2 and the last
// at 3, so the result is "ab".
std::string TrimSpaces(std::string_view s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

namespace {
// The cast to unsigned char keeps bytes of 0x80 and above from turning negative and counting as
// blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::string TrimControls(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string TrimRightControls(std::string s) {
    while (!s.empty() && IsBlank(s.back())) s.pop_back();
    return s;
}

bool IsBlankText(std::string_view s) { return std::all_of(s.begin(), s.end(), IsBlank); }

std::string JoinSQLLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// After trimming, an optional sign is read, then digits gather in 64 bits. The check before each
// digit stops once the magnitude passes 2147483648, so the sum can never overflow. A magnitude of
// 2147483648 is allowed so that "-2147483648" parses, while "2147483648" fails the range check.
// Empty text or a lone sign fails, and every error quotes the untrimmed value.
int32_t ParseInt32(const std::string& value) {
    const std::string t = TrimControls(value);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i == t.size()) throw EConvertError("'" + value + "' is not a valid integer value");
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9' || v > int64_t{INT32_MAX} + 1)
            throw EConvertError("'" + value + "' is not a valid integer value");
        v = v * 10 + (t[i] - '0');
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX)
        throw EConvertError("'" + value + "' is not a valid integer value");
    return static_cast<int32_t>(v);
}

void PutByte(std::string& out, int value) {
    out += static_cast<char>(static_cast<unsigned char>(value));
}

// For example, 0x01020304 is written as 04 03 02 01.
void PutInt32LE(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) PutByte(out, static_cast<int>((value >> shift) & 0xFF));
}

// The limit is the largest size one length byte can hold. Exceeding it raises before anything is
// written, so `out` is unchanged when this fails.
void PutShortCluster(std::string& out, int tag, std::string_view value, int tooLongCode,
                     const std::string& name) {
    constexpr int kLimit = 255;
    if (value.size() > kLimit) RaiseClientError(tooLongCode, name, kLimit);
    PutByte(out, tag);
    PutByte(out, static_cast<int>(value.size()));
    out.append(value);
}

// Linear search that returns the first match.
const ParamName* FindParamName(std::span<const ParamName> table, std::string_view name) {
    for (const ParamName& entry : table)
        if (entry.Name == name) return &entry;
    return nullptr;
}

// When n is below 4 and the last byte has its top bit set, the upper bytes are filled with ones.
// For example, FE FF with n=2 gives 0xFFFFFFFE, which is -2.
int32_t LittleEndianInteger(const char* p, std::size_t n) {
    if (n == 0) return 0;
    if (n > 4) n = 4;
    const auto byte = [p](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(p[i])); };
    uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= byte(i) << (8 * i);
    if (n < 4 && (byte(n - 1) & 0x80) != 0) v |= ~uint32_t{0} << (8 * n);
    return static_cast<int32_t>(v);
}

// A cluster is one item byte, a two-byte little-endian length and the value. Each false return
// leaves pos_ and `out` unchanged, so every later call returns false too.
bool InfoClusters::Next(InfoCluster& out) {
    if (pos_ >= size_) return false;
    const auto item = static_cast<unsigned char>(reply_[pos_]);
    // Nothing follows the end mark or the mark of a reply cut short for want of room.
    if (item == isc_info_end || item == isc_info_truncated) return false;
    if (size_ - pos_ < 3) return false;
    const std::size_t length = static_cast<unsigned char>(reply_[pos_ + 1]) |
                               (static_cast<std::size_t>(static_cast<unsigned char>(reply_[pos_ + 2])) << 8);
    // The subtraction cannot wrap, because the check above guarantees that at least 3 bytes
    // remain.
    if (length > size_ - pos_ - 3) return false;
    out.Item = item;
    out.Data = reply_ + pos_ + 3;
    out.Length = length;
    pos_ += 3 + length;
    return true;
}

// Data in the result points into `reply`.
std::optional<InfoCluster> FindInfoItem(const char* reply, std::size_t size, unsigned char item) {
    InfoClusters clusters(reply, size);
    for (InfoCluster c; clusters.Next(c);)
        if (c.Item == item) return c;
    return std::nullopt;
}

// The lost-connection path applies only when a database is given. Otherwise a positive result
// raises only when `raise` is set.
ISC_STATUS CheckLostConnection(TIBDatabase* database, ISC_STATUS result, bool raise) {
    if (database != nullptr && StatusShowsLostConnection()) return database->CheckStatus(result, raise);
    if (raise && result > 0) RaiseServerError();
    return result;
}

}  // namespace kalto::support
