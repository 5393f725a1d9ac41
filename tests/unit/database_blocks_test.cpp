// Parameter blocks built from parameter lines, and parsing of information replies.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "client/IB.h"
#include "client/IBDatabase.h"
#include "client/IBDatabaseInfo.h"

using namespace kalto;

namespace {

// Builds a byte string from small integers, each narrowed to char, and appends tail. Block and
// reply bytes can then be written as numbers and their text parts as text.
std::string Bytes(std::initializer_list<int> bytes, const std::string& tail = "") {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s + tail;
}

// One parameter list: the lines passed to the builder and the exact block it must produce.
struct BlockCase {
    const char* what;
    std::vector<std::string> params;
    std::string bytes;
};

TEST(ParameterBlocks, DatabaseBlockBytes) {
    // Every database block starts with byte 1, an empty one included. user_name gives tag 28,
    // length 6 and the text; lc_ctype gives tag 48, length 7 and the text.
    const std::string userCtype = Bytes({1, 28, 6}, "sysdba") + Bytes({48, 7}, "WIN1250");
    // Names match with or without the isc_dpb_ prefix and in any case. Lines with no '=', or with
    // nothing before it, are skipped, and the value is everything after the first '=', trailing
    // blank kept. num_buffers=300 wraps to 300 - 256 = 44 in its one byte. sweep_interval=20000 is
    // 0x4E20, written low byte first in four bytes.
    const BlockCase cases[] = {
        {"empty list", {}, Bytes({1})},
        {"line order kept", {"user_name=sysdba", "lc_ctype=WIN1250"}, userCtype},
        {"other order", {"lc_ctype=WIN1250", "user_name=sysdba"},
         Bytes({1, 48, 7}, "WIN1250") + Bytes({28, 6}, "sysdba")},
        {"tag prefix and upper case", {"ISC_DPB_USER_NAME=sysdba", "isc_dpb_lc_ctype=WIN1250"}, userCtype},
        {"blank and bare lines skipped", {"", "user_name=sysdba", "just text", "  =x", "lc_ctype=WIN1250"},
         userCtype},
        {"value keeps further '='", {"password=a=b "}, Bytes({1, 29, 4}, "a=b ")},
        {"one-byte number wraps", {"num_buffers=300"}, Bytes({1, 5, 1, 44})},
        {"dialect as a number", {"sql_dialect=3"}, Bytes({1, 63, 1, 3})},
        {"sweep ignores its value", {"sweep=anything"}, Bytes({1, 10, 1, 2})},
        {"sweep interval little-endian", {"sweep_interval=20000"}, Bytes({1, 22, 4, 0x20, 0x4E, 0, 0})},
        {"shadow switch", {"activate_shadow=x"}, Bytes({1, 21, 1, 0})},
        {"255-byte value still fits", {"password=" + std::string(255, 'p')},
         Bytes({1, 29, 255}, std::string(255, 'p'))},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildDPB(c.params), c.bytes) << c.what;
}

// Each name sends its own tag, shaped as its kind of value, including the names the wizard
// never uses: a name given another tag or another kind would otherwise go unnoticed.
TEST(ParameterBlocks, EveryKindOfDatabaseParameter) {
    // Text names carry a length byte and their text. One-byte numbers carry length 1 and the
    // value. Switches carry length 1 and a zero byte, whatever the line's value.
    const BlockCase sent[] = {
        {"text names", {"sys_user_name=ab", "encrypt_key=ab", "password_enc=ab", "lc_messages=ab", "sql_role_name=ab"},
         Bytes({1, 19, 2}, "ab") + Bytes({20, 2}, "ab") + Bytes({30, 2}, "ab") + Bytes({47, 2}, "ab") +
             Bytes({60, 2}, "ab")},
        {"one-byte numbers",
         {"verify=7", "dbkey_scope=7", "damaged=7", "force_write=7", "no_reserve=7", "no_db_triggers=1"},
         Bytes({1, 9, 1, 7, 13, 1, 7, 17, 1, 7, 24, 1, 7, 27, 1, 7, 72, 1, 1})},
        {"switches ignore their value", {"delete_shadow=7", "begin_log=", "quit_log=x", "no_garbage_collect=1"},
         Bytes({1, 23, 1, 0, 25, 1, 0, 26, 1, 0, 16, 1, 0})},
    };
    for (const auto& c : sent) EXPECT_EQ(BuildDPB(c.params), c.bytes) << c.what;
    // These names are known, since the message adds the isc_dpb_ prefix, yet a block with any of
    // them raises client error 11.
    for (const char* name : {"cdd_pathname", "page_size", "buffer_length", "number_of_users",
                             "sys_user_name_enc", "interp", "shutdown", "connect_timeout",
                             "set_db_sql_dialect", "gstat_attach"})
        EXPECT_EQ(test::ClientErrorOf([&] { BuildDPB({std::string(name) + "=1"}); }),
                  std::make_pair(11, "DPB Constant (isc_dpb_" + std::string(name) + ") is unsupported"));
}

// Unlike the database block, an empty transaction list gives an empty block. Otherwise byte 3
// comes first and each option is one byte with no length. Only the lock lines carry a length and a
// table name, and 'shared' adds its own byte after it. Blank lines, the isc_tpb_ prefix, case and
// a value after '=' make no difference.
TEST(ParameterBlocks, TransactionBlockBytes) {
    const BlockCase cases[] = {
        {"empty list", {}, ""},
        {"the wizard's lines", {"read_committed", "rec_version", "nowait"}, Bytes({3, 15, 17, 7})},
        {"blank line does not count", {"read_committed", "  ", "nowait"}, Bytes({3, 15, 7})},
        {"read", {"read"}, Bytes({3, 8})},
        {"prefix, case, ignored value", {"ISC_TPB_WRITE", "nowait=1"}, Bytes({3, 9, 7})},
        {"table reservation", {"lock_read=T1", "shared"}, Bytes({3, 10, 2}, "T1") + Bytes({3})},
        {"every other option",
         {"consistency", "concurrency", "protected", "exclusive", "wait", "ignore_limbo", "no_rec_version"},
         Bytes({3, 1, 2, 4, 5, 6, 14, 18})},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildTPB(c.params), c.bytes) << c.what;
}

// Known but unsupported constants give 11 for database blocks and 13 for transaction blocks, named
// with their prefix. Unknown names give 114 and 115, named as written, even with a value after
// '='. Values that are too long give 12 and 14. The long user name fails although the line before
// it was fine.
TEST(ParameterBlocks, RefusedLinesNameTheParameter) {
    const std::string longText(256, 'x');
    const struct {
        // std::function lets lambdas with and without a capture of longText sit in one table.
        std::function<void()> build;
        int code;
        std::string message;
    } cases[] = {
        {[] { BuildDPB({"journal=x"}); }, 11, "DPB Constant (isc_dpb_journal) is unsupported"},
        {[] { BuildDPB({"Foo=1"}); }, 114, "DPB Constant (Foo) is unknown"},
        {[&] { BuildDPB({"lc_ctype=WIN1250", "user_name=" + longText}); }, 12,
         "DPB Constant (isc_dpb_user_name) value is longer than 255 bytes"},
        {[] { BuildTPB({"autocommit"}); }, 13, "TPB Constant (isc_tpb_autocommit) is unsupported"},
        {[] { BuildTPB({"nowait", "foo"}); }, 115, "TPB Constant (foo) is unknown"},
        {[] { BuildTPB({"foo=1"}); }, 115, "TPB Constant (foo) is unknown"},
        {[&] { BuildTPB({"lock_write=" + longText}); }, 14,
         "TPB Constant (isc_tpb_lock_write) value is longer than 255 bytes"},
    };
    for (const auto& c : cases) EXPECT_EQ(test::ClientErrorOf(c.build), std::make_pair(c.code, c.message));
    // Transaction options that are known but refused, each alone in its list.
    for (const char* name : {"verb_time", "commit_time", "restart_requests", "no_auto_undo"})
        EXPECT_EQ(test::ClientErrorOf([&] { BuildTPB({name}); }),
                  std::make_pair(13, "TPB Constant (isc_tpb_" + std::string(name) + ") is unsupported"));
    // A number that cannot be parsed reaches the caller as EConvertError quoting the value, not as
    // a client error code; 99999999999 is past the int32_t range.
    for (const char* bad : {"abc", "", "12x", "99999999999"}) {
        try {
            BuildDPB({std::string("num_buffers=") + bad});
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, std::string("'") + bad + "' is not a valid integer value");
        }
    }
}

