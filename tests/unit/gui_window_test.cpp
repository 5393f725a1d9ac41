// The window as designed: names, captions, hints, initial states and the Info text; and a run
// on the window's worker thread, with step bodies of the tests' own and no server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <algorithm>
#include <string>
#include <vector>

#include "Design.h"
#include "TestServer.h"
#include "TfMain.h"
#include "Version.h"
#include "WizardTestViews.h"

namespace kalto {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "gui_window_test";
    static char* argv[] = {name, nullptr};
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    return app;
}

std::string S(const QString& s) { return s.toUtf8().toStdString(); }

template <class T>
T* Child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Handles the window's events until `done` holds. The limit only keeps a broken window from
// hanging the test run; the caller checks the answer.
bool PumpUntil(const std::function<bool()>& done, int limitMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool WaitForRun(TfMain& w) {
    return PumpUntil([&] { return !w.Running(); });
}

// Lets a step body on the worker wait for the test; false when the test never said so.
bool AwaitFlag(const std::atomic<bool>& flag, int limitMs = 30000) {
    for (int waited = 0; !flag.load(); waited += 2) {
        if (waited > limitMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        dir_ = test::MakeTestDir("wizard-gui");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(Window, DesignNamesCaptionsAndInitialState) {
    TfMain w(dir_);
    EXPECT_EQ(w.objectName(), "TfMain");
    EXPECT_EQ(S(w.windowTitle()), kWindowCaption);
    EXPECT_EQ(w.width(), 750);
    EXPECT_EQ(w.height(), 575);
    EXPECT_EQ(w.minimumSize(), QSize(740, 560));

    auto* pages = Child<QTabWidget>(w, "PageControl");
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->count(), 3);
    EXPECT_EQ(S(pages->tabText(0)), " Informacje ");
    EXPECT_EQ(S(pages->tabText(1)), " Aktualizacja ");
    EXPECT_EQ(S(pages->tabText(2)), " Log operacji ");
    EXPECT_EQ(pages->widget(0)->objectName(), "tsInfo");
    EXPECT_EQ(pages->currentWidget()->objectName(), "tsAktualizacja");
    EXPECT_EQ(pages->widget(2)->objectName(), "tsLog");

    EXPECT_EQ(S(Child<QLabel>(w, "StaticText1")->text()), InfoText());
    EXPECT_EQ(S(Child<QPushButton>(w, "DalejBtn")->text()), "Dalej >");
    EXPECT_EQ(S(Child<QPushButton>(w, "StartBtn")->text()), "! Rozpocznij !");
    EXPECT_EQ(S(Child<QPushButton>(w, "Button1")->text()), "Zamknij");
    EXPECT_NE(Child<QPlainTextEdit>(w, "LogMmo"), nullptr);
    EXPECT_NE(Child<QWidget>(w, "Panel1"), nullptr);
    EXPECT_NE(Child<QWidget>(w, "Panel2"), nullptr);
    EXPECT_NE(Child<QStatusBar>(w, "sb"), nullptr);

    struct Edit {
        const char* name;
        const char* text;
        bool readOnly;
        const char* hint;
    };
    const Edit edits[] = {
        {"eSerwer", "127.0.0.1", true, "Procedura może być wykonana tylko na komputerze pełniącym rolę serwera"},
        {"eSciezka", "", false, "Katalog bazy danych lub nazwa aliasu"},
        {"ePlik", "", false, "Nazwa pliku bazy danych (dla aliasu pozostaw puste)"},
    };
    for (const Edit& e : edits) {
        auto* edit = Child<QLineEdit>(w, e.name);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(S(edit->text()), e.text) << e.name;
        EXPECT_EQ(edit->isReadOnly(), e.readOnly) << e.name;
        EXPECT_EQ(S(edit->toolTip()), e.hint) << e.name;
    }

    auto* pb = Child<QProgressBar>(w, "pb");
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->minimum(), 0);
    EXPECT_EQ(pb->maximum(), kStepCount);
    EXPECT_EQ(pb->value(), 0);
    EXPECT_EQ(pb->width(), 200);

    for (int n = 1; n <= kStepCount; ++n) {
        SCOPED_TRACE(n);
        const std::string num = std::to_string(n);
        auto* title = Child<QLabel>(w, ("Lbl" + num).c_str());
        auto* info = Child<QLabel>(w, ("LblInfo" + num).c_str());
        auto* time = Child<QLabel>(w, ("LblTime" + num).c_str());
        ASSERT_TRUE(title && info && time);
        EXPECT_EQ(S(title->text()), StepTitle(n));
        EXPECT_FALSE(title->isEnabled());
        EXPECT_EQ(S(info->text()), "...");
        EXPECT_FALSE(info->isEnabled());
        EXPECT_TRUE(info->wordWrap());
        EXPECT_EQ(S(time->text()), "00:00:00.000");
        EXPECT_TRUE(time->isEnabled());
        EXPECT_EQ(time->width(), 78);
        EXPECT_TRUE(time->alignment() & Qt::AlignRight);
    }
    auto* begin = Child<QLabel>(w, "LblBegin");
    auto* end = Child<QLabel>(w, "LblEnd");
    ASSERT_TRUE(begin && end);
    EXPECT_EQ(S(begin->text()), "Rozpoczęcie 00:00:00.000");
    EXPECT_EQ(S(begin->toolTip()), "Rozpoczęcie ");
    EXPECT_EQ(S(end->text()), "Łączny czas 00:00:00.000");
    EXPECT_EQ(S(end->toolTip()), "Łączny czas ");
    EXPECT_TRUE(begin->font().bold());
    EXPECT_EQ(S(Child<QLabel>(w, "LblWersja")->text()), std::string("Wersja ") + kVersion);
}

TEST_F(Window, EditsComeFromTheSettingsFileAndButtonsSwitchTabs) {
    std::ofstream(dir_ + "/Kalto.ini") << "[Baza danych]\nSQLPath=/data/\nSQLDatabase=baza.fdb\n";
    TfMain w(dir_);
    EXPECT_EQ(w.PathText(), "/data/");
    EXPECT_EQ(w.FileText(), "baza.fdb");
    auto* pages = Child<QTabWidget>(w, "PageControl");
    pages->setCurrentIndex(0);
    Child<QPushButton>(w, "DalejBtn")->click();
    EXPECT_EQ(pages->currentWidget()->objectName(), "tsAktualizacja");
    w.ShowLogTab();
    EXPECT_EQ(pages->currentWidget()->objectName(), "tsLog");
}

// A settings file that cannot be read: a box names the file and the line once the window's
// loop runs, and no value of the file reaches the edits.
TEST_F(Window, UnreadableSettingsFileIsShownInABox) {
    std::ofstream(dir_ + "/kalto.ini") << "[Baza danych]\nSQLDatabase=baza.fdb\nSQLPath=/da\x98ne/\n";
    TfMain w(dir_);
    std::vector<std::string> boxes;
    w.OnWarning = [&](const std::string& text, const std::string& caption) {
        boxes.push_back(caption + ": " + text);
    };
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Uwaga: Nie można odczytać pliku ustawień \"" + dir_ + "/kalto.ini\", wiersz 3: ", 0), 0u)
        << boxes[0];
    EXPECT_EQ(w.PathText(), "");
    EXPECT_EQ(w.FileText(), "");
}

