/*
 * This code keeps a status vector per thread, turns its contents into the layer's exceptions and
 * searches it for codes. RaiseServerError builds its message from the vector with the client
 * library.
 */
#include "IB.h"

#include <cstring>

#include "IBIntf.h"

namespace kalto {

// Each thread gets its own zeroed vector, and the pointer stays valid for that thread's lifetime.
ISC_STATUS* ThreadStatusVector() {
    thread_local ISC_STATUS vector[kStatusLength] = {};
    return vector;
}

// Each isc_interprete call advances the cursor to the next message. Messages are joined with CR
// LF, and a final period is dropped. An SQL code of -551 raises the role error instead.
void RaiseServerError() {
    ISC_STATUS* status = ThreadStatusVector();
    const auto gdsCode = static_cast<int32_t>(status[1]);
    const auto sqlCode = static_cast<int32_t>(Api().isc_sqlcode(status));

    std::string message;
    std::vector<char> line(20480);
    ISC_STATUS* cursor = status;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    while (Api().isc_interprete(line.data(), &cursor) > 0) {
#pragma GCC diagnostic pop
        if (!message.empty() && message.back() != '\n') message += "\r\n";
        message.append(line.data(), strnlen(line.data(), line.size()));
    }
    if (!message.empty() && message.back() == '.') message.pop_back();

    if (sqlCode == -551) throw EIBInterBaseRoleError(sqlCode, gdsCode, message);
    throw EIBInterBaseError(sqlCode, gdsCode, message);
}

// A cstring argument takes three slots and every other tag takes two. Only gds and number values
// are compared.
bool StatusHasCode(const ISC_STATUS* status, std::initializer_list<ISC_STATUS> codes) {
    int i = 0;
    // The vector is fixed-size; a cluster that would run past it ends the walk.
    while (i < kStatusLength && status[i] != isc_arg_end) {
        const ISC_STATUS tag = status[i];
        if (tag == isc_arg_gds || tag == isc_arg_number) {
            if (i + 1 >= kStatusLength) break;
            for (ISC_STATUS c : codes)
                if (status[i + 1] == c) return true;
            i += 2;
        } else if (tag == isc_arg_cstring) {
            i += 3;
        } else {
            i += 2;
        }
    }
    return false;
}

bool StatusHasCode(std::initializer_list<ISC_STATUS> codes) {
    return StatusHasCode(ThreadStatusVector(), codes);
}

// Zeroes only the bytes added beyond the old size.
void GrowZeroed(std::vector<char>& buffer, std::size_t oldSize, std::size_t newSize) {
    buffer.resize(newSize);
    if (newSize > oldSize) std::memset(buffer.data() + oldSize, 0, newSize - oldSize);
}

}  // namespace kalto
