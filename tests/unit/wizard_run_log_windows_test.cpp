// The run's log file on Windows: beside a database whose name holds Polish letters, written
// as the run goes, and in the state directory, private to this account, where the database's
// directory cannot take it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "RunLogFile.h"
#include "TextCodec.h"

namespace kalto {
namespace {

namespace fs = std::filesystem;

const LocalTime kStart{2026, 12, 12, 14, 3, 28, 415};
const std::string kSuffix = ".upgrade-20261212-140328.log";

// The directory of a database that will not take a file of ours.
class TRefusingPlatform : public TPlatform {
public:
    // Returning false for every request makes the database's directory look unable to take the
    // log. This drives TRunLogFile to the state-directory fallback.
    bool CreateFileLike(const std::string&, const std::string&) const override { return false; }
};

class WindowsRunLog : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path base = fs::temp_directory_path();
        // Numbered names are tried until create_directory reports a newly made directory, so a
        // directory left by an earlier run is never reused.
        for (int i = 0;; ++i) {
            root_ = base / ("kalto-run-log-" + std::to_string(i));
            if (fs::create_directory(root_)) break;
        }
        // The Polish directory name makes the log's path go through the non-ASCII conversion
        // between std::filesystem paths and the std::string text the log class takes.
        fs::create_directories(root_ / L"Księgowość");
        db_ = TextFromPath(root_ / L"Księgowość" / L"KALTO.FDB");
        std::ofstream(PathFromText(db_)) << "database";
        // The state directory is only named here and not created; the first test checks that it
        // still does not exist at its end.
        state_ = TextFromPath(root_ / L"stan" / L"kalto");
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(root_, ec);
    }
    static std::string Slurp(const std::string& file) {
        // Binary mode keeps line ends as written, so the checks see exactly "\n" and not a
        // translated form.
        std::ifstream in(PathFromText(file), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path root_;
    std::string db_, state_;
};

TEST_F(WindowsRunLog, BesideTheDatabaseWrittenAsTheRunGoes) {
    TRunLogFile log(state_);
    log.Begin(kStart, "KALTO.FDB");
    log.Add("a > Rozpoczęcie aktualizacji");
    // The line added before Locate must still reach the file once the log moves beside the
    // database.
    log.Locate(db_);
    EXPECT_EQ(log.Path(), db_ + kSuffix);
    log.Add("b > Wystąpił wyjątek: \"pierwszy\r\ndrugi\"");
    // The CRLF inside a message is stored as a single "\n", and every entry ends with "\n".
    EXPECT_EQ(Slurp(db_ + kSuffix), "a > Rozpoczęcie aktualizacji\nb > Wystąpił wyjątek: \"pierwszy\ndrugi\"\n");
    EXPECT_EQ(log.Settle(), "Dziennik aktualizacji zapisano w pliku \"" + db_ + kSuffix + "\".");
    log.Close();
    EXPECT_FALSE(fs::exists(PathFromText(state_)));
}

TEST_F(WindowsRunLog, StateDirectoryWhereTheDatabasesDirectoryCannotTakeIt) {
    const TRefusingPlatform refusing;
    const struct {
        const char* what;
        const TPlatform* platform;
        std::string located;
    } cases[] = {
        {"directory refuses the file", &refusing, db_},
        {"a database on a Linux server", &SystemPlatform(), "/data/KALTO.FDB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Each case starts from a missing state directory, so the second-run check below meets
        // only that case's own file.
        fs::remove_all(PathFromText(state_), ec);
        TRunLogFile log(state_, *c.platform);
        log.Begin(kStart, "KALTO.FDB");
        log.Add("a > pierwszy");
        log.Locate(c.located);
        // The file name is the name given to Begin plus the suffix, placed under the state
        // directory with a backslash separator.
        const std::string path = state_ + "\\KALTO.FDB" + kSuffix;
        EXPECT_EQ(log.Settle(), "Dziennik aktualizacji zapisano w pliku \"" + path + "\".");
        log.Close();
        EXPECT_EQ(Slurp(path), "a > pierwszy\n");
        EXPECT_FALSE(fs::exists(PathFromText(db_ + kSuffix)));
        // A second run of the same second never overwrites it.
        TRunLogFile again(state_, *c.platform);
        again.Begin(kStart, "KALTO.FDB");
        again.Add("x > drugi");
        again.Locate(c.located);
        // rfind(..., 0) == 0 checks that Settle's text starts with the failure sentence.
        EXPECT_EQ(again.Settle().rfind("Nie można zapisać dziennika", 0), 0u);
        again.Close();
        // The first run's file keeps only its own line after the refused second run.
        EXPECT_EQ(Slurp(path), "a > pierwszy\n");
    }
}

}  // namespace
}  // namespace kalto
