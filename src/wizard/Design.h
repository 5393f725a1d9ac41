// Texts of the window's design that the window, the console and the tests share.
#pragma once

#include <string>

#include "WizardView.h"

namespace kalto {

inline constexpr const char* kApplicationTitle =
    "Aktualizacja struktury bazy danych (ODS11.1 -> ODS11.2)";
inline constexpr const char* kWindowCaption =
    "Aktualizacja struktury bazy danych Firebird (ODS 11.1 (Firebird 2.1) -> ODS 11.2 (Firebird "
    "2.5))";
inline constexpr const char* kDefaultServer = "127.0.0.1";
inline constexpr const char* kBeginHint = "Rozpoczęcie ";
inline constexpr const char* kEndHint = "Łączny czas ";
inline constexpr const char* kDesignDuration = "00:00:00.000";
inline constexpr const char* kBoxCaption = "Uwaga";

// Caption of `Lbl`n, n = 1..kStepCount.
std::string StepTitle(int n);

// The text of the " Informacje " tab.
const std::string& InfoText();

}  // namespace kalto
