// A clock that only moves when told to, and a view that records what a run shows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Clock.h"
#include "MemoryView.h"

namespace kalto::test {

class TFakeClock : public IClock {
public:
    // Starts on 12.12.2026 at 14:03:27.415.
    explicit TFakeClock(int64_t startMs = ((14 * 60 + 3) * 60 + 27) * 1000 + 415)
        : startMs_(startMs) {}

    LocalTime Now() override {
        const int64_t ms = (startMs_ + elapsed_) % (24LL * 3600 * 1000);
        LocalTime t;
        t.Year = 2026;
        t.Month = 12;
        t.Day = 12;
        t.Hour = static_cast<int>(ms / 3600000);
        t.Minute = static_cast<int>(ms / 60000 % 60);
        t.Second = static_cast<int>(ms / 1000 % 60);
        t.Millisecond = static_cast<int>(ms % 1000);
        return t;
    }
    uint32_t TickCount() override { return static_cast<uint32_t>(tickBase_ + elapsed_); }
    void Sleep(unsigned ms) override {
        Sleeps.push_back(ms);
        elapsed_ += ms;
    }
    void Advance(int64_t ms) { elapsed_ += ms; }

    std::vector<unsigned> Sleeps;
    // Near the 32-bit wrap, so that durations must be taken modulo 2^32.
    uint64_t tickBase_ = 0xFFFFFF00u;

private:
    int64_t startMs_;
    int64_t elapsed_ = 0;
};

// Records, besides the state, the texts of the log without their time stamps, and
// every box.
class TRecordingView : public TMemoryView {
public:
    // The log lines without "dd.mm.yyyy hh:nn:ss.zzz > ".
    std::vector<std::string> LogTexts() const {
        std::vector<std::string> out;
        for (const std::string& line : Log) {
            const auto pos = line.find(" > ");
            out.push_back(pos == std::string::npos ? line : line.substr(pos + 3));
        }
        return out;
    }
    void SetStatusText(const std::string& text) override {
        TMemoryView::SetStatusText(text);
        StatusHistory.push_back(text);
    }
    void ProcessMessages() override { ++Pumps; }
    void SetWaitCursor(bool wait) override {
        TMemoryView::SetWaitCursor(wait);
        CursorChanges.push_back(wait);
    }

    void SetStopEnabled(bool enabled) override {
        TMemoryView::SetStopEnabled(enabled);
        if (OnStopEnabled) OnStopEnabled(enabled);
    }

    std::function<void(bool)> OnStopEnabled;
    std::vector<std::string> StatusHistory;
    std::vector<bool> CursorChanges;
    int Pumps = 0;
};

}  // namespace kalto::test
