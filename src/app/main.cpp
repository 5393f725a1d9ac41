// Entry point of the upgrade wizard: the window where a display exists, otherwise (or with
// --console) the same run in the terminal.
#ifdef _WIN32
#include "client/WindowsApi.h"
#include <shellapi.h>

#include <memory>
#include <vector>
#else
#include <langinfo.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "ConsoleView.h"
#include "Design.h"
#include "MainUnit.h"
#include "PassDMUnit.h"
#include "TextCodec.h"
#include "Version.h"

#ifdef KALTO_HAVE_GUI
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "TfMain.h"
#endif

namespace {

struct Options {
    bool Console = false;
    bool Demo = false;         // requirements the local server meets, to watch the whole run
    bool RestoreName = false;  // give an interrupted run's "_old" file its name back unasked
    bool Start = false;                     // window: start the run once it is shown
    bool Version = false;
    std::optional<std::string> Screenshot;  // window: after the run save its picture, then close
    std::optional<std::string> Path;
    std::optional<std::string> File;
};

void Usage(std::ostream& out) {
    out << "Użycie: kalto-ods-upgrade [--console] [--demo] [--restore-name] [--path KATALOG_LUB_ALIAS] [--file PLIK]\n"
           "       kalto-ods-upgrade --version | --help\n"
           "  --console  praca w terminalu (także gdy brak ekranu graficznego)\n"
           "  --path     katalog bazy danych lub alias (zamiast SQLPath z kalto.ini)\n"
           "  --file     nazwa pliku bazy danych (zamiast SQLDatabase z kalto.ini)\n"
           "  --demo     pokaz: wymagania dopasowane do lokalnego serwera (jego wersja i ODS)\n"
           "  --restore-name  przywraca nazwę pliku bazy pozostawionego przez przerwaną\n"
           "             aktualizację pod nazwą z końcówką _old\n"
           "  --start    okno: rozpoczęcie aktualizacji zaraz po otwarciu\n"
           "  --screenshot PLIK  okno: po aktualizacji zapis obrazu okna do pliku PNG (i obrazu\n"
           "             zakładki z krokami do PLIK-steps.png) i zamknięcie\n"
           "  --version  wersja programu\n";
}

// Returns false (after saying why) when the command line cannot be understood.
bool ParseOptions(int argc, char** argv, Options& o, bool& help) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name, std::optional<std::string>& target) {
            const std::string prefix = std::string(name) + "=";
            if (arg == name) {
                if (i + 1 >= argc) {
                    std::cerr << "Brak wartości opcji " << name << "\n";
                    return false;
                }
                target = argv[++i];
                return true;
            }
            if (arg.rfind(prefix, 0) == 0) {
                target = arg.substr(prefix.size());
                return true;
            }
            return false;
        };
        if (arg == "--console") {
            o.Console = true;
        } else if (arg == "--demo") {
            o.Demo = true;
        } else if (arg == "--restore-name") {
            o.RestoreName = true;
        } else if (arg == "--version") {
            o.Version = true;
        } else if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--start") {
            o.Start = true;
        } else if (arg.rfind("--screenshot", 0) == 0) {
            if (!value("--screenshot", o.Screenshot)) return false;
            o.Start = true;
        } else if (arg.rfind("--path", 0) == 0) {
            if (!value("--path", o.Path)) return false;
        } else if (arg.rfind("--file", 0) == 0) {
            if (!value("--file", o.File)) return false;
        } else {
            std::cerr << "Nieznana opcja: " << arg << "\n";
            return false;
        }
    }
    return true;
}

bool CharactersAreUtf8() {
#ifdef _WIN32
    // The Windows client reads file names in the ANSI code page, not through the C locale:
    // there the names must be handed over in that code page (or with the UTF-8 tags).
    return true;
#else
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset != nullptr &&
           (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0);
#endif
}

// The locale of the environment, with UTF-8 characters in any case. The Firebird 3 client
// converts every file name it is given (attachment, service manager items) from the
// process's character set to UTF-8, and the server's replies hold its names in UTF-8 on
// Linux; the names the wizard holds are UTF-8 (the edits, kalto.ini decoded, those replies).
// Under a locale that is not UTF-8 -- or none set at all, which is "C" -- a name with a
// Polish letter fails with "Cannot transliterate character between character sets".
// Measured with the 3.0 client: isc_dpb_utf8_filename does not help there (the client fails
// while it parses the connection string, before it reads the tag), and under a UTF-8 locale
// neither it nor isc_spb_utf8_filename changes anything, so neither is sent; a 2.5 client on
// Linux passes the bytes on unconverted. Only the character handling is changed, so numbers
// and messages keep the environment's language.
void UseUtf8Locale() {
    if (std::setlocale(LC_ALL, "") != nullptr && CharactersAreUtf8()) return;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (std::setlocale(LC_CTYPE, name) != nullptr && CharactersAreUtf8()) return;
}

