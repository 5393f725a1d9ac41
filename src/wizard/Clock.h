// Local time, tick count and sleeping, behind an interface so that runs in tests neither
// wait nor depend on the time of day.
#pragma once

#include <cstdint>
#include <string>

namespace kalto {

struct LocalTime {
    int Year = 0, Month = 0, Day = 0;
    int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
    // Milliseconds since midnight.
    int64_t TimeOfDayMs() const;
};

class IClock {
public:
    virtual ~IClock() = default;
    virtual LocalTime Now() = 0;
    // Milliseconds since some fixed point; wraps like a 32-bit counter.
    virtual uint32_t TickCount() = 0;
    virtual void Sleep(unsigned milliseconds) = 0;
};

// The real clock of the machine.
IClock& SystemClock();

// "hh:nn:ss.zzz" of a duration or time of day given in milliseconds. Hours are not cut at
// 24, so a duration of a day or more still reads right.
std::string FormatDuration(int64_t milliseconds);
// "hh:nn:ss.zzz" of a clock time.
std::string FormatClockTime(const LocalTime& t);
// "dd.mm.yyyy hh:nn:ss.zzz", the time stamp of a log line.
std::string FormatLogStamp(const LocalTime& t);

}  // namespace kalto