TEST_F(Window, RowStatesReachTheNamedLabels) {
    TfMain w(dir_);
    w.SetRowEnabled(4, RowLabel::Info, true);
    w.SetRowColour(4, RowLabel::Info, Colour::Orange);
    w.SetRowCaption(4, RowLabel::Info, "OK (ODS: 11.1 wymagana aktualizacja)");
    w.SetRowBold(4, RowLabel::Title, true);
    auto* info = Child<QLabel>(w, "LblInfo4");
    EXPECT_EQ(S(info->text()), "OK (ODS: 11.1 wymagana aktualizacja)");
    EXPECT_EQ(info->palette().color(QPalette::Active, QPalette::WindowText), QColor(255, 128, 64));
    EXPECT_TRUE(Child<QLabel>(w, "Lbl4")->font().bold());
    EXPECT_EQ(w.RowCaption(4, RowLabel::Info), "OK (ODS: 11.1 wymagana aktualizacja)");

    // Both edits empty: the run does not start, and the box says why.
    std::vector<std::string> boxes;
    w.OnWarning = [&](const std::string& text, const std::string& caption) {
        boxes.push_back(caption + ": " + text);
    };
    w.AppendLogLine("poprzedni log");
    auto* log = Child<QPlainTextEdit>(w, "LogMmo");
    const std::string before = S(log->toPlainText());
    Child<QPushButton>(w, "StartBtn")->click();
    ASSERT_TRUE(WaitForRun(w));
    EXPECT_EQ(boxes, std::vector<std::string>{"Uwaga: Podaj parametry dostępu do bazy danych !"});
    EXPECT_EQ(S(log->toPlainText()), before);
    EXPECT_NE(before.find("poprzedni log"), std::string::npos);
    // Where the settings were looked for stays in the log for the operator.
    EXPECT_NE(before.find("Nie znaleziono pliku ustawień kalto.ini"), std::string::npos) << before;
    EXPECT_EQ(S(info->text()), "...");
    EXPECT_EQ(S(Child<QLabel>(w, "LblTime4")->text()), "00:00:00:000");
    EXPECT_TRUE(Child<QPushButton>(w, "StartBtn")->isEnabled());
    EXPECT_TRUE(Child<QWidget>(w, "Panel2")->isEnabled());
}

