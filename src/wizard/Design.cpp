/*
 * Supplies the step captions and the text of the information tab that Design.h declares. StepTitle
 * maps a step number from 1 to kStepCount onto a fixed table of captions and answers an empty
 * string outside that range. InfoText builds the long tab text once and hands every caller a
 * reference to it.
 */
#include "Design.h"

namespace kalto {

namespace {

// Index i holds the caption of step i + 1, and each caption carries its own number in its text.
const char* const kTitles[kStepCount] = {
    "1. Łączenie z serwerem Firebird SQL",
    "2. Sprawdzanie wersji serwera Firebird SQL",
    "3. Łączenie z bazą danych",
    "4. Sprawdzanie wersji struktury bazy ODS",
    "5. Sprawdzanie wersji struktury bazy Kalto",
    "6. Sprawdzanie dostępnego miejsca na dysku",
    "7. Sprawdzanie wyłączności dostępu do bazy",
    "8. Kopiowanie procedur składowanych i wyzwalaczy",
    "9. Zmiana nazwy pliku bazy danych",
    "10. Wykonywanie kopii bazy danych",
    "11. Odtwarzanie bazy danych z kopii",
    "12. Przywrócenie nazwy plikowi bazy danych",
    "13. Sprawdzanie wersji struktury bazy",
    "14. Odtwarzanie procedur składowanych",
};

}  // namespace

std::string StepTitle(int n) {
    // Checking the range before indexing keeps n = 0 or n = kStepCount + 1 from reading outside
    // the table; such numbers answer an empty caption.
    if (n < 1 || n > kStepCount) return {};
    // Steps count from 1, so step 1 reads index 0 and step 14 reads index 13.
    return kTitles[n - 1];
}

const std::string& InfoText() {
    // A function-local static is built on the first call only, and its initialisation is
    // thread-safe in C++11. The returned reference stays valid until the program ends.
    static const std::string text =
    "Aktualizacja struktury bazy danych.\n\n"
    "Przed rozpoczęciem aktualizacji należy upewnić się że praca z systemem Kalto została zakończona na wszystkich stanowiskach. Należy także zatrzymać pracę usługi / programu Transmitor pełniącego rolę serwera. Jeśli skonfigurowana została usługa zadań wsadowych (Kalto_SRV.exe) na czas operacji także należy ją zatrzymać.\n\n"
    "W czasie aktualizacji praca z systemem Kalto nie jest możliwa. Po zakończeniu aktualizacji należy wznowić zatrzymane uprzednio usługi i aplikacje.\n\n"
    "Procedura aktualizacji wymaga określonej ilości wolnego miejsca na dysku. Szacunkowo powinna to być ilość nie mniejsza niż trzykrotność obecnego rozmiaru pliku bazy danych. Jeśli program aktualizacyjny stwierdzi że na dysku jest zbyt mała ilość miejsca, nie będzie kontynuował procedury.\n\n"
    "Program bezwzględnie musi być uruchomiony na serwerze - nie można wykonać procedury zdalnie, gdyż jednym z jej etapów jest fizyczna zmiana nazwy pliku bazy danych do czego wymagany jest bezpośredni dostęp.\n\n"
    "Najlepiej jest uruchomić program kopiując go uprzednio do katalogu z instalacją Kalto'a na serwerze - wówczas parametry dostępu do bazy (ścieżka/alias oraz nazwa pliku bazy) zostaną odczytane z pliku Kalto.ini. W przeciwnym wypadku należy te parametry wprowadzić ręcznie.\n\n"
    "Aktualizacja struktury bazy danych polega na wykonaniu kopii zapasowej bazy po czym następuje odtworzenie przygotowanej kopii. W celu zapewnienia dodatkowej pewności że na czas operacji żadna aplikacja nie będzie mogła się do bazy podłączyć - nazwa pliku bazy jest zmieniana, wg schematu:\n\n"
    "\n- zmiana nazwy: \toryginalna_nazwa.fdb \t\t-> oryginalna_nazwa.fdb_old\n\n"
    "- kopia zapasowa: \toryginalna_nazwa.fdb_old \t-> oryginalna_nazwa.fbk\n\n"
    "- odtworzenie kopii: \toryginalna_nazwa.fbk \t\t-> oryginalna_nazwa.fdb_new\n\n"
    "- przywrócenie nazwy: \toryginalna_nazwa.fdb_new \t-> oryginalna_nazwa.fdb\n";
    return text;
}

}  // namespace kalto
