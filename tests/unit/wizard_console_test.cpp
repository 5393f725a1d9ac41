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

}  // namespace
}  // namespace kalto
