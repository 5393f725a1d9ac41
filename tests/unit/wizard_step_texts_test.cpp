// Texts and file names the upgrade steps compute, and the requirements they check against.
#include <gtest/gtest.h>

#ifdef _WIN32
#include "client/WindowsApi.h"
#endif

#include <cstdlib>
#include <string>

#include "wizard/Requirements.h"
#include "wizard/StepTexts.h"

namespace kalto {
namespace {

// Units switch at 1024: below it whole bytes with "B", and zero or negative sizes give "0 b".
// 1048575 bytes prints as "1024,00 kB", so the unit is picked from the bytes before rounding, and
// GB is the largest unit even for INT64_MAX.
TEST(FormatSize, UnitsAndDecimalSeparator) {
    struct Case {
        int64_t bytes;
        const char* sep;
        const char* text;
    } cases[] = {
        {-5, ",", "0 b"},
        {0, ",", "0 b"},
        {1, ",", "1 B"},
        {1023, ",", "1023 B"},
        {1024, ",", "1,00 kB"},
        {1536, ".", "1.50 kB"},
        {1048575, ",", "1024,00 kB"},
        {1048576, ",", "1,00 MB"},
        {8192000, ",", "7,81 MB"},  // 1000 pages of 4096 bytes, twice
        {1073741823, ",", "1024,00 MB"},
        {1610612736, ",", "1,50 GB"},
        // Exact halves of a hundredth round away from zero.
        {1152, ",", "1,13 kB"},        // 1.125 kB
        {1703936, ",", "1,63 MB"},     // 1.625 MB
        {2281701376, ",", "2,13 GB"},  // 2.125 GB
        {1408, ",", "1,38 kB"},        // 1.375 kB
        {1034, ",", "1,01 kB"},        // 1.0097 kB
        {INT64_MAX, ",", "8589934592,00 GB"},
    };
    // Streaming the byte count names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(FormatSize(c.bytes, c.sep), c.text) << c.bytes;
}

#ifdef _WIN32
// The user's regional settings: scripts/test-windows runs the tests as a Polish user.
TEST(FormatSize, TakesTheSeparatorOfTheUsersRegionalSettings) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    // GetUserDefaultLocaleName returns 0 on failure, and the assertion stops the test there rather
    // than comparing against an unknown locale.
    ASSERT_GT(::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 0);
    const std::string sep = LocaleDecimalSeparator();
    // Only a Polish user pins the comma; on other machines the remaining checks still require a
    // non-empty separator that FormatSize actually uses.
    if (std::wstring(name) == L"pl-PL") {
        EXPECT_EQ(sep, ",");
    }
    EXPECT_FALSE(sep.empty());
    // Without a separator argument, FormatSize must give the same result as passing
    // LocaleDecimalSeparator().
    EXPECT_EQ(FormatSize(1536), "1" + sep + "50 kB");
}
#else
TEST(FormatSize, TakesTheSeparatorOfTheUsersLocale) {
    // C locale: a point. A Polish locale, where installed, gives a comma.
    ::setenv("LC_ALL", "C", 1);
    // The locale is switched between calls, so the test relies on FormatSize reading the separator
    // at each call rather than once.
    EXPECT_EQ(FormatSize(1536), "1.50 kB");
    ::setenv("LC_ALL", "pl_PL.UTF-8", 1);
    std::string sep = LocaleDecimalSeparator();
    EXPECT_TRUE(sep == "," || sep == ".");  // "." where the locale is not installed
    EXPECT_EQ(FormatSize(1536), "1" + sep + "50 kB");
    ::unsetenv("LC_ALL");
}
#endif

// Halving in one pass turns four blanks into two and three into two, since each pair collapses to
// one and the odd blank stays. A tab is not a blank here, so it is neither halved nor trimmed.
TEST(StatusLineText, HalvesBlankRunsInOnePassAndTrims) {
    EXPECT_EQ(StatusLineText("gbak:    writing table T1 "), "gbak:  writing table T1");
    EXPECT_EQ(StatusLineText("  a   b  "), "a  b");
    EXPECT_EQ(StatusLineText("   "), "");
    EXPECT_EQ(StatusLineText("\t1 record"), "\t1 record");
}

TEST(Requirements, ProductDefaults) {
    TRequirements r = ProductRequirements();
    // A full version string carrying both "2.5." and "Firebird" is accepted, while 2.1 and 3.0
    // servers are not.
    EXPECT_TRUE(r.ServerVersionAccepted("WI-V2.5.1.26351 Firebird 2.5"));
    EXPECT_FALSE(r.ServerVersionAccepted("WI-V2.1.3.18185 Firebird 2.1"));
    EXPECT_FALSE(r.ServerVersionAccepted("WI-V2.5.1.26351 InterBase"));  // "2.5." alone
    EXPECT_FALSE(r.ServerVersionAccepted("LI-V3.0.11.33637 Firebird 3.0"));
    // MinimumOds is the oldest accepted database structure, and UpgradedOds and ExpectedOds are
    // what a rebuild produces.
    EXPECT_EQ(r.MinimumOds.Text(), "11.1");
    EXPECT_EQ(r.UpgradedOds.Text(), "11.2");
    EXPECT_EQ(r.ExpectedOds.Text(), "11.2");
    EXPECT_EQ(r.StructureMajor, 69);
    EXPECT_EQ(r.StructureMinor, 9);
    EXPECT_FALSE(r.Demonstration);
}

TEST(Requirements, DemonstrationAdoptsTheServerAndTheDatabase) {
    TRequirements r = DemonstrationRequirements();
    r.AdoptServer("LI-V3.0.11.33637 Firebird 3.0");
    EXPECT_TRUE(r.ServerVersionAccepted("LI-V3.0.11.33637 Firebird 3.0"));
    EXPECT_FALSE(r.ServerVersionAccepted("WI-V2.5.1.26351 Firebird 2.5"));
    // After adopting, MinimumOds and ExpectedOds equal the database's 12.0.
    r.AdoptDatabaseOds({12, 0});
    EXPECT_EQ(r.MinimumOds.Text(), "12.0");
    EXPECT_TRUE(TOdsVersion({12, 0}) < r.UpgradedOds);  // counts as needing the rebuild
    EXPECT_EQ(r.ExpectedOds.Text(), "12.0");

    // The product's requirements never adapt.
    TRequirements p = ProductRequirements();
    p.AdoptServer("LI-V3.0.11.33637 Firebird 3.0");
    p.AdoptDatabaseOds({12, 0});
    EXPECT_FALSE(p.ServerVersionAccepted("LI-V3.0.11.33637 Firebird 3.0"));
    EXPECT_EQ(p.MinimumOds.Text(), "11.1");
}

TEST(Requirements, ServerOdsByVersion) {
    EXPECT_EQ(ServerOdsOf("WI-V2.5.1.26351 Firebird 2.5").Text(), "11.2");
    EXPECT_EQ(ServerOdsOf("WI-V2.1.3.18185 Firebird 2.1").Text(), "11.1");
    EXPECT_EQ(ServerOdsOf("LI-V3.0.11.33637 Firebird 3.0").Text(), "12.0");
    // An unrecognised version string yields an ODS with Major 0 rather than an error.
    EXPECT_EQ(ServerOdsOf("something else").Major, 0);
}

}  // namespace
}  // namespace kalto
