// The console front end prints, in order, what the window would show during a run.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ConsoleView.h"
#include "IB.h"
#include "RunDriver.h"
#include "WizardTestViews.h"

namespace kalto {
namespace {

TEST(ConsoleFrontEnd, PrintsOneScriptedRun) {
    std::ostringstream out;
    std::istringstream in;
    TConsoleView view(out, in);
    view.SetPathText("/data");
    view.SetFileText("baza.fdb");
    RunState state;
    test::TFakeClock clock;
    TRunDriver driver(view, state, clock);
    driver.SetStepBody(1, [&](StepContext& c) {
        c.SetStatus("Wykonywanie kopii - proszę czekać ... (gbak: writing data)");
        c.SetStatus("Wykonywanie kopii - proszę czekać ... (gbak: writing data)");
        c.SetStatus("Wykonywanie kopii - proszę czekać ... (gbak: closing file)");
        clock.Advance(1250);
        c.SetResult(Colour::Green, "OK");
        return StepOutcome::Passed;
    });
    driver.SetStepBody(2, [](StepContext&) -> StepOutcome {
        throw Exception("Nieprawidłowa wersja serwera:\r\nLI-V3.0.11.33637 Firebird 3.0");
    });
    const RunOutcome outcome = driver.Run();
    EXPECT_TRUE(outcome.Failed);

    const std::string expected =
        "12.12.2026 14:03:28.415 > Rozpoczęcie aktualizacji (serwer: \"127.0.0.1\" ścieżka: "
        "\"/data\" plik: \"baza.fdb\")\n"
        "12.12.2026 14:03:28.415 > 1. Łączenie z serwerem Firebird SQL\n"
        "    Wykonywanie kopii - proszę czekać ... (gbak: writing data)\n"
        "    Wykonywanie kopii - proszę czekać ... (gbak: closing file)\n"
        "12.12.2026 14:03:29.665 > OK\n"
        "    czas: 00:00:01.250\n"
        "12.12.2026 14:03:29.765 > 2. Sprawdzanie wersji serwera Firebird SQL\n"
        "12.12.2026 14:03:29.765 > ...\n"
        "    czas: 00:00:00.000\n"
        "12.12.2026 14:03:29.765 > Wystąpił wyjątek: \"Nieprawidłowa wersja serwera:\n"
        "LI-V3.0.11.33637 Firebird 3.0\"\n"
        "Uwaga: W czasie aktualizacji wystąpił błąd: \"Nieprawidłowa wersja serwera:\n"
        "LI-V3.0.11.33637 Firebird 3.0\"\n"
        "12.12.2026 14:03:29.765 > Zakończenie aktualizacji (00:00:01.350)\n";
    EXPECT_EQ(out.str(), expected);
}

TEST(ConsoleFrontEnd, QuestionReadsOneAnswerLine) {
    struct Case {
        const char* input;
        bool answer;
    };
    const Case cases[] = {{"t\n", true}, {" TAK \n", true}, {"n\n", false}, {"", false}, {"cokolwiek\n", false}};
    for (const Case& c : cases) {
        std::ostringstream out;
        std::istringstream in(c.input);
        TConsoleView view(out, in);
        EXPECT_EQ(view.AskYesNo("Przywrócić plik?", "Uwaga"), c.answer) << c.input;
        EXPECT_EQ(out.str().rfind("Uwaga: Przywrócić plik? [t/n] ", 0), 0u);
    }
}

// Progress of the backup and the restore: on a terminal one line rewritten in place and
// taken away around other output; elsewhere a plain line at most once a second.
TEST(ConsoleFrontEnd, ProgressLine) {
    const TWorkProgress first{true, 5, "Kopia: tabela \"A\": 10 000 z 200 000 rekordów, upłynęło 1 s"};
    const TWorkProgress second{true, 10, "Kopia: tabela \"A\": 20 000 z 200 000 rekordów, upłynęło 1 s"};
    const TWorkProgress unknown{true, -1, "Odtwarzanie: struktura bazy, upłynęło 2 s"};
    struct Case {
        const char* what;
        bool terminal;
        std::string expected;
    };
    const Case cases[] = {
        {"terminal", true,
         "    [  5%] Kopia: tabela \"A\": 10 000 z 200 000 rekordów, upłynęło 1 s"
         "\r\x1b[K    [ 10%] Kopia: tabela \"A\": 20 000 z 200 000 rekordów, upłynęło 1 s"
         "\r\x1b[K    Wykonywanie kopii ... (gbak: x)\n"
         "    [ 10%] Kopia: tabela \"A\": 20 000 z 200 000 rekordów, upłynęło 1 s"
         "\r\x1b[K    Odtwarzanie: struktura bazy, upłynęło 2 s\n"},
        // The second within the same second is left out.
        {"file", false,
         "    [  5%] Kopia: tabela \"A\": 10 000 z 200 000 rekordów, upłynęło 1 s\n"
         "    Wykonywanie kopii ... (gbak: x)\n"
         "    Odtwarzanie: struktura bazy, upłynęło 2 s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream out;
        std::istringstream in;
        test::TFakeClock clock;
        TConsoleView view(out, in, c.terminal, clock);
        view.SetWorkProgress(first);
        clock.Advance(400);
        view.SetWorkProgress(second);
        view.SetStatusText("Wykonywanie kopii ... (gbak: x)");
        clock.Advance(700);
        view.SetWorkProgress(unknown);
        view.SetWorkProgress(TWorkProgress{});
        EXPECT_EQ(out.str(), c.expected);
    }
}

// On a narrow terminal the line is cut to its width (by characters, less one column), so that
// rewriting it never leaves a wrapped row behind; other output is not cut.
TEST(ConsoleFrontEnd, ProgressLineFitsTheTerminal) {
    std::ostringstream out;
    std::istringstream in;
    TConsoleView view(out, in, true);
    view.SetTerminalWidth(29);
    view.SetWorkProgress({true, 7, "Kopia: tabela \"ŻÓŁW\": 10 rekordów"});
    view.SetStatusText("Wykonywanie kopii - proszę czekać ...");
    EXPECT_EQ(out.str(),
              "    [  7%] Kopia: tabela \"ŻÓ"
              "\r\x1b[K    Wykonywanie kopii - proszę czekać ...\n"
              "    [  7%] Kopia: tabela \"ŻÓ");
}

// Ctrl+C stops the run before step 9 and during steps 9 to 11; after them it cannot.
TEST(ConsoleFrontEnd, StopAllowedUntilTheFileStepsEnd) {
    std::ostringstream out;
    std::istringstream in;
    TConsoleView view(out, in);
    EXPECT_TRUE(view.StopAllowed());
    view.SetStopEnabled(true);
    EXPECT_TRUE(view.StopAllowed());
    view.SetStopEnabled(false);
    EXPECT_FALSE(view.StopAllowed());
}

}  // namespace
}  // namespace kalto
