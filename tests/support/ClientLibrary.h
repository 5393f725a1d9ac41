// Which client library the unit tests run against: the real one on Linux, a stand-in that
// only loads on Windows (tests/unit/fake/standin_fbclient.c).
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#include "client/WindowsApi.h"
#endif

namespace kalto::test {

inline bool StandInClientLibrary() {
#ifdef _WIN32
    const HMODULE library = ::GetModuleHandleW(L"fbclient.dll");
    return library != nullptr && ::GetProcAddress(library, "kalto_stand_in_client") != nullptr;
#else
    return false;
#endif
}

}  // namespace kalto::test

// For a test that needs the client library to do its work (word an error, convert a date),
// not only to be there.
#define KALTO_SKIP_WITH_STAND_IN_CLIENT()                 \
    if (!::kalto::test::StandInClientLibrary()) {        \
    } else                                               \
        GTEST_SKIP() << "the stand-in client library of the Windows tests cannot do this"
