// Texts of the client layer's own errors, indexed by client error code.
#include <array>
#include <cstdarg>
#include <vector>

#include "IB.h"

namespace kalto {
namespace {

struct Entry {
    int code;
    const char* text;
};

// Codes never raised keep an empty slot so that every number keeps its place.
constexpr Entry kMessages[] = {
    {0, "Unknown error"},
    {1, "InterBase library gds32.dll not found in the path. Please install InterBase to use this functionality"},
    {3, "%s is an InterBase 6 function. Please upgrade to InterBase 6 to use this functonality"},
    {4, "Unsupported feature"},
    {5, "Not permitted"},
    {10, "Operation cancelled at user's request"},
    {11, "DPB Constant (isc_dpb_%s) is unsupported"},
    {12, "DPB Constant (isc_dpb_%s) value is longer than 255 bytes"},
    {13, "TPB Constant (isc_tpb_%s) is unsupported"},
    {14, "TPB Constant (isc_tpb_%s) value is longer than 255 bytes"},
    {15, "Cannot perform operation -- DB is not open"},
    {16, "Cannot perform operation -- DB is currently open"},
    {17, "Database name is missing"},
    {18, "Transaction is not active"},
    {19, "Transaction is active"},
    {20, "Timeout values cannot be negative"},
    {21, "No databases are listed in transaction component"},
    {24, "Database not assigned"},
    {25, "Transaction not assigned"},
    {26, "XSQLDA index out of range"},
    {30, "Invalid statement handle"},
    {31, "IBSQL Open"},
    {32, "IBSQL Closed"},
    {33, "Dataset open"},
    {35, "Unknown SQL Data type (%d)"},
    {38, "Invalid data conversion"},
    {40, "Blob stream cannot be read"},
    {41, "Blob stream cannot be written"},
    {42, "Empty query"},
    {46, "Field \"%s\" not found"},
    {47, "Not in edit mode"},
    {48, "Cannot insert into dataset. (No insert query)"},
    {50, "Cannot update. (No update query)"},
    {51, "Cannot delete from dataset. (No delete query)"},
    {52, "Cannot refresh row. (No refresh query)"},
    {53, "Buffer not set"},
    {54, "Circular references not permitted"},
    {55, "SQL Parse Error:\r\n\r\n%s"},
    {58, "Cannot create shared resource. (Windows error %d)"},
    {65, "Empty SQL Statement"},
    {66, "use Open for a Select Statement"},
    {67, "Required Param value not set"},
    {74, "No Records Affected"},
    {87, "SQL Dialect Invalid"},
    {88, "SPB Constant Not supported"},
    {89, "SPB Constant Unknown"},
    {90, "Cannot perform operation -- service is not attached"},
    {91, "Cannot perform operation -- service is attached"},
    {92, "Server Name Missing"},
    {93, "Query Parameters missing or incorrect"},
    {94, "start Parameters missing or incorrect"},
    {95, "Unexpected Output buffer value"},
    {96, "SPB value of %s is longer than %d bytes"},
    {97, "Buffer size %d is outside 1..65535"},
    {114, "DPB Constant (%s) is unknown"},
    {115, "TPB Constant (%s) is unknown"},
    {116, "Unknown Error - Can't retrieve plan"},
    {117, "Size Mismatch - Field %s size is too small for data"},
    {119, "Trying to store a string of length %d into a field that can only contain %d"},
};

// One past the highest code, 119, so the table holds codes 0..119, and every code in kMessages
// must stay below it.
constexpr int kMessageCount = 120;

// Every slot starts as "" and then takes its text by code, so a gap such as code 2 reads as "". A
// code outside the table stops the constant evaluation, so it fails the build rather than writing
// past the array.
constexpr std::array<const char*, kMessageCount> BuildTable() {
    std::array<const char*, kMessageCount> table{};
    for (auto& slot : table) slot = "";
    for (const auto& e : kMessages) table[static_cast<std::size_t>(e.code)] = e.text;
    return table;
}

// Built at compile time, so a lookup is one index and never a search.
constexpr auto kTable = BuildTable();

}  // namespace

// A negative code or one of 120 and above gives "", just like a gap; code 46, for example, gives
// the pattern Field "%s" not found.
const char* ClientErrorMessage(int code) {
    if (code < 0 || code >= kMessageCount) return "";
    return kTable[static_cast<std::size_t>(code)];
}

namespace detail {

// Runs in two passes: vsnprintf with a null buffer measures the result, and a second call writes
// it. The first pass uses a copy of the argument list because it consumes the list it is given. A
// length of 0 or less, from an empty result or a formatting failure, gives an empty string.
std::string FormatClientMessage(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list copy;
    va_copy(copy, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int needed = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string out;
    if (needed > 0) {
        // One byte more than the text, for the terminating NUL that vsnprintf writes. For "Buffer
        // size %d is outside 1..65535" with 0, needed is 33 and the buffer holds 34.
        std::vector<char> buf(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(buf.data(), buf.size(), pattern, args);
        // Copies only the `needed` characters, leaving out the NUL.
        out.assign(buf.data(), static_cast<std::size_t>(needed));
    }
#pragma GCC diagnostic pop
    va_end(args);
    return out;
}

}  // namespace detail

// The two-argument constructor puts `code` into SqlCode, and GdsCode stays 0.
void ThrowClientError(int code, std::string message) {
    throw EIBClientError(code, std::move(message));
}

}  // namespace kalto
