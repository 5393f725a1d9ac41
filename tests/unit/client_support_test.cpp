// Parameter-block clusters and information-reply walking shared by the client layer's
// components; replies are laid out by hand, well-formed and cut short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientFixture.h"
#include "client/ClientSupport.h"
#include "client/IBDatabase.h"

using namespace kalto;
using namespace kalto::support;
using test::ClientErrorOf;

namespace {

// One cluster as Walk reports it: the item byte and the value read as a signed integer.
struct Item {
    int item;
    int32_t value;
};

// Collects every cluster InfoClusters yields over the reply, in order, until Next returns false.
// The cases below expect that at the end mark, at the area's end, or at the first cluster that
// does not fit.
std::vector<Item> Walk(const std::string& reply) {
    // A copy of exactly the reply's size, so that the sanitizer sees any read past it.
    std::vector<char> area(reply.begin(), reply.end());
    std::vector<Item> items;
    // The area's size is the only bound given, so a walk that overran it would read outside the
    // vector.
    InfoClusters clusters(area.data(), area.size());
    for (InfoCluster c; clusters.Next(c);) items.push_back({c.Item, c.AsInteger()});
    return items;
}

// Lets EXPECT_EQ compare whole vectors of Item; both fields must match.
bool operator==(const Item& a, const Item& b) { return a.item == b.item && a.value == b.value; }

TEST(InfoReplies, WalkStopsAtTheEndMarkAndNeverLeavesTheReply) {
    using std::string_literals::operator""s;
    // Each reply is a run of clusters: an item byte, a two-byte little-endian length, then that
    // many value bytes, with item 1 ending the walk. For example, bytes 06 01 00 07 give item 6
    // with value 7, and 02 00 FF 7F give item 2 with 0x7FFF. Bytes 06 02 00 07 claim two value
    // bytes where only one remains, so nothing is reported.
    const struct {
        const char* what;
        std::string reply;
        std::vector<Item> items;
    } cases[] = {
        {"two items and the end mark", "\x15\x04\x00\x01\x00\x00\x00\x06\x02\x00\xff\x7f\x01"s,
         {{0x15, 1}, {6, 0x7fff}}},
        {"nothing after the end mark counts", "\x01\x15\x02\x00\x05\x00"s, {}},
        {"a reply cut short for want of room", "\x06\x01\x00\x07\x02"s, {{6, 7}}},
        {"no end mark: the area's end stops the walk", "\x06\x01\x00\x07"s, {{6, 7}}},
        {"a header cut off", "\x06\x01\x00\x07\x06\x01"s, {{6, 7}}},
        {"a length past the area", "\x06\x01\x00\x07\x06\xff\xff\x01\x02"s, {{6, 7}}},
        {"a length one past the area", "\x06\x02\x00\x07"s, {}},
        {"an empty value", "\x06\x00\x00\x01"s, {{6, 0}}},
        {"negative values keep their sign", "\x06\x01\x00\xff\x07\x02\x00\x00\x80"s, {{6, -1}, {7, -32768}}},
        {"a value longer than four bytes keeps its low four", "\x06\x05\x00\x01\x02\x03\x04\x05"s,
         {{6, 0x04030201}}},
        {"an empty area", ""s, {}},
    };
    // EXPECT_EQ does not stop the test, so every case runs even after one fails.
    for (const auto& c : cases) EXPECT_EQ(Walk(c.reply), c.items) << c.what;
}

TEST(InfoReplies, FindsAnItemInsideAnother) {
    using std::string_literals::operator""s;
    // A statement's record counts: select, insert, update, delete inside the records item.
    const std::string reply =
        "\x17\x1d\x00"
        "\x0d\x04\x00\x00\x00\x00\x00"
        "\x0e\x04\x00\x03\x00\x00\x00"
        "\x0f\x04\x00\x02\x00\x00\x00"
        "\x10\x04\x00\x01\x00\x00\x00"
        "\x01\x01"s;
    // The records item holds 0x1d = 29 bytes: four seven-byte clusters and the inner end mark. The
    // final byte is the outer end mark.
    const auto records = FindInfoItem(reply.data(), reply.size(), isc_info_sql_records);
    // ASSERT ends the test here, since the lines below dereference records.
    ASSERT_TRUE(records.has_value());
    const auto count = [&](unsigned char item) {
        // The search is bounded by the records item's own length, and a missing item gives -1,
        // which no expected count equals.
        const auto c = FindInfoItem(records->Data, records->Length, item);
        return c ? c->AsInteger() : -1;
    };
    EXPECT_EQ(count(isc_info_req_insert_count), 3);
    EXPECT_EQ(count(isc_info_req_update_count), 2);
    EXPECT_EQ(count(isc_info_req_delete_count), 1);
    // The outer length is the bound, even where the area goes on.
    EXPECT_FALSE(FindInfoItem(reply.data(), 2, isc_info_sql_records).has_value());
    // An item absent at the outer level gives an empty result, not an error.
    EXPECT_FALSE(FindInfoItem(reply.data(), reply.size(), isc_info_sql_stmt_type).has_value());
}

TEST(ParameterBlocks, ShortClusterRefusesWhatOneLengthByteCannotSay) {
    std::string out;
    // The cluster is the tag, one length byte and the text: tag 28 is 0x1c and SYSDBA is six bytes
    // long.
    PutShortCluster(out, 28, "SYSDBA", 12, "user_name");
    EXPECT_EQ(out, std::string("\x1c\x06SYSDBA"));
    out.clear();
    PutShortCluster(out, 29, std::string(255, 'p'), 12, "password");
    // 255 is the largest length one byte can say: the tag, the length and 255 bytes make 257.
    EXPECT_EQ(out.size(), 257u);
    EXPECT_EQ(static_cast<unsigned char>(out[1]), 255);
    out.clear();
    // At 256 bytes the call raises client error 12, naming the constant from its last argument,
    // and leaves the output as it was.
    EXPECT_EQ(ClientErrorOf([&] { PutShortCluster(out, 29, std::string(256, 'p'), 12, "password"); }),
              std::make_pair(12, std::string("DPB Constant (isc_dpb_password) value is longer than 255 bytes")));
    EXPECT_TRUE(out.empty());  // nothing half-written

    // PutInt32LE appends the low byte first: 0x01020304 becomes 04 03 02 01, and -2, which is
    // 0xFFFFFFFE as uint32_t, becomes FE FF FF FF.
    PutInt32LE(out, 0x01020304u);
    PutInt32LE(out, static_cast<uint32_t>(-2));
    EXPECT_EQ(out, std::string("\x04\x03\x02\x01\xfe\xff\xff\xff", 8));
}

// ParseInt32 accepts blanks around the number, one sign, leading zeros and the whole int32_t
// range, from INT32_MIN to 2147483647.
TEST(ParameterBlocks, NumbersInParameterLines) {
    const struct {
        const char* text;
        int32_t value;
    } good[] = {{"42", 42}, {" 42\t", 42}, {"+7", 7}, {"-0", 0}, {"007", 7},
                {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}};
    for (const auto& c : good) EXPECT_EQ(ParseInt32(c.text), c.value) << c.text;
    // Each of these throws EConvertError quoting the text: empty or blank text, a bare sign, inner
    // blanks, one past either end of the range, hex, exponent notation and a number beyond 64
    // bits.
    for (const char* bad : {"", " ", "+", "-", "1 2", "2147483648", "-2147483649", "0x10", "1e3", "99999999999999999999"}) {
        try {
            ParseInt32(bad);
            // Reached only when ParseInt32 returned instead of throwing; any other exception type
            // escapes and fails the test.
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, std::string("'") + bad + "' is not a valid integer value");
        }
    }
}

}  // namespace
