// Error reporting of the client layer: messages built from real status vectors, interpreted
// by the real client library (no server needed), the status scan and the client error table.
#include <gtest/gtest.h>

#include <string>

#include "ClientLibrary.h"
#include "client/IB.h"
#include "client/IBIntf.h"

using namespace kalto;

namespace {

constexpr ISC_STATUS kRandom = 335544382;  // isc_random: "%s"
constexpr ISC_STATUS kNoPriv = 335544352;  // isc_no_priv, SQLCODE -551

// Fills the thread's status vector with the clusters given.
void SetStatus(std::initializer_list<ISC_STATUS> clusters) {
    // Every entry is zeroed first, so nothing left by an earlier case can be read after the
    // clusters given. Since isc_arg_end is 0, the zeroing also ends a vector that has no end tag
    // of its own. The clusters must fit in kStatusLength entries, because the loop does not check
    // the count.
    ISC_STATUS* v = ThreadStatusVector();
    std::fill(v, v + kStatusLength, 0);
    int i = 0;
    for (ISC_STATUS c : clusters) v[i++] = c;
}

// A status vector carries its string arguments as pointers cast to ISC_STATUS. The string must
// outlive every read of the vector, which holds for the literals used here.
ISC_STATUS Str(const char* s) { return reinterpret_cast<ISC_STATUS>(s); }

class ServerErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureClientLoaded();
        KALTO_SKIP_WITH_STAND_IN_CLIENT();
    }
};

}  // namespace

TEST_F(ServerErrorTest, MessageIsTheInterpretedLinesJoinedWithCrLf) {
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        std::string expected;
    };
    // Each vector uses the "%s" message once per line, so the interpreted lines are exactly the
    // strings given. The expected text shows only the last full stop being dropped ("second.."
    // becomes "second.") and a line ending in LF being followed directly by the next line.
    const Case cases[] = {
        {"final full stop dropped", "first line", "second line.", "first line\r\nsecond line"},
        {"only the last full stop goes", "first.", "second..", "first.\r\nsecond."},
        {"line ending in LF gets no CR LF", "first\n", "second", "first\nsecond"},
        {"single line", "only line.", nullptr, "only line"},
    };
    for (const auto& c : cases) {
        if (c.second != nullptr)
            SetStatus({isc_arg_gds, kRandom, isc_arg_string, Str(c.first), isc_arg_gds, kRandom,
                       isc_arg_string, Str(c.second), isc_arg_end});
        else
            SetStatus({isc_arg_gds, kRandom, isc_arg_string, Str(c.first), isc_arg_end});
        try {
            RaiseServerError();
            FAIL() << c.name;
        } catch (const EIBInterBaseError& e) {
            EXPECT_EQ(e.Message, c.expected) << c.name;
            // Both clusters carry kRandom, so GdsCode must be kRandom whichever cluster it is
            // taken from.
            EXPECT_EQ(e.GdsCode, kRandom) << c.name;
        }
    }
}

TEST_F(ServerErrorTest, SqlCode551RaisesTheRoleErrorOutsideTheServerErrorFamily) {
    SetStatus({isc_arg_gds, kNoPriv, isc_arg_string, Str("SELECT"), isc_arg_string, Str("TABLE"),
               isc_arg_string, Str("T1"), isc_arg_end});
    bool seenAsServerError = false;
    // The inner handler catches only the server-error family. The role error has to pass it and
    // reach the outer EIBError handler, which shows it is not derived from EIBInterBaseError.
    try {
        try {
            RaiseServerError();
        } catch (const EIBInterBaseError&) {
            seenAsServerError = true;
        }
    } catch (const EIBError& e) {
        EXPECT_NE(dynamic_cast<const EIBInterBaseRoleError*>(&e), nullptr);
        EXPECT_EQ(e.SqlCode, -551);
        EXPECT_EQ(e.GdsCode, kNoPriv);
        // The three string arguments fill the message in the order they appear in the vector.
        EXPECT_EQ(e.Message, "no permission for SELECT access to TABLE T1");
    }
    EXPECT_FALSE(seenAsServerError);
}

