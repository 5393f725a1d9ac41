// Runs through the real driver with step bodies of the test's own, observed through a view
// that records what the window would show.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Design.h"
#include "IB.h"
#include "Platform.h"
#include "RunDriver.h"
#include "TestServer.h"
#include "TextCodec.h"
#include "WizardTestViews.h"

namespace kalto {
namespace {

using test::TFakeClock;
using test::TRecordingView;

struct Harness {
    TRecordingView view;
    RunState state;
    TFakeClock clock;
    TRunDriver driver{view, state, clock};

    Harness() {
        view.Path = "/data";
        view.File = "baza.fdb";
    }
    // Steps 1..14 pass with a green "OK".
    void AllPass() {
        for (int n = 1; n <= kStepCount; ++n) {
            driver.SetStepBody(n, [](StepContext& c) {
                c.SetResult(Colour::Green, "OK");
                return StepOutcome::Passed;
            });
        }
    }
    const LabelState& Info(int n) const { return view.Label(n, RowLabel::Info); }
    // Step 9 moves the database file `d` to its "_old" name, as the real step does.
    void MoveAsideAtStep9(const std::string& d) {
        driver.SetStepBody(9, [d](StepContext& c) {
            c.State.DatabaseFileName = d;
            if (!SystemPlatform().RenameFile(d, d + "_old")) throw Exception("rename failed");
            c.State.OldFileName = d + "_old";
            c.SetResult(Colour::Green, "OK");
            return StepOutcome::Passed;
        });
    }
};

void ExpectUntouchedRows(const Harness& h, int from) {
    for (int n = from; n <= kStepCount; ++n) {
        SCOPED_TRACE("row " + std::to_string(n));
        EXPECT_FALSE(h.view.Label(n, RowLabel::Title).Enabled);
        EXPECT_FALSE(h.Info(n).Enabled);
        EXPECT_EQ(h.Info(n).Caption, "...");
        EXPECT_EQ(h.view.Label(n, RowLabel::Time).Caption, "00:00:00:000");
    }
}

// A fresh directory with a database file "BAZA.FDB" that holds "original"; the file's path.
std::string OriginalDatabase() {
    const std::string d = test::MakeTestDir("wizard-recovery") + "/BAZA.FDB";
    std::ofstream(d) << "original";
    return d;
}

// Whatever happened, the end of a run gives the controls back.
void ExpectRunEnded(const Harness& h) {
    EXPECT_TRUE(h.view.StartEnabled);
    EXPECT_TRUE(h.view.ConnectionEnabled);
    EXPECT_EQ(h.view.Progress, 0);
    EXPECT_EQ(h.view.LogFreeze, 0);
    EXPECT_FALSE(h.view.WaitCursor);
    ASSERT_FALSE(h.view.Log.empty());
    EXPECT_EQ(h.view.LogTexts().back().rfind("Zakończenie aktualizacji (", 0), 0u);
}

TEST(RunDriver, FullRunShowsEveryStepWithItsDuration) {
    Harness h;
    h.AllPass();
    h.driver.SetStepBody(3, [&](StepContext& c) {
        c.SetStatus("Łączenie ...");
        h.clock.Advance(3120);
        c.SetResult(Colour::Green, "OK");
        return StepOutcome::Passed;
    });
    const RunOutcome out = h.driver.Run();
    EXPECT_TRUE(out.Started);
    EXPECT_FALSE(out.Failed);
    EXPECT_EQ(out.LastStep, kStepCount);

    EXPECT_EQ(h.view.Begin.Caption, "Rozpoczęcie 14:03:28.415");  // after the 1 s reset pause
    EXPECT_EQ(h.view.Label(3, RowLabel::Time).Caption, "00:00:03.120");
    EXPECT_EQ(h.view.Label(2, RowLabel::Time).Caption, "00:00:00.000");
    // 14 pauses of 100 ms after the steps, and 3.12 s in step 3.
    EXPECT_EQ(h.view.End.Caption, "Łączny czas 00:00:04.520");
    for (int n = 1; n <= kStepCount; ++n) {
        EXPECT_TRUE(h.view.Label(n, RowLabel::Title).Enabled);
        EXPECT_FALSE(h.view.Label(n, RowLabel::Title).Bold);
        EXPECT_EQ(h.Info(n).FontColour, Colour::Green);
    }
    ExpectRunEnded(h);
    EXPECT_TRUE(h.view.LogTabShown);  // LblInfo11 begins with "OK"
    EXPECT_EQ(h.view.Status, "");
    EXPECT_EQ(std::count(h.view.StatusHistory.begin(), h.view.StatusHistory.end(), "Łączenie ..."), 1);

    const std::vector<std::string> log = h.view.LogTexts();
    ASSERT_EQ(log.size(), 2u + 2u * kStepCount);
    EXPECT_EQ(log[0],
              "Rozpoczęcie aktualizacji (serwer: \"127.0.0.1\" ścieżka: \"/data\" plik: "
              "\"baza.fdb\")");
    EXPECT_EQ(log[1], "1. Łączenie z serwerem Firebird SQL");
    EXPECT_EQ(log[2], "OK");
    EXPECT_EQ(log[27], "14. Odtwarzanie procedur składowanych");
    EXPECT_EQ(log.back(), "Zakończenie aktualizacji (00:00:04.520)");
    EXPECT_EQ(h.view.Log[0].substr(0, 26), "12.12.2026 14:03:28.415 > ");
}

TEST(RunDriver, FailureAtStepKStopsTheRunAndShowsTheMessage) {
    for (int k : {1, 5, 12, 14}) {
        SCOPED_TRACE("failing step " + std::to_string(k));
        Harness h;
        h.AllPass();
        h.view.Log = {"log of the previous run"};
        h.driver.SetStepBody(k, [](StepContext& c) -> StepOutcome {
            c.SetStatus("pracuję");
            throw Exception("Nieprawidłowa wersja serwera: WI-V2.1.3.18185 Firebird 2.1");
        });
        const RunOutcome out = h.driver.Run();
        EXPECT_TRUE(out.Failed);
        EXPECT_EQ(out.LastStep, k);

        const std::string msg = "Nieprawidłowa wersja serwera: WI-V2.1.3.18185 Firebird 2.1";
        EXPECT_EQ(h.Info(k).FontColour, Colour::Red);
        EXPECT_EQ(h.Info(k).Caption, msg);
        EXPECT_EQ(h.Info(k).Hint, msg);
        EXPECT_TRUE(h.view.Label(k, RowLabel::Title).Enabled);
        EXPECT_FALSE(h.view.Label(k, RowLabel::Title).Bold);
        if (k < kStepCount) ExpectUntouchedRows(h, k + 1);
        ExpectRunEnded(h);
        EXPECT_EQ(h.view.Status, "");
        EXPECT_EQ(h.view.Warnings,
                  std::vector<std::string>{"Uwaga: W czasie aktualizacji wystąpił błąd: \"" + msg +
                                           "\""});
        EXPECT_FALSE(h.view.LogTabShown && k <= 11);

        const std::vector<std::string> log = h.view.LogTexts();
        ASSERT_EQ(log.size(), 2u + 2u * static_cast<size_t>(k) + 1u);
        EXPECT_EQ(log[log.size() - 4], StepTitle(k));
        EXPECT_EQ(log[log.size() - 3], "...");
        EXPECT_EQ(log[log.size() - 2], "Wystąpił wyjątek: \"" + msg + "\"");
    }
}

TEST(RunDriver, StepFourStopsWithoutFailureWhenNoUpgradeIsNeeded) {
    Harness h;
    h.AllPass();
    h.driver.SetStepBody(4, [](StepContext& c) {
        c.SetResult(Colour::Green, "OK (ODS: 11.2 nie wymagana aktualizacja)");
        return StepOutcome::Finished;
    });
    const RunOutcome out = h.driver.Run();
    EXPECT_TRUE(out.Started);
    EXPECT_FALSE(out.Failed);
    EXPECT_EQ(out.LastStep, 4);
    EXPECT_EQ(h.Info(4).Caption, "OK (ODS: 11.2 nie wymagana aktualizacja)");
    EXPECT_TRUE(h.view.Warnings.empty());
    ExpectUntouchedRows(h, 5);
    ExpectRunEnded(h);
    EXPECT_FALSE(h.view.LogTabShown);
}

TEST(RunDriver, FailedOutcomeWithoutMessageCountsAsFailure) {
    for (const bool setResult : {true, false}) {
        Harness h;
        h.AllPass();
        h.driver.SetStepBody(13, [setResult](StepContext& c) {
            if (setResult) c.SetResult(Colour::Red, "Błąd (ODS: 11.1 wymagana aktualizacja)");
            return StepOutcome::Failed;
        });
        EXPECT_TRUE(h.driver.Run().Failed);
        EXPECT_TRUE(h.view.Warnings.empty());
    }
    Harness none;  // a step without a body has failed
    EXPECT_TRUE(none.driver.Run().Failed);
    EXPECT_EQ(none.view.LogTexts().size(), 4u);
}

TEST(RunDriver, ErrorWithoutMessageEndsTheRunSilently) {
    Harness h;
    h.AllPass();
    h.driver.SetStepBody(6, [](StepContext& c) -> StepOutcome {
        c.SetStatus("liczę");
        throw 42;
    });
    const RunOutcome out = h.driver.Run();
    EXPECT_TRUE(out.Failed);
    EXPECT_TRUE(h.view.Warnings.empty());
    // The frame still finished the step's row before the error went on.
    EXPECT_EQ(h.view.Label(6, RowLabel::Time).Caption, "00:00:00.000");
    EXPECT_EQ(h.Info(6).Caption, "...");
    ExpectUntouchedRows(h, 7);
    ExpectRunEnded(h);
    const std::vector<std::string> log = h.view.LogTexts();
    EXPECT_EQ(log[log.size() - 3], "6. Sprawdzanie dostępnego miejsca na dysku");
    EXPECT_EQ(log[log.size() - 2], "...");
    for (const std::string& line : log) EXPECT_EQ(line.find("Wystąpił wyjątek"), std::string::npos);
}

TEST(RunDriver, ServerMessageIsDecodedAndCutByCharacters) {
    Harness h;
    h.AllPass();
    // 99 ASCII letters, then "łąka" in WIN1250: the cut falls right after "ł".
    const std::string win1250 = std::string(99, 'x') + "\xB3\xB9ka";
    h.driver.SetStepBody(2, [&](StepContext&) -> StepOutcome {
        throw EIBInterBaseError(-902, 335544344, "  " + win1250 + "  ");
    });
    h.driver.Run();
    const std::string full = "  " + std::string(99, 'x') + "łąka  ";
    // Cut first, then trimmed: 100 characters from the message's start.
    EXPECT_EQ(h.Info(2).Caption, std::string(98, 'x'));
    EXPECT_EQ(h.Info(2).Hint, full);
    EXPECT_EQ(h.view.LogTexts()[h.view.Log.size() - 2], "Wystąpił wyjątek: \"" + full + "\"");

    Harness g;
    g.AllPass();
    g.driver.SetStepBody(2, [&](StepContext&) -> StepOutcome { throw Exception(std::string(99, 'x') + "łąka"); });
    g.driver.Run();
    EXPECT_EQ(g.Info(2).Caption, std::string(99, 'x') + "ł");
    EXPECT_TRUE(IsValidUtf8(g.Info(2).Caption));
}

// The end of a run gives the database its name back when the run had moved it aside and
// nothing took the name.
TEST(RunDriver, RecoveryRenameAtTheEndOfTheRun) {
    struct Case {
        const char* name;
        int failingStep;
        bool restoredFileTakesName;  // step 12 renamed "_new" to D before the failure
        bool step11Ok;
        bool expectOriginalAtD;
        bool expectLogTab;
    };
    const Case cases[] = {
        {"backup fails", 10, false, false, true, false},
        {"rename back fails", 12, false, true, true, true},
        {"later step fails after the restored file took the name", 13, true, true, false, true},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string d = OriginalDatabase();
        Harness h;
        h.AllPass();
        h.MoveAsideAtStep9(d);
        h.driver.SetStepBody(11, [&](StepContext& c) {
            std::ofstream(d + "_new") << "restored";
            c.SetResult(Colour::Green, tc.step11Ok ? "OK (Plik odtworzony)" : "?");
            return StepOutcome::Passed;
        });
        h.driver.SetStepBody(12, [&](StepContext& c) -> StepOutcome {
            if (tc.restoredFileTakesName) {
                SystemPlatform().RenameFile(d + "_new", d);
                c.SetResult(Colour::Green, "OK");
                return StepOutcome::Passed;
            }
            throw Exception("Nie można przywrócić nazwy pliku.");
        });
        h.driver.SetStepBody(tc.failingStep, [](StepContext&) -> StepOutcome {
            throw Exception("Operacja nie powiodła się.");
        });
        // The steps' recovery runs exactly when the name goes back, and before it does.
        bool recovered = false;
        h.driver.SetRecovery([&](TRunDriver&) {
            recovered = true;
            EXPECT_TRUE(SystemPlatform().FileExists(d + "_old"));
            EXPECT_FALSE(SystemPlatform().FileExists(d));
        });
        EXPECT_TRUE(h.driver.Run().Failed);
        EXPECT_EQ(recovered, tc.expectOriginalAtD);
        std::string content;
        std::ifstream(d) >> content;  // closed at once: Windows removes no open file
        EXPECT_EQ(content, tc.expectOriginalAtD ? "original" : "restored");
        EXPECT_EQ(SystemPlatform().FileExists(d + "_old"), !tc.expectOriginalAtD);
        EXPECT_EQ(h.view.LogTabShown, tc.expectLogTab);
        std::filesystem::remove_all(DirectoryPart(d));
    }
}

// Whatever the steps' recovery runs into, the name still goes back: an error with a
// message, one without, or a step that escaped the frame with a bare throw.
TEST(RunDriver, RecoveryThatFailsStillGivesTheNameBack) {
    struct Case {
        const char* name;
        std::function<void()> recovery;
        bool stepEscapes;
    } cases[] = {
        {"recovery raises a message", [] { throw Exception("serwer nie odpowiada"); }, false},
        {"recovery raises without a message", [] { throw 7; }, false},
        {"step escapes the frame", [] {}, true},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string d = OriginalDatabase();
        Harness h;
        h.AllPass();
        h.MoveAsideAtStep9(d);
        h.driver.SetStepBody(10, [&](StepContext&) -> StepOutcome {
            if (tc.stepEscapes) throw 42;
            throw Exception("Operacja wykonania kopii nie powiodła się.");
        });
        int recoveries = 0;
        h.driver.SetRecovery([&](TRunDriver&) {
            ++recoveries;
            tc.recovery();
        });
        EXPECT_TRUE(h.driver.Run().Failed);
        EXPECT_EQ(recoveries, 1);
        EXPECT_TRUE(SystemPlatform().FileExists(d));
        EXPECT_FALSE(SystemPlatform().FileExists(d + "_old"));
        // Giving the name back again finds nothing to do.
        EXPECT_TRUE(h.driver.GiveDatabaseBack());
        EXPECT_EQ(recoveries, 1);
        ExpectRunEnded(h);
        std::filesystem::remove_all(DirectoryPart(d));
    }
}

// When the name cannot be given back, the operator is told where the database is.
TEST(RunDriver, NameThatCannotComeBackIsReported) {
    const std::string dir = test::MakeTestDir("wizard-recovery");
    const std::string d = dir + "/BAZA.FDB";
    Harness h;
    h.AllPass();
    h.driver.SetStepBody(9, [&](StepContext& c) {
        // The file under its "_old" name is gone as well (moved away by someone else).
        c.State.DatabaseFileName = d;
        c.State.OldFileName = d + "_old";
        c.SetResult(Colour::Green, "OK");
        return StepOutcome::Passed;
    });
    h.driver.SetStepBody(10, [](StepContext&) -> StepOutcome {
        throw Exception("Operacja wykonania kopii nie powiodła się.");
    });
    EXPECT_TRUE(h.driver.Run().Failed);
    const std::string message = "Nie można przywrócić nazwy pliku \"" + d + "_old\" na \"" + d +
                                "\". Baza danych pozostała w pliku \"" + d + "_old\".";
    ASSERT_EQ(h.view.Warnings.size(), 2u);
    EXPECT_EQ(h.view.Warnings[1], "Uwaga: " + message);
    const std::vector<std::string> log = h.view.LogTexts();
    EXPECT_EQ(log[log.size() - 2], message);
    ExpectRunEnded(h);
    std::filesystem::remove_all(dir);
}

// A view that fails once the database has been moved aside: the end of the run still gives
// the file its name back.
class TFailingAfterRename : public TRecordingView {
public:
    const RunState* State = nullptr;
    void EndLogUpdate() override {
        TRecordingView::EndLogUpdate();
        if (State != nullptr && !State->OldFileName.empty()) throw std::runtime_error("widok");
    }
};

TEST(RunDriver, ViewErrorAfterTheRenameStillGivesTheNameBack) {
    const std::string dir = test::MakeTestDir("wizard-recovery");
    const std::string d = dir + "/BAZA.FDB";
    std::ofstream(d) << "original";
    TFailingAfterRename view;
    RunState state;
    view.State = &state;
    TFakeClock clock;
    TRunDriver driver(view, state, clock);
    driver.SetStepBody(1, [&](StepContext& c) {
        c.State.DatabaseFileName = d;
        if (!SystemPlatform().RenameFile(d, d + "_old")) throw Exception("rename failed");
        c.State.OldFileName = d + "_old";
        c.SetResult(Colour::Green, "OK");
        return StepOutcome::Passed;
    });
    EXPECT_TRUE(driver.Run().Failed);
    EXPECT_TRUE(SystemPlatform().FileExists(d));
    EXPECT_FALSE(SystemPlatform().FileExists(d + "_old"));
    std::filesystem::remove_all(dir);
}

TEST(RunDriver, DeclinedPreparationLeavesTheWindowAsTheResetLeftIt) {
    Harness h;
    h.AllPass();
    h.view.Log = {"log of the previous run"};
    h.view.Label(2, RowLabel::Info).Caption = "OK";
    h.view.Label(2, RowLabel::Time).Caption = "00:00:01.000";
    int prepared = 0;
    h.driver.SetPrepareConnection([&] {
        ++prepared;
        h.view.ShowWarning("Podaj parametry dostępu do bazy danych !", "Uwaga");
        return false;
    });
    const RunOutcome out = h.driver.Run();
    EXPECT_FALSE(out.Started);
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(h.view.Log, std::vector<std::string>{"log of the previous run"});
    EXPECT_EQ(h.clock.Sleeps, std::vector<unsigned>{1000});
    EXPECT_TRUE(h.view.StartEnabled);
    EXPECT_TRUE(h.view.ConnectionEnabled);
    ExpectUntouchedRows(h, 1);

    // A preparation that fails with an error says so and does not start either.
    Harness e;
    e.AllPass();
    e.driver.SetPrepareConnection([]() -> bool { throw Exception("Client error 91"); });
    EXPECT_FALSE(e.driver.Run().Started);
    EXPECT_EQ(e.view.Warnings, std::vector<std::string>{"Uwaga: Client error 91"});
}

// The reset pumps messages while the start button is still enabled; a click waiting there
// must not start a run inside the run.
class TClickDuringPump : public TRecordingView {
public:
    TRunDriver* Driver = nullptr;
    int Clicks = 0;
    void ProcessMessages() override {
        TRecordingView::ProcessMessages();
        if (Driver != nullptr && Clicks++ == 0) {
            EXPECT_FALSE(Driver->Run().Started);
        }
    }
};

TEST(RunDriver, StartPressedDuringARunStartsNoSecondRun) {
    TClickDuringPump view;
    view.Path = "/data";
    RunState state;
    TFakeClock clock;
    TRunDriver driver(view, state, clock);
    view.Driver = &driver;
    int prepared = 0;
    driver.SetPrepareConnection([&] { return ++prepared > 0; });
    for (int n = 1; n <= kStepCount; ++n) {
        driver.SetStepBody(n, [](StepContext& c) {
            c.SetResult(Colour::Green, "OK");
            return StepOutcome::Passed;
        });
    }
    EXPECT_TRUE(driver.Run().Started);
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(view.LogTexts().size(), 2u + 2u * kStepCount);
    // And once the run is over, the next press starts one.
    view.Driver = nullptr;
    EXPECT_TRUE(driver.Run().Started);
}

TEST(RunDriver, DurationsAcrossMidnightStayPositive) {
    Harness h;
    h.clock = TFakeClock(((23 * 60 + 59) * 60 + 58) * 1000);
    h.AllPass();
    h.driver.Run();  // 1 s reset, then 14 x 100 ms: the run crosses midnight
    EXPECT_EQ(h.view.Begin.Caption, "Rozpoczęcie 23:59:59.000");
    EXPECT_EQ(h.view.End.Caption, "Łączny czas 00:00:01.400");
}

}  // namespace
}  // namespace kalto

