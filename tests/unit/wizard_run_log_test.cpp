// The run's log kept as a file: its name, its place beside the database or in the state
// directory, the lines held until the place is known, and the driver writing it.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "IB.h"
#include "RunDriver.h"
#include "RunLogFile.h"
#include "WizardTestViews.h"

namespace kalto {
namespace {

namespace fs = std::filesystem;

const LocalTime kStart{2026, 12, 12, 14, 3, 28, 415};
const std::string kSuffix = ".upgrade-20261212-140328.log";

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The directory of a database that will not take a file of ours.
class TRefusingPlatform : public TPlatform {
public:
    bool CreateFileLike(const std::string&, const std::string&) const override {
        errno = EACCES;
        return false;
    }
};

class RunLogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kalto-run-log-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        state_ = dir_ + "/state/kalto";
        fs::create_directories(dir_ + "/db");
        db_ = dir_ + "/db/KALTO.FDB";
        std::ofstream(db_) << "database";
        ::chmod(db_.c_str(), 0640);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> StateFiles() const {
        std::vector<std::string> names;
        if (fs::exists(state_))
            for (const auto& e : fs::directory_iterator(state_)) names.push_back(e.path().filename());
        return names;
    }

    std::string dir_, state_, db_;
};

TEST(RunLogFileName, StartTimeAndDatabaseFile) {
    EXPECT_EQ(RunLogFileName("/data/KALTO.FDB", kStart), "/data/KALTO.FDB" + kSuffix);
    EXPECT_EQ(RunLogFileName("baza.fdb", LocalTime{2027, 1, 2, 3, 4, 5, 6}),
              "baza.fdb.upgrade-20270102-030405.log");
}

TEST(RunLogFileName, StateDirectory) {
    const struct {
        std::string stateHome, home, expected;
    } cases[] = {
        {"/srv/stan", "/home/jan", "/srv/stan/kalto"},
        {"", "/home/jan", "/home/jan/.local/state/kalto"},
        {"stan", "/home/jan", "/home/jan/.local/state/kalto"},  // a relative value is ignored
        {"/srv/stan", "", "/srv/stan/kalto"},
        {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KaltoStateDirectory(c.stateHome, c.home), c.expected) << c.stateHome << " " << c.home;
}

TEST_F(RunLogFileTest, BesideTheDatabaseWithItsOwnerAndModeWrittenAsTheRunGoes) {
    // Root can give the file away: the database's owner, not ours, must be the log's.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(db_.c_str(), 4321, 4322), 0);
    }

    TRunLogFile log(state_);
    log.Begin(kStart, "KALTO.FDB");
    log.Add("12.12.2026 14:03:28.415 > Rozpoczęcie aktualizacji");
    log.Add("12.12.2026 14:03:28.416 > 1. Łączenie z serwerem Firebird SQL");
    const std::string path = db_ + kSuffix;
    EXPECT_FALSE(fs::exists(path));  // held until the server names the database

    log.Locate(db_);
    EXPECT_EQ(log.Path(), path);
    log.Add("12.12.2026 14:03:29.000 > Wystąpił wyjątek: \"pierwszy\r\ndrugi\"");
    // A run that dies now leaves these lines behind.
    EXPECT_EQ(Slurp(path),
              "12.12.2026 14:03:28.415 > Rozpoczęcie aktualizacji\n"
              "12.12.2026 14:03:28.416 > 1. Łączenie z serwerem Firebird SQL\n"
              "12.12.2026 14:03:29.000 > Wystąpił wyjątek: \"pierwszy\ndrugi\"\n");

    log.Locate(dir_ + "/other/B.FDB");  // the place is taken once per run
    const std::string last = log.Settle();
    EXPECT_EQ(last, "Dziennik aktualizacji zapisano w pliku \"" + path + "\".");
    log.Add("12.12.2026 14:03:30.000 > " + last);
    log.Close();
    log.Add("po zakończeniu");
    const std::string text = Slurp(path);
    EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), "12.12.2026 14:03:30.000 > " + last + "\n");

    struct stat database {}, kept {};
    ASSERT_EQ(::stat(db_.c_str(), &database), 0);
    ASSERT_EQ(::stat(path.c_str(), &kept), 0);
    EXPECT_EQ(std::make_tuple(kept.st_uid, kept.st_gid, kept.st_mode & 07777),
              std::make_tuple(database.st_uid, database.st_gid, database.st_mode & 07777));
    EXPECT_TRUE(StateFiles().empty());
}