TEST(StatusScan, WalksClustersByTag) {
    const ISC_STATUS lost = kLostDbConnection;
    struct Case {
        const char* name;
        std::vector<ISC_STATUS> vector;
        bool expected;
    };
    // StatusHasCode is asked for either of two codes, and only the second, lost, ever appears. A
    // true result therefore means the walk reached a code position holding lost, and a false
    // result means it stepped over or stopped before every occurrence.
    const Case cases[] = {
        {"first gds code", {isc_arg_gds, lost, isc_arg_end}, true},
        {"after a string", {isc_arg_gds, kRandom, isc_arg_string, Str("x"), isc_arg_gds, lost, 0}, true},
        {"number cluster", {isc_arg_number, lost, isc_arg_end}, true},
        // A counted string takes three entries; its length must not be read as a tag.
        {"cstring skips three", {isc_arg_cstring, 4, Str("abcd"), isc_arg_gds, lost, 0}, true},
        {"code inside a string cluster is not a code", {isc_arg_string, lost, isc_arg_end}, false},
        {"end stops the walk", {isc_arg_gds, kRandom, isc_arg_end, isc_arg_gds, lost}, false},
    };
    for (const auto& c : cases) {
        // Value-initialised, so every entry after the case's values is 0, the end tag.
        ISC_STATUS v[kStatusLength] = {};
        std::copy(c.vector.begin(), c.vector.end(), v);
        EXPECT_EQ(StatusHasCode(v, {kLockConflict, lost}), c.expected) << c.name;
    }
    // A vector without an end tag is not read beyond its 20 entries.
    ISC_STATUS full[kStatusLength];
    // Every entry is a gds tag, so the walk pairs tag with tag and never meets lost or an end. It
    // can only return false by stopping at the vector's length.
    std::fill(full, full + kStatusLength, isc_arg_gds);
    EXPECT_FALSE(StatusHasCode(full, {lost}));
}

TEST(ClientErrors, CarryCodeAndFormattedText) {
    struct Case {
        std::function<void()> raise;
        int code;
        std::string text;
    };
    // The code picks a message from the client error table, and the extra arguments fill its
    // placeholders. That is one string for 3, 46 and 55, two numbers for 119 and one number for
    // 35.
    const Case cases[] = {
        {[] { RaiseClientError(1); }, 1,
         "InterBase library gds32.dll not found in the path. Please install InterBase to use this "
         "functionality"},
        {[] { RaiseClientError(3, std::string("isc_service_attach")); }, 3,
         "isc_service_attach is an InterBase 6 function. Please upgrade to InterBase 6 to use this "
         "functonality"},
        {[] { RaiseClientError(46, std::string("NAZWA")); }, 46, "Field \"NAZWA\" not found"},
        {[] { RaiseClientError(55, std::string("EOF in string detected")); }, 55,
         "SQL Parse Error:\r\n\r\nEOF in string detected"},
        {[] { RaiseClientError(119, 12, 10); }, 119,
         "Trying to store a string of length 12 into a field that can only contain 10"},
        {[] { RaiseClientError(35, 999); }, 35, "Unknown SQL Data type (999)"},
        {[] { RaiseClientError(95); }, 95, "Unexpected Output buffer value"},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
            FAIL() << c.code;
        } catch (const EIBClientError& e) {
            EXPECT_EQ(e.SqlCode, c.code);
            // Client errors do not come from a status vector, so their gds code is 0.
            EXPECT_EQ(e.GdsCode, 0);
            EXPECT_EQ(e.Message, c.text);
        }
    }
    // Slots that are never raised keep their numbers and stay empty.
    EXPECT_STREQ(ClientErrorMessage(2), "");
    EXPECT_STREQ(ClientErrorMessage(120), "");
    // Lookup out of range, as with -1, also yields an empty text rather than failing.
    EXPECT_STREQ(ClientErrorMessage(-1), "");
}

TEST(GrowZeroed, ZeroesOnlyTheAddedBytes) {
    std::vector<char> b(4, 'x');
    // Grows from size 4 to 8: the first four bytes keep their 'x' and bytes 4 to 7 become zero.
    // Shrinking to 2 then keeps the leading bytes.
    GrowZeroed(b, 4, 8);
    EXPECT_EQ(std::string(b.begin(), b.end()), std::string("xxxx\0\0\0\0", 8));
    GrowZeroed(b, 8, 2);
    EXPECT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0], 'x');
}