[[maybe_unused]] bool HaveDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && (std::strcmp(platform, "offscreen") == 0 ||
                                std::strcmp(platform, "minimal") == 0)) {
        return false;
    }
#ifdef _WIN32
    return true;  // Windows always has its desktop
#else
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && *wayland != '\0') return true;
    const char* x = std::getenv("DISPLAY");
    if (x == nullptr || *x == '\0') return false;
    // A local display whose server is gone would abort the toolkit; take the console then.
    const std::string display = x;
    if (display[0] == ':') {
        const std::string number = display.substr(1, display.find('.') - 1);
        return std::filesystem::exists("/tmp/.X11-unix/X" + number);
    }
    return true;
#endif
}

void ApplyOverrides(kalto::IWizardView& view, const Options& o) {
    if (o.Path) view.SetPathText(*o.Path);
    if (o.File) view.SetFileText(*o.File);
}

const char* const kRestoreNameHint =
    "\r\nAby przywrócić nazwę, uruchom program z opcją --restore-name.";

// The demonstration mode and the recovery of an interrupted run, for both front ends.
void ApplyModes(kalto::TUpgradeWizard& wizard, const Options& o, bool console) {
    kalto::TStepOptions options;
    if (o.Demo) options.Requirements = kalto::DemonstrationRequirements();
    options.RestoreNameWithoutAsking = o.RestoreName;
    if (console) options.RecoveryHint = kRestoreNameHint;
    wizard.UseStepOptions(options);
}

// Ctrl+C (and a request to end the program) in the console: the run stops safely, as the
// window's "Przerwij" does; pressed again, it only says that the stop is under way, so the
// clean-up is never cut short.
class TConsoleInterrupt {
public:
    TConsoleInterrupt() {
#ifdef _WIN32
        ::SetConsoleCtrlHandler(&TConsoleInterrupt::Handler, TRUE);
#else
        // Blocked here, before the client library starts a thread of its own, so that every
        // thread inherits the block and only the watcher below receives the signals; the
        // library's own handler (which would close all connections at once) never runs.
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        std::thread([watched = signals_] {
            for (;;) {
                int number = 0;
                if (sigwait(&watched, &number) == 0) Interrupted();
            }
        }).detach();
#endif
    }
    TConsoleInterrupt(const TConsoleInterrupt&) = delete;
    TConsoleInterrupt& operator=(const TConsoleInterrupt&) = delete;

    // What the interruption acts on; set before the run, kept until the program ends.
    static void Watch(kalto::TRunDriver* driver, kalto::TConsoleView* view) {
        driver_.store(driver);
        view_.store(view);
    }

private:
    static void Interrupted() {
        kalto::TRunDriver* driver = driver_.load();
        kalto::TConsoleView* view = view_.load();
        if (driver == nullptr || view == nullptr) {
            // Nothing started yet that would need a clean-up.
            std::_Exit(130);
        }
        if (!view->StopAllowed()) {
            std::cerr << "\nPrzerwanie nie jest już możliwe: baza ma już nową strukturę, aktualizacja "
                         "kończy się.\n";
        } else if (!driver->StopRequested()) {
            driver->RequestStop();
            std::cerr << "\nPrzerywanie aktualizacji - proszę czekać, baza danych wraca pod swoją "
                         "nazwę ...\n";
        } else {
            std::cerr << "\nAktualizacja jest już przerywana - proszę czekać na jej zakończenie.\n";
        }
    }
#ifdef _WIN32
    static BOOL WINAPI Handler(DWORD event) {
        if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
        Interrupted();
        return TRUE;
    }
#else
    sigset_t signals_{};
#endif
    static inline std::atomic<kalto::TRunDriver*> driver_{nullptr};
    static inline std::atomic<kalto::TConsoleView*> view_{nullptr};
};

int RunConsole(const Options& o) {
    TConsoleInterrupt interrupt;
#ifdef _WIN32
    const bool terminal = true;
#else
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
#endif
    kalto::TConsoleView view(std::cout, std::cin, terminal);
#ifndef _WIN32
    if (winsize size{}; terminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0)
        view.SetTerminalWidth(size.ws_col);
#endif
    std::cout << kalto::kApplicationTitle << "\n";
    int rc = 1;
    try {
        kalto::TUpgradeWizard wizard(view);
        TConsoleInterrupt::Watch(&wizard.Driver(), &view);
        // A settings file that cannot be read has been reported; no run on guessed values.
        if (wizard.FormCreate()) {
            ApplyOverrides(view, o);
            ApplyModes(wizard, o, true);
            wizard.OfferNameRecovery(o.RestoreName, kRestoreNameHint);
            const kalto::RunOutcome outcome = wizard.StartBtnClick();
            rc = outcome.Started && !outcome.Failed ? 0 : 1;
        }
    } catch (const std::exception& e) {
        view.ShowWarning(kalto::DisplayText(e.what()), kalto::kBoxCaption);
    }
    TConsoleInterrupt::Watch(nullptr, nullptr);
    kalto::DestroyPassDMInstance();
    return rc;
}