namespace kalto {
namespace {

// A stop requested during step 9, 10 or 11 (as the window's button or the console's Ctrl+C
// does it from another thread), or between steps: the database is back under its own name,
// the files the run made are gone, a file it found (and the database under either name,
// should one get on the list) stays, and the run ends as failed without a warning box.
TEST(RunDriver, StopDuringTheFileStepsGivesTheDatabaseBack) {
    struct Case {
        const char* what;
        int stopAt;          // the step whose body asks for the stop
        bool bodyGivesUp;    // the body ends its work at the request (a service it stopped)
        int lastStep;        // the last step performed
        bool backupMade, restoredMade;
    };
    const Case cases[] = {
        {"step 9, after the rename", 9, false, 9, false, false},
        {"step 10, during the backup", 10, true, 10, true, false},
        {"step 10, after it passed", 10, false, 10, true, false},
        {"step 11, during the restore", 11, true, 11, true, true},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        const std::string d = OriginalDatabase();
        const std::string dir = DirectoryPart(d);
        const std::string found = dir + "BAZA.FBK.bak";  // the operator's own file
        std::ofstream(found) << "found";
        Harness h;
        h.AllPass();
        h.MoveAsideAtStep9(d);
        auto maybeStop = [&](StepContext& c) {
            if (c.N != tc.stopAt) return;
            c.Driver.RequestStop();
            if (tc.bodyGivesUp) throw TRunStopped();
        };
        h.driver.SetStepBody(9, [&, d](StepContext& c) {
            c.State.DatabaseFileName = d;
            if (!SystemPlatform().RenameFile(d, d + "_old")) throw Exception("rename failed");
            c.State.OldFileName = d + "_old";
            // Whatever gets on the list by mistake, the database is never removed.
            c.State.CreatedFiles.push_back(d);
            c.State.CreatedFiles.push_back(d + "_old");
            maybeStop(c);
            c.SetResult(Colour::Green, "OK");
            return StepOutcome::Passed;
        });
        // Steps 10 and 11 each make their file, and say so, before their work can stop.
        for (const auto& [n, file] : {std::pair{10, dir + "BAZA.FBK"}, std::pair{11, d + "_new"}}) {
            h.driver.SetStepBody(n, [&, file](StepContext& c) {
                std::ofstream(file) << "made by the run";
                c.State.CreatedFiles.push_back(file);
                maybeStop(c);
                c.SetResult(Colour::Green, "OK");
                return StepOutcome::Passed;
            });
        }
        std::vector<bool> stopButton;
        h.view.OnStopEnabled = [&](bool enabled) { stopButton.push_back(enabled); };

        const RunOutcome out = h.driver.Run();
        EXPECT_TRUE(out.Failed);
        EXPECT_TRUE(out.Stopped);
        EXPECT_EQ(out.LastStep, tc.lastStep);
        std::string content;
        std::ifstream(d) >> content;
        EXPECT_EQ(content, "original");
        EXPECT_FALSE(SystemPlatform().FileExists(d + "_old"));
        EXPECT_FALSE(SystemPlatform().FileExists(dir + "BAZA.FBK"));
        EXPECT_FALSE(SystemPlatform().FileExists(d + "_new"));
        EXPECT_TRUE(SystemPlatform().FileExists(found));
        EXPECT_TRUE(h.view.Warnings.empty());
        ExpectRunEnded(h);
        ExpectUntouchedRows(h, tc.lastStep + 1);
        // Ready from step 9 on, and never after the run.
        ASSERT_FALSE(stopButton.empty());
        EXPECT_TRUE(stopButton.front());
        EXPECT_FALSE(stopButton.back());

        const std::vector<std::string> log = h.view.LogTexts();
        const std::string stopped = "Aktualizacja została przerwana na żądanie operatora (krok " +
                                    std::to_string(tc.lastStep) +
                                    "). Baza danych pozostaje pod swoją nazwą \"" + d + "\".";
        EXPECT_NE(std::find(log.begin(), log.end(), stopped), log.end());
        if (tc.bodyGivesUp) {
            EXPECT_EQ(h.Info(tc.stopAt).Caption, "Przerwano na żądanie operatora");
            EXPECT_EQ(h.Info(tc.stopAt).FontColour, Colour::Red);
        }
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& l) { return l.rfind("Usunięto plik", 0) == 0; }),
                  (tc.backupMade ? 1 : 0) + (tc.restoredMade ? 1 : 0));
        std::filesystem::remove_all(dir);
    }
}

// Before step 9 a stop ends the run before the next step, nothing moved; once step 12 has
// given the restored file the name, the run finishes whatever is asked.
TEST(RunDriver, StopOutsideTheFileSteps) {
    struct Case {
        int stopAt;
        bool stopped;
        int lastStep;
    };
    const Case cases[] = {{3, true, 3}, {11, true, 11}, {12, false, kStepCount}, {13, false, kStepCount}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.stopAt);
        Harness h;
        h.AllPass();
        h.driver.SetStepBody(tc.stopAt, [](StepContext& c) {
            c.Driver.RequestStop();
            c.SetResult(Colour::Green, "OK");
            return StepOutcome::Passed;
        });
        const RunOutcome out = h.driver.Run();
        EXPECT_EQ(out.Stopped, tc.stopped);
        EXPECT_EQ(out.Failed, tc.stopped);
        EXPECT_EQ(out.LastStep, tc.lastStep);
        ExpectRunEnded(h);
        // The next run starts with no request.
        h.driver.SetStepBody(tc.stopAt, [](StepContext& c) {
            c.SetResult(Colour::Green, "OK");
            return StepOutcome::Passed;
        });
        EXPECT_FALSE(h.driver.Run().Failed);
    }
}

}  // namespace
}  // namespace kalto