TEST_F(RunLogFileTest, StateDirectoryWhereTheDatabasesDirectoryCannotTakeIt) {
    const TPlatform& real = SystemPlatform();
    const TRefusingPlatform refusing;
    struct Case {
        const char* what;
        const TPlatform* platform;
        std::string located;  // empty: the run ends before the server names the database
        std::string hint;
        std::string stateName;
        bool olderFileBeside = false;
    };
    const Case cases[] = {
        {"directory not on this machine", &real, "C:\\KALTO\\KALTO.FDB", "KALTO.FDB", "KALTO.FDB"},
        {"directory refuses the file", &refusing, db_, "KALTO.FDB", "KALTO.FDB"},
        {"a file of that name is never overwritten", &real, db_, "KALTO.FDB", "KALTO.FDB", true},
        {"stopped before step 3: the file edit", &real, "", " baza.fdb ", "baza.fdb"},
        {"stopped before step 3: a full path in the path edit", &real, "", "/data/baza.fdb", "baza.fdb"},
        {"stopped before step 3: an alias", &real, "kalto_alias", "kalto_alias", "kalto_alias"},
        {"stopped before step 3: nothing to name it by", &real, "", "/data/", "kalto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(state_);
        fs::remove(db_ + kSuffix);
        if (c.olderFileBeside) std::ofstream(db_ + kSuffix) << "older";

        TRunLogFile log(state_, *c.platform);
        log.Begin(kStart, c.hint);
        log.Add("a > pierwszy");
        if (!c.located.empty()) log.Locate(c.located);
        log.Add("b > drugi");
        const std::string path = state_ + "/" + c.stateName + kSuffix;
        const std::string last = log.Settle();
        EXPECT_EQ(last, "Dziennik aktualizacji zapisano w pliku \"" + path + "\".");
        log.Add("c > " + last);
        log.Close();

        EXPECT_EQ(Slurp(path), "a > pierwszy\nb > drugi\nc > " + last + "\n");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(StateFiles().size(), 1u);
        if (c.olderFileBeside) EXPECT_EQ(Slurp(db_ + kSuffix), "older");
        else EXPECT_FALSE(fs::exists(db_ + kSuffix));
    }
}

TEST_F(RunLogFileTest, NoPlaceAtAllIsSaidInTheLastLine) {
    const TRefusingPlatform refusing;
    TRunLogFile log("/dev/null/kalto", refusing);
    log.Begin(kStart, "KALTO.FDB");
    log.Add("a > pierwszy");
    log.Locate(db_);
    log.Add("b > drugi");
    EXPECT_EQ(log.Settle(),
              "Nie można zapisać dziennika aktualizacji do pliku (katalog: \"/dev/null/kalto\").");
    EXPECT_EQ(log.Path(), "");
    log.Close();
    EXPECT_FALSE(fs::exists(db_ + kSuffix));

    // Nor is a file of that name in the state directory ever overwritten.
    fs::create_directories(state_);
    std::ofstream(state_ + "/baza.fdb" + kSuffix) << "older";
    TRunLogFile again(state_);
    again.Begin(kStart, "baza.fdb");
    again.Add("a > pierwszy");
    EXPECT_EQ(again.Settle(),
              "Nie można zapisać dziennika aktualizacji do pliku (katalog: \"" + state_ + "\").");
    EXPECT_EQ(Slurp(state_ + "/baza.fdb" + kSuffix), "older");
}

// A disk that fills up in the middle of the run: the last line must not claim a whole log.
TEST_F(RunLogFileTest, LinesThatCouldNotBeWrittenAreOwned) {
    TRunLogFile log(state_);
    log.Begin(kStart, "KALTO.FDB");
    log.Locate(db_);
    log.Add("a > pierwszy");
    // Files of this process may grow to 64 bytes only, and going past it is an error, not a signal.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    log.Add("b > " + std::string(100, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(log.Settle(), "Dziennik aktualizacji w pliku \"" + db_ + kSuffix +
                                "\" jest niepełny: nie wszystkie wiersze udało się zapisać.");
}

// Through the driver: the file holds every line the log showed, the last naming the file,
// and each run starts a file of its own.
TEST_F(RunLogFileTest, DriverKeepsEveryLineOfEachRun) {
    test::TRecordingView view;
    view.Path = "/data/";
    view.File = "baza.fdb";
    RunState state;
    test::TFakeClock clock;
    TRunDriver driver(view, state, clock);
    TRunLogFile log(state_);
    driver.SetRunLog(&log);
    for (int n = 1; n <= kStepCount; ++n)
        driver.SetStepBody(n, [this, n](StepContext& c) {
            if (n == 3) c.State.DatabaseLocation = db_;
            c.SetResult(Colour::Green, "OK");
            return StepOutcome::Passed;
        });

    auto joined = [&] {
        std::string all;
        for (const std::string& line : view.Log) all += line + "\n";
        return all;
    };
    EXPECT_FALSE(driver.Run().Failed);
    const std::string first = db_ + kSuffix;  // the fake clock's run starts at 14:03:28
    EXPECT_EQ(view.LogTexts().back(), "Dziennik aktualizacji zapisano w pliku \"" + first + "\".");
    EXPECT_EQ(view.LogTexts()[view.Log.size() - 2].rfind("Zakończenie aktualizacji (", 0), 0u);
    EXPECT_EQ(Slurp(first), joined());

    // The next run fails before the server names the database: its log is not added to the
    // first one, but kept in the state directory under the name the operator gave.
    driver.SetStepBody(2, [](StepContext&) -> StepOutcome { throw Exception("Nieprawidłowa wersja serwera: X"); });
    EXPECT_TRUE(driver.Run().Failed);
    ASSERT_EQ(StateFiles().size(), 1u);
    const std::string second = state_ + "/" + StateFiles()[0];
    EXPECT_EQ(StateFiles()[0].rfind("baza.fdb.upgrade-20261212-", 0), 0u);
    EXPECT_EQ(view.LogTexts().back(), "Dziennik aktualizacji zapisano w pliku \"" + second + "\".");
    EXPECT_EQ(Slurp(second), joined());
    EXPECT_EQ(Slurp(first).find("Nieprawidłowa"), std::string::npos);
}

}  // namespace
}  // namespace kalto