#ifdef KALTO_HAVE_GUI
int RunWindow(int argc, char** argv, const Options& o) {
    QApplication app(argc, argv);
    // The toolkit has set the environment's locale afresh.
    UseUtf8Locale();
    QApplication::setApplicationName(QString::fromUtf8(kalto::kApplicationTitle));
    int rc = 1;
    try {
        kalto::TfMain window;
        ApplyOverrides(window, o);
        if (o.Screenshot) {
            // Unattended: boxes go to the error output instead of waiting for a person.
            window.OnWarning = [](const std::string& text, const std::string& caption) {
                std::cerr << caption << ": " << text << "\n";
            };
        }
        ApplyModes(window.Wizard(), o, false);
        window.show();
        // Unattended runs answer no question; --restore-name needs none.
        if (o.RestoreName || !o.Screenshot) window.Wizard().OfferNameRecovery(o.RestoreName, "");
        if (o.Start) {
            QTimer::singleShot(300, &window, [&window] { window.StartBtnClick(); });
            if (o.Screenshot) {
                // The run goes on its own thread: the picture is taken once it has returned.
                QObject::connect(&window, &kalto::TfMain::RunFinished, &window, [&window, &o] {
                    auto save = [&window](const std::string& file) {
                        QCoreApplication::processEvents();
                        if (!window.grab().save(QString::fromStdString(file))) {
                            std::cerr << "Nie można zapisać " << file << "\n";
                        }
                    };
                    // The window as the run left it, and its step rows ("-steps" beside it).
                    save(*o.Screenshot);
                    std::string steps = *o.Screenshot;
                    const auto dot = steps.rfind('.');
                    steps.insert(dot == std::string::npos || dot < steps.rfind('/') ? steps.size() : dot,
                                 "-steps");
                    window.DalejBtnClick();
                    save(steps);
                    window.close();
                });
            }
        }
        rc = QApplication::exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QString::fromUtf8(kalto::kBoxCaption),
                              QString::fromStdString(kalto::DisplayText(e.what())));
    }
    kalto::DestroyPassDMInstance();
    return rc;
}
#endif

#ifdef _WIN32
// The console shows the program's UTF-8 and reads the answers in it; the code pages it had
// come back at the end, as the console outlives the program.
class TUtf8Console {
public:
    TUtf8Console() : output_(::GetConsoleOutputCP()), input_(::GetConsoleCP()) {
        ::SetConsoleOutputCP(CP_UTF8);
        ::SetConsoleCP(CP_UTF8);
    }
    ~TUtf8Console() {
        if (output_ != 0) ::SetConsoleOutputCP(output_);
        if (input_ != 0) ::SetConsoleCP(input_);
    }
    TUtf8Console(const TUtf8Console&) = delete;
    TUtf8Console& operator=(const TUtf8Console&) = delete;

private:
    UINT output_;
    UINT input_;
};

// The command line as UTF-8: the narrow argv of Windows holds the ANSI code page, which
// cannot carry every name.
std::vector<std::string> Utf8Arguments() {
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> wide(
        ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
    std::vector<std::string> args;
    for (int i = 0; wide && i < count; ++i) args.push_back(kalto::Utf8FromWide(wide.get()[i]));
    return args;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    UseUtf8Locale();
#ifdef _WIN32
    const TUtf8Console console;
    std::vector<std::string> args = Utf8Arguments();
    std::vector<char*> utf8Argv;
    for (std::string& arg : args) utf8Argv.push_back(arg.data());
    utf8Argv.push_back(nullptr);
    if (!args.empty()) {
        argc = static_cast<int>(args.size());
        argv = utf8Argv.data();
    }
#endif
    Options o;
    bool help = false;
    if (!ParseOptions(argc, argv, o, help)) {
        Usage(std::cerr);
        return 2;
    }
    if (help) {
        Usage(std::cout);
        return 0;
    }
    if (o.Version) {
        std::cout << "kalto-ods-upgrade " << kalto::kVersion << "\n";
        return 0;
    }
#ifdef KALTO_HAVE_GUI
    if (!o.Console && HaveDisplay()) return RunWindow(argc, argv, o);
#endif
    return RunConsole(o);
}
