/*
 * Supplies the wall clock, a millisecond tick counter and sleeping for the wizard, plus
 * fixed-width time texts. One platform-specific TSystemClock sits behind the process-wide
 * SystemClock. The format helpers work on plain LocalTime values and millisecond counts.
 */
#include "Clock.h"

#ifdef _WIN32
#include "client/WindowsApi.h"
#endif

#include <cstdio>
#include <ctime>

namespace kalto {

int64_t LocalTime::TimeOfDayMs() const {
    // For example, 01:02:03.004 gives ((1·60+2)·60+3)·1000+4 = 3723004.
    return ((int64_t{Hour} * 60 + Minute) * 60 + Second) * 1000 + Millisecond;
}

namespace {

#ifdef _WIN32
class TSystemClock final : public IClock {
public:
    LocalTime Now() override {
        SYSTEMTIME st{};
        ::GetLocalTime(&st);
        LocalTime t;
        t.Year = st.wYear;
        t.Month = st.wMonth;
        t.Day = st.wDay;
        t.Hour = st.wHour;
        t.Minute = st.wMinute;
        t.Second = st.wSecond;
        t.Millisecond = st.wMilliseconds;
        return t;
    }

    // The 32-bit tick count wraps after 49 days, as the driver's durations expect.
    uint32_t TickCount() override { return static_cast<uint32_t>(::GetTickCount64()); }

    void Sleep(unsigned milliseconds) override { ::Sleep(milliseconds); }
};
#else
class TSystemClock final : public IClock {
public:
    LocalTime Now() override {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        std::tm tm{};
        ::localtime_r(&ts.tv_sec, &tm);
        LocalTime t;
        // std::tm counts years from 1900 and months from 0.
        t.Year = tm.tm_year + 1900;
        t.Month = tm.tm_mon + 1;
        t.Day = tm.tm_mday;
        t.Hour = tm.tm_hour;
        t.Minute = tm.tm_min;
        // A leap second shows as the last second of the minute.
        t.Second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
        // Nanoseconds are truncated, so 999999999 ns reads as 999 ms.
        t.Millisecond = static_cast<int>(ts.tv_nsec / 1000000);
        return t;
    }

    uint32_t TickCount() override {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        // Truncating to 32 bits makes this counter wrap every 2^32 ms, the same as the Windows
        // tick count.
        return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                     static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
    }

    void Sleep(unsigned milliseconds) override {
        timespec req{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
        // When a signal interrupts the sleep, nanosleep writes the remaining time into req. The
        // loop then sleeps only the rest.
        while (::nanosleep(&req, &req) != 0) {
        }
    }
};

#endif

}  // namespace

IClock& SystemClock() {
    // A function-local static is created once, on first use, and its initialisation is
    // thread-safe.
    static TSystemClock clock;
    return clock;
}

std::string FormatDuration(int64_t milliseconds) {
    // A negative duration prints as 00:00:00.000.
    if (milliseconds < 0) milliseconds = 0;
    const int64_t ms = milliseconds % 1000;
    const int64_t s = milliseconds / 1000 % 60;
    const int64_t m = milliseconds / 60000 % 60;
    // Hours are not wrapped: 3723004 ms prints 01:02:03.004, and 360000000 ms prints
    // 100:00:00.000.
    const int64_t h = milliseconds / 3600000;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(h),
                  static_cast<long long>(m), static_cast<long long>(s), static_cast<long long>(ms));
    return buf;
}

std::string FormatClockTime(const LocalTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", t.Hour, t.Minute, t.Second,
                  t.Millisecond);
    return buf;
}

std::string FormatLogStamp(const LocalTime& t) {
    char buf[48];
    // The order is day.month.year, for example 07.03.2024 09:05:00.250.
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d.%03d", t.Day, t.Month, t.Year,
                  t.Hour, t.Minute, t.Second, t.Millisecond);
    return buf;
}

}  // namespace kalto
