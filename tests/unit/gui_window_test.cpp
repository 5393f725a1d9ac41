// The window as designed: names, captions, hints, initial states and the Info text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Design.h"
#include "TestServer.h"
#include "TfMain.h"
#include "Version.h"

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

}  // namespace
}  // namespace kalto
