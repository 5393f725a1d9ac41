// Pieces the client layer's own sources share: ASCII text folding and trimming, writing
// parameter-block clusters, walking information-reply clusters within their bounds, and the
// status check that hands a lost connection to its database. Not for use outside the layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <ibase.h>

#include "IB.h"

namespace kalto {

class TIBDatabase;

namespace support {

// --- Text ----------------------------------------------------------------------------------
// Bytes from the server stay bytes: only ASCII letters fold, whatever the code page.
std::string UpperAscii(std::string s);
std::string LowerAscii(std::string s);
// Without leading and trailing spaces (only ' ').
std::string TrimSpaces(std::string_view s);
// Without leading and trailing blanks and control characters (every byte <= ' ').
std::string TrimControls(std::string_view s);
// Without trailing blanks and control characters.
std::string TrimRightControls(std::string s);
// Whether every byte is a blank or control character (true for the empty text).
bool IsBlankText(std::string_view s);
// A whole number in 32 bits, blanks around it allowed, as the run-time library converts one;
// anything else raises EConvertError naming the text.
int32_t ParseInt32(const std::string& value);
// A statement's text from its lines: every line followed by CR LF.
std::string JoinSQLLines(const std::vector<std::string>& lines);

// --- Parameter blocks ----------------------------------------------------------------------
void PutByte(std::string& out, int value);
// Four bytes, least significant first.
void PutInt32LE(std::string& out, uint32_t value);
// Tag, one length byte and the value. A value that one length byte cannot describe raises
// client error `tooLongCode` with `name` and the limit 255 (a pattern without %d ignores
// the limit): cutting the value would send another one.
void PutShortCluster(std::string& out, int tag, std::string_view value, int tooLongCode,
                     const std::string& name);

// How the value of a parameter line goes into a parameter block after the entry's tag.
enum class ParamValue {
    Unsupported,  // a name the block knows but this builder refuses
    Text,         // one length byte, then the value's bytes
    Digit,        // as Text, the first character a digit sent as its number ("3" as byte 3)
    Byte,         // length 1, the decimal value's low eight bits
    Records,      // length 1, isc_dpb_records; the line's value is ignored
    Int32,        // length 4, the decimal value, least significant byte first
    Switch,       // length 1, byte 0; the line's value is ignored
    Flag,         // nothing: the tag alone says it
};

// One name a builder accepts in its parameter lines: what the line is looked up by (lower
// case, without the constant's prefix), the tag it becomes and how its value is sent. The
// builders read these tables, so an entry can move without changing what is sent.
struct ParamName {
    std::string_view Name;
    uint8_t Tag;
    ParamValue Value;
};

// The entry named `name` (compared exactly), or null.
const ParamName* FindParamName(std::span<const ParamName> table, std::string_view name);

// --- Information replies -------------------------------------------------------------------
// Little-endian, the last byte signed, as the client library reads numbers. Only the low four
// bytes of a longer value are kept.
int32_t LittleEndianInteger(const char* p, std::size_t n);

// One cluster of an information reply: item byte, 2-byte little-endian length, value.
struct InfoCluster {
    unsigned char Item = 0;
    const char* Data = nullptr;
    std::size_t Length = 0;
    int32_t AsInteger() const { return LittleEndianInteger(Data, Length); }
};

// Walks the clusters of a reply area up to isc_info_end. A cluster whose header or value would
// run past the area ends the walk: nothing is read outside it, whatever the server sent.
class InfoClusters {
public:
    InfoClusters(const char* reply, std::size_t size) : reply_(reply), size_(size) {}
    bool Next(InfoCluster& out);

private:
    const char* reply_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// The first cluster of the item, if the reply holds one.
std::optional<InfoCluster> FindInfoItem(const char* reply, std::size_t size, unsigned char item);

// --- Status ------------------------------------------------------------------------------
// Builds the server error from the calling thread's status vector, then runs `cleanup`, which
// may make calls of its own and whose failures are dropped, then raises the error built first:
// it describes the failure, not what the cleanup left behind.
template <class F>
[[noreturn]] void RaiseServerErrorAfter(F&& cleanup) {
    std::exception_ptr error;
    try {
        RaiseServerError();
    } catch (...) {
        error = std::current_exception();
    }
    try {
        cleanup();
    } catch (...) {
    }
    std::rethrow_exception(error);
}

// A lost connection goes to `database`'s own check (which closes it by force and raises);
// otherwise a failure raises the server error when `raise` is set. Returns `result`.
ISC_STATUS CheckLostConnection(TIBDatabase* database, ISC_STATUS result, bool raise);

}  // namespace support
}  // namespace kalto