// Each reply is an item byte, a two-byte little-endian length and a little-endian value read as
// signed. 00 10 00 00 is 0x1000 = 4096. A length of 0xFFFF is cut to the two bytes present, 01 02,
// giving 0x0201. A two-byte reply has no full header and gives 0.
TEST(InformationReplies, IntegersStayInsideTheReply) {
    const struct {
        const char* what;
        std::string reply;
        int32_t value;
    } cases[] = {
        {"page size 4096", Bytes({0x0E, 0x04, 0x00, 0x00, 0x10, 0x00, 0x00}), 4096},
        {"two-byte negative", Bytes({0x3E, 0x02, 0x00, 0xFF, 0xFF}), -1},
        {"length beyond the reply", Bytes({0x15, 0xFF, 0xFF, 0x01, 0x02}), 0x0201},
        {"zero length", Bytes({0x20, 0x00, 0x00, 0x7F}), 0},
        {"reply too short", Bytes({0x20, 0x04}), 0},
        {"eight bytes keep the low four", Bytes({0x15, 8, 0, 1, 0, 0, 0, 9, 9, 9, 9}), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseIntegerInfoReply(c.reply.data(), c.reply.size()), c.value) << c.what;
}

TEST(InformationReplies, DialectOfAServerThatDoesNotKnowTheItemIsOne) {
    const std::string known = Bytes({62, 4, 0, 3, 0, 0, 0});
    const std::string unknown = Bytes({3, 5, 0, 0, 0, 0, 0});  // isc_info_error
    // Item 62 with value 3 gives 3; a reply opening with the error item falls back to dialect 1.
    EXPECT_EQ(ParseDialectInfoReply(known.data(), known.size()), 3);
    EXPECT_EQ(ParseDialectInfoReply(unknown.data(), unknown.size()), 1);
}

// After item byte 4 and the two-byte length comes a byte equal to the number of strings, 2 here
// and 1 below. Each string follows as a length byte and its text, and only the first is returned.
// In the first case 0x13 = 19 covers that byte, 1 + 11 bytes of path and 1 + 5 bytes of site.
TEST(InformationReplies, FilePathIsTheFirstStringOnly) {
    const std::string path = "C:\\DB\\A.FDB";
    const struct {
        const char* what;
        std::string reply;
        std::string path;
    } cases[] = {
        {"path then site", Bytes({0x04, 0x13, 0x00, 0x02, 0x0B}, path) + Bytes({0x05}, "HOST1"), path},
        {"length beyond the reply", Bytes({0x04, 0x13, 0x00, 0x01, 0xFF}, "abc"), "abc"},
        {"NUL ends the text", Bytes({0x04, 0x06, 0x00, 0x01, 0x04}, std::string("ab\0d", 4)), "ab"},
        {"reply too short", Bytes({0x04, 0x00, 0x00, 0x01}), ""},
    };
    // A string length past the reply is cut to the bytes present, a NUL ends the text early, and a
    // reply with no room for a string gives an empty path.
    for (const auto& c : cases)
        EXPECT_EQ(ParseDbIdInfoReply(c.reply.data(), c.reply.size()), c.path) << c.what;
}

}  // namespace
