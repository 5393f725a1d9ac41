// Errors of the client layer, the per-thread status vector and the raw-buffer helper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <ibase.h>

namespace kalto {

// The base of every failure that carries a message text. The wizard's own failures are
// plain Exceptions; the client layer raises the EIB* family below.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    std::string Message;
};

class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// The loader could not bind the client library (a required entry point is missing).
class EOSError : public Exception {
public:
    using Exception::Exception;
};

class EIBError : public EDatabaseError {
public:
    EIBError(int32_t sqlCode, std::string message)
        : EDatabaseError(std::move(message)), SqlCode(sqlCode) {}
    EIBError(int32_t sqlCode, int32_t gdsCode, std::string message)
        : EDatabaseError(std::move(message)), SqlCode(sqlCode), GdsCode(gdsCode) {}
    int32_t SqlCode = 0;
    int32_t GdsCode = 0;
};

class EIBInterBaseError : public EIBError {
public:
    using EIBError::EIBError;
};

// Deliberately not an EIBInterBaseError: a handler for server errors must not see role errors.
class EIBInterBaseRoleError : public EIBError {
public:
    using EIBError::EIBError;
};

class EIBClientError : public EIBError {
public:
    using EIBError::EIBError;
};

// Status codes the client layer looks for.
constexpr ISC_STATUS kLostDbConnection = 335544741;
constexpr ISC_STATUS kLockConflict = 335544345;
constexpr ISC_STATUS kBadStmtHandle = 335544485;
constexpr ISC_STATUS kDsqlCursorCloseErr = 335544577;
constexpr ISC_STATUS kDsqlCursorErr = 335544572;
constexpr ISC_STATUS kSegment = 335544366;
constexpr ISC_STATUS kDatabaseShutdown = 335544528;  // isc_shutdown

constexpr int kStatusLength = ISC_STATUS_LENGTH;

// The calling thread's status vector, passed to every client call.
ISC_STATUS* ThreadStatusVector();

// Builds the exception from the calling thread's status vector and throws it.
[[noreturn]] void RaiseServerError();

// Answers whether the calling thread's status vector holds any of the codes.
bool StatusHasCode(std::initializer_list<ISC_STATUS> codes);
bool StatusHasCode(const ISC_STATUS* status, std::initializer_list<ISC_STATUS> codes);

// The pattern of client error `code` (0..119); empty for an unknown code.
const char* ClientErrorMessage(int code);

namespace detail {
std::string FormatClientMessage(const char* pattern, ...);
template <class T>
decltype(auto) FormatArg(const T& v) {
    if constexpr (std::is_same_v<T, std::string>) return v.c_str();
    else return v;
}
}  // namespace detail

[[noreturn]] void ThrowClientError(int code, std::string message);

// Formats the code's pattern with the arguments (std::string arguments stand for %s).
template <class... Args>
[[noreturn]] void RaiseClientError(int code, const Args&... args) {
    const char* pattern = ClientErrorMessage(code);
    if constexpr (sizeof...(Args) == 0) {
        ThrowClientError(code, pattern);
    } else {
        ThrowClientError(code, detail::FormatClientMessage(pattern, detail::FormatArg(args)...));
    }
}

// Resizes a raw buffer, zeroing the bytes added beyond the old size.
void GrowZeroed(std::vector<char>& buffer, std::size_t oldSize, std::size_t newSize);

}  // namespace kalto
