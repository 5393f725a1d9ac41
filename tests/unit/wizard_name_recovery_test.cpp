// Finding the file an interrupted run left under its "_old" name, and giving its name back
// without ever overwriting anything.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "wizard/MemoryView.h"
#include "wizard/NameRecovery.h"
#include "wizard/Platform.h"

namespace kalto {
namespace {

// An in-memory directory.
class TFakeFiles : public TPlatform {
public:
    mutable std::set<std::string> Files;
    bool FileExists(const std::string& path) const override { return Files.count(path) > 0; }
    bool RenameFile(const std::string& from, const std::string& to) const override {
        if (!Files.count(from) || Files.count(to)) return false;
        Files.erase(from);
        Files.insert(to);
        return true;
    }
};

TEST(NameRecovery, FindsOnlyAMissingDatabaseWithItsOldFileBeside) {
    struct Case {
        std::set<std::string> files;
        const char* path;
        const char* file;
        bool found;
    } cases[] = {
        {{"/db/baza.fdb_old"}, "/db/", "baza.fdb", true},
        {{"/db/baza.fdb_old"}, " /db ", " baza.fdb ", true},  // trimmed, separator added
        {{"/db/baza.fdb", "/db/baza.fdb_old"}, "/db/", "baza.fdb", false},  // in place
        {{}, "/db/", "baza.fdb", false},
        {{"/db/baza.fdb_old"}, "KALTO", "", false},  // an alias: no file to look at
        {{"baza.fdb_old"}, "", "baza.fdb", true},
    };
    for (const auto& c : cases) {
        TFakeFiles fs;
        fs.Files = c.files;
        auto found = FindInterruptedRun(c.path, c.file, fs);
        EXPECT_EQ(found.has_value(), c.found) << c.path << "|" << c.file;
    }
}

TEST(NameRecovery, AsksRestoresAndNeverOverwrites) {
    TFakeFiles fs;
    fs.Files = {"/db/baza.fdb_old"};
    TMemoryView view;
    view.YesNoAnswer = false;
    EXPECT_FALSE(OfferNameRecovery(view, "/db/", "baza.fdb", fs, false, " (podpowiedź)"));
    EXPECT_EQ(fs.Files, std::set<std::string>{"/db/baza.fdb_old"});
    ASSERT_FALSE(view.Warnings.empty());
    EXPECT_NE(view.Warnings.back().find("(podpowiedź)"), std::string::npos);

    // Agreed, but something took the name in the meantime: nothing is overwritten.
    view.YesNoAnswer = true;
    {
        TNameRecovery r{"/db/baza.fdb", "/db/baza.fdb_old"};
        TFakeFiles taken;
        taken.Files = {"/db/baza.fdb", "/db/baza.fdb_old"};
        EXPECT_FALSE(RestoreDatabaseName(r, taken));
        EXPECT_EQ(taken.Files, (std::set<std::string>{"/db/baza.fdb", "/db/baza.fdb_old"}));
    }
    EXPECT_TRUE(OfferNameRecovery(view, "/db/", "baza.fdb", fs, false, ""));
    EXPECT_EQ(fs.Files, std::set<std::string>{"/db/baza.fdb"});
    // Without asking (the console's switch).
    fs.Files = {"/db/baza.fdb_old"};
    TMemoryView silent;
    silent.YesNoAnswer = false;
    EXPECT_TRUE(OfferNameRecovery(silent, "/db/", "baza.fdb", fs, true, ""));
    EXPECT_EQ(fs.Files, std::set<std::string>{"/db/baza.fdb"});
}

}  // namespace
}  // namespace kalto