// The log keeps showing where its lines begin while long lines come in.
TEST_F(Window, LogStaysAtTheStartOfItsLines) {
    TfMain w(dir_);
    w.show();
    auto* log = Child<QPlainTextEdit>(w, "LogMmo");
    // As a run logs: on the hidden tab, each step's lines frozen, the tab shown at the end.
    for (int i = 0; i < 60; ++i) {
        w.BeginLogUpdate();
        w.AppendLogLine("12.12.2026 14:03:27.415 > " + std::string(static_cast<size_t>(i) * 7, 'x') +
                        " wiersz " + std::to_string(i));
        QCoreApplication::processEvents();
        w.EndLogUpdate();
    }
    w.ShowLogTab();
    QCoreApplication::processEvents();
    ASSERT_GT(log->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(log->horizontalScrollBar()->value(), 0);
}

// The second progress bar and the line under it show the running step's long work.
TEST_F(Window, WorkProgressShowsInTheSecondBarAndTheLineUnderIt) {
    TfMain w(dir_);
    auto* bar = Child<QProgressBar>(w, "pbKrok");
    auto* line = Child<QLabel>(w, "LblPostep");
    ASSERT_TRUE(bar && line);
    struct Case {
        const char* name;
        TWorkProgress progress;
        bool enabled;
        int maximum;  // 0: a busy bar
        int value;
        const char* text;
    };
    const Case cases[] = {
        {"share known", {true, 40, "Tabela KONTRAHENCI: 120000 z 300000 rekordów"}, true, 100, 40,
         "Tabela KONTRAHENCI: 120000 z 300000 rekordów"},
        {"share not known yet", {true, -1, "Indeks 2 z 5"}, true, 0, -1, "Indeks 2 z 5"},
        {"work ended", TWorkProgress{}, false, 100, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.SetWorkProgress(c.progress);
        EXPECT_EQ(bar->isEnabled(), c.enabled);
        EXPECT_EQ(bar->isTextVisible(), c.enabled);  // no "0%" on an idle bar
        EXPECT_EQ(bar->maximum(), c.maximum);
        if (c.value >= 0) {
            EXPECT_EQ(bar->value(), c.value);
        }
        EXPECT_EQ(S(line->text()), c.text);
    }
}

// A run on the window's worker thread. Every step passes unless a test gives it a body of its
// own; the connection needs no server.
class WindowRun : public Window {
protected:
    void SetUp() override {
        Window::SetUp();
        // The run's log file goes to the state directory when no database is named.
        const char* state = std::getenv("XDG_STATE_HOME");
        if (state != nullptr) oldState_ = state;
        ::setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
        w_ = std::make_unique<TfMain>(dir_, clock_);
        TRunDriver& d = Driver();
        d.SetPrepareConnection([] { return true; });
        for (int n = 1; n <= kStepCount; ++n) {
            d.SetStepBody(n, [](StepContext& c) {
                c.SetResult(Colour::Green, "OK");
                return StepOutcome::Passed;
            });
        }
        w_->OnWarning = [this](const std::string& text, const std::string& caption) {
            boxes_.push_back(caption + ": " + text);
        };
    }
    void TearDown() override {
        w_.reset();
        if (oldState_) ::setenv("XDG_STATE_HOME", oldState_->c_str(), 1);
        else ::unsetenv("XDG_STATE_HOME");
        Window::TearDown();
    }
    TRunDriver& Driver() { return w_->Wizard().Driver(); }
    std::vector<std::string> LogLines() {
        const QStringList lines = Child<QPlainTextEdit>(*w_, "LogMmo")->toPlainText().split('\n');
        std::vector<std::string> out;
        for (const QString& line : lines) {
            const qsizetype at = line.indexOf(QStringLiteral(" > "));
            out.push_back(S(at < 0 ? line : line.mid(at + 3)));
        }
        return out;
    }
    static bool OnWindowThread() { return QThread::currentThread() == qApp->thread(); }

    test::TFakeClock clock_;  // the run's pauses take no time
    std::unique_ptr<TfMain> w_;
    std::vector<std::string> boxes_;
    std::optional<std::string> oldState_;
};

// The steps run off the window's thread; what they tell the view arrives in the order told,
// a getter sees every earlier setter, and the boxes are the window's, answered before the
// step goes on.
TEST_F(WindowRun, CallsFromTheWorkerArriveInOrderAndGettersAndBoxesAnswer) {
    w_->SetPathText("/dane/");
    w_->SetFileText("baza.fdb");
    std::vector<std::string> questions;
    bool questionOnWindowThread = false;
    w_->OnQuestion = [&](const std::string& text, const std::string& caption) {
        questionOnWindowThread = OnWindowThread();
        questions.push_back(caption + ": " + text);
        return true;
    };
    struct {
        bool offWindowThread = false;
        std::string pathBefore, pathAfter, rowCaption;
        bool answer = false;
    } seen;
    // More lines than the window is let fall behind by, so the worker also waits for it.
    constexpr int kLines = 5000;
    Driver().SetStepBody(5, [&](StepContext& c) {
        seen.offWindowThread = !OnWindowThread();
        seen.pathBefore = c.View.PathText();
        for (int i = 0; i < kLines; ++i) c.View.AppendLogLine("wiersz " + std::to_string(i));
        c.View.SetPathText("/inna/");
        seen.pathAfter = c.View.PathText();
        c.SetResult(Colour::Orange, "w toku");
        seen.rowCaption = c.View.RowCaption(5, RowLabel::Info);
        seen.answer = c.View.AskYesNo("Kontynuować?", "Uwaga");
        c.View.ShowWarning("Ostrzeżenie kroku", "Uwaga");
        c.SetResult(Colour::Green, "OK");
        return StepOutcome::Passed;
    });
    w_->StartBtnClick();
    EXPECT_TRUE(w_->Running());
    ASSERT_TRUE(WaitForRun(*w_));

    EXPECT_TRUE(seen.offWindowThread);
    EXPECT_EQ(seen.pathBefore, "/dane/");
    EXPECT_EQ(seen.pathAfter, "/inna/");
    EXPECT_EQ(seen.rowCaption, "w toku");
    EXPECT_TRUE(seen.answer);
    EXPECT_TRUE(questionOnWindowThread);
    EXPECT_EQ(questions, std::vector<std::string>{"Uwaga: Kontynuować?"});
    EXPECT_EQ(boxes_, std::vector<std::string>{"Uwaga: Ostrzeżenie kroku"});
    EXPECT_TRUE(w_->LastOutcome().Started);
    EXPECT_FALSE(w_->LastOutcome().Failed);
    EXPECT_EQ(w_->LastOutcome().LastStep, kStepCount);

    // The log: step 5's title, its lines in order, its result, then step 6.
    const std::vector<std::string> log = LogLines();
    const auto title5 = std::find(log.begin(), log.end(), StepTitle(5));
    ASSERT_NE(title5, log.end());
    ASSERT_GT(log.end() - title5, kLines + 2);
    for (int i = 0; i < kLines; ++i) ASSERT_EQ(title5[1 + i], "wiersz " + std::to_string(i));
    EXPECT_EQ(title5[kLines + 1], "OK");
    EXPECT_EQ(title5[kLines + 2], StepTitle(6));

    // The run's end gave the window its controls back.
    EXPECT_EQ(S(Child<QLabel>(*w_, "LblInfo5")->text()), "OK");
    EXPECT_EQ(Child<QProgressBar>(*w_, "pb")->value(), 0);
    EXPECT_TRUE(Child<QPushButton>(*w_, "StartBtn")->isEnabled());
    EXPECT_TRUE(Child<QWidget>(*w_, "Panel2")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// While a step body blocks on the worker, the window handles its events: a timer fires, a
// click switches the tab, and a second press of start starts nothing.
TEST_F(WindowRun, WindowHandlesEventsWhileAStepBlocks) {
    std::atomic<bool> entered{false}, released{false};
    std::atomic<int> entries{0};
    bool sawRelease = false;
    Driver().SetStepBody(10, [&](StepContext& c) {
        ++entries;
        entered = true;
        sawRelease = AwaitFlag(released);
        c.SetResult(Colour::Green, "OK");
        return StepOutcome::Passed;
    });
    w_->show();
    w_->StartBtnClick();
    ASSERT_TRUE(PumpUntil([&] { return entered.load(); }));

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    auto* pages = Child<QTabWidget>(*w_, "PageControl");
    pages->setCurrentIndex(0);
    Child<QPushButton>(*w_, "DalejBtn")->click();
    w_->StartBtnClick();
    // A couple of seconds of a blocked step.
    PumpUntil([] { return false; }, 2000);
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(pages->currentWidget()->objectName(), "tsAktualizacja");
    EXPECT_FALSE(w_->grab().isNull());
    EXPECT_TRUE(w_->Running());

    released = true;
    ASSERT_TRUE(WaitForRun(*w_));
    EXPECT_TRUE(sawRelease);
    EXPECT_EQ(entries.load(), 1);
    EXPECT_FALSE(w_->LastOutcome().Failed);
}

// "Przerwij" is enabled while the run says a stop is safe, and a press asks the run to stop.
TEST_F(WindowRun, StopButtonFollowsTheRunAndAsksItToStop) {
    auto* stop = Child<QPushButton>(*w_, "PrzerwijBtn");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(S(stop->text()), "Przerwij");
    EXPECT_FALSE(stop->isEnabled());
    bool sawStop = false;
    std::atomic<bool> inBody{false};
    Driver().SetStepBody(10, [&](StepContext& c) {
        c.View.SetStopEnabled(true);
        inBody = true;
        for (int waited = 0; !(sawStop = c.Driver.StopRequested()) && waited < 30000; waited += 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        c.View.SetStopEnabled(false);
        c.SetResult(Colour::Red, "Przerwano");
        return StepOutcome::Failed;
    });
    w_->StartBtnClick();
    // The driver may enable the button earlier; the press is meant for the waiting body.
    ASSERT_TRUE(PumpUntil([&] { return inBody.load() && stop->isEnabled(); }));
    stop->click();
    EXPECT_FALSE(stop->isEnabled());
    ASSERT_TRUE(WaitForRun(*w_));
    EXPECT_TRUE(sawStop);
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(w_->LastOutcome().Failed);
    EXPECT_EQ(w_->LastOutcome().LastStep, 10);
    EXPECT_EQ(S(Child<QLabel>(*w_, "LblInfo10")->text()), "Przerwano");
    EXPECT_TRUE(Child<QPushButton>(*w_, "StartBtn")->isEnabled());
}

// Closing the window: at once when idle; during a run only after a Yes, which asks the run
// to stop, and only once the run has returned.
TEST_F(WindowRun, ClosingDuringARunAsksAndWaitsForTheRun) {
    struct Case {
        const char* name;
        bool duringRun;
        bool answer;
        bool asked;
        bool stopRequested;
        bool closedAfterRun;
    };
    const Case cases[] = {
        {"idle", false, false, false, false, true},
        {"run, No", true, false, true, false, false},
        {"run, Yes", true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::vector<std::string> questions;
        w_->OnQuestion = [&](const std::string& text, const std::string& caption) {
            questions.push_back(caption + ": " + text);
            return c.answer;
        };
        std::atomic<bool> entered{false}, mayReturn{false}, sawStop{false};
        Driver().SetStepBody(11, [&](StepContext& ctx) {
            entered = true;
            // Waits for a stop request or for the test to let it go.
            for (int waited = 0; waited < 30000 && !mayReturn.load(); waited += 2) {
                if (ctx.Driver.StopRequested()) sawStop = true;
                if (sawStop) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            AwaitFlag(mayReturn);
            ctx.SetResult(Colour::Green, "OK");
            return StepOutcome::Passed;
        });
        w_->show();
        if (c.duringRun) {
            w_->StartBtnClick();
            ASSERT_TRUE(PumpUntil([&] { return entered.load(); }));
        }
        Child<QPushButton>(*w_, "Button1")->click();
        if (c.duringRun) {
            EXPECT_TRUE(w_->isVisible()) << "closed while the run goes on";
            EXPECT_EQ(Driver().StopRequested(), c.stopRequested);
            if (c.stopRequested) {
                ASSERT_TRUE(PumpUntil([&] { return sawStop.load(); }));
                EXPECT_TRUE(w_->isVisible()) << "closed before the run returned";
            }
            // A second close while the run ends does not ask again after a Yes.
            w_->close();
            mayReturn = true;
            ASSERT_TRUE(WaitForRun(*w_));
            QCoreApplication::processEvents();
            EXPECT_EQ(sawStop.load(), c.stopRequested);
        }
        const std::string question = std::string("Uwaga: ") + TfMain::kCloseDuringRunQuestion;
        std::vector<std::string> expected;
        if (c.asked) expected.push_back(question);
        if (c.asked && !c.answer) expected.push_back(question);  // the second close asks again
        EXPECT_EQ(questions, expected);
        EXPECT_EQ(!w_->isVisible(), c.closedAfterRun);
    }
}

// The window going away during a run (the program ends) stops the run and waits for it; what
// the run asks meanwhile is answered No without a box, and nothing reaches the dead window.
TEST_F(WindowRun, WindowDestroyedDuringARunStopsItAndWaits) {
    std::atomic<bool> entered{false};
    bool sawStop = false, answer = true, asked = false;
    std::atomic<bool> returned{false};
    w_->OnQuestion = [&](const std::string&, const std::string&) { return asked = true; };
    Driver().SetStepBody(9, [&](StepContext& c) {
        entered = true;
        for (int waited = 0; !(sawStop = c.Driver.StopRequested()) && waited < 30000; waited += 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (int i = 0; i < 3000; ++i) c.View.SetStatusText("po zatrzymaniu " + std::to_string(i));
        answer = c.View.AskYesNo("Pytanie po zatrzymaniu?", "Uwaga");
        c.View.ShowWarning("Ostrzeżenie po zatrzymaniu", "Uwaga");
        c.SetResult(Colour::Red, c.View.RowCaption(9, RowLabel::Title));
        returned = true;
        return StepOutcome::Failed;
    });
    w_->StartBtnClick();
    ASSERT_TRUE(PumpUntil([&] { return entered.load(); }));
    w_.reset();
    EXPECT_TRUE(returned.load());
    EXPECT_TRUE(sawStop);
    EXPECT_FALSE(answer);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace kalto
