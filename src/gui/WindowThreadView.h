// The window's view as a run on a worker thread sees it.
//
// A run does all its server work off the window's thread, so the window repaints and answers
// input while a backup or an index build takes minutes. The driver keeps talking to the plain
// view interface; this view carries every call made on another thread over to the window's
// thread, in the order the calls were made. Setters are queued and the run goes on at once;
// getters and the modal boxes wait for the window's answer. Calls made on the window's own
// thread go straight through.
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "WizardView.h"

namespace kalto {

class TWindowThreadView : public IWizardView {
public:
    // `window` is the object whose thread carries the calls out; `target` is used only there.
    TWindowThreadView(IWizardView& target, QObject& window);
    TWindowThreadView(const TWindowThreadView&) = delete;
    TWindowThreadView& operator=(const TWindowThreadView&) = delete;

    // The window is going away: from now on no call reaches it, including those already on
    // their way. Getters answer empty, questions answer No, boxes return at once.
    void Detach() { detached_.store(true); }

    std::string RowCaption(int n, RowLabel label) const override;
    void SetRowCaption(int n, RowLabel label, const std::string& text) override;
    void SetRowEnabled(int n, RowLabel label, bool enabled) override;
    void SetRowBold(int n, RowLabel label, bool bold) override;
    void SetRowColour(int n, RowLabel label, Colour colour) override;
    void SetRowHint(int n, RowLabel label, const std::string& hint) override;
    std::string SummaryHint(SummaryLabel label) const override;
    void SetSummaryCaption(SummaryLabel label, const std::string& text) override;
    std::string ServerText() const override;
    std::string PathText() const override;
    std::string FileText() const override;
    void SetPathText(const std::string& text) override;
    void SetFileText(const std::string& text) override;
    void SetConnectionEnabled(bool enabled) override;
    void SetStartEnabled(bool enabled) override;
    void SetStatusText(const std::string& text) override;
    void ClearLog() override;
    void AppendLogLine(const std::string& line) override;
    void BeginLogUpdate() override;
    void EndLogUpdate() override;
    void SetProgress(int position) override;
    void SetWaitCursor(bool wait) override;
    void ShowLogTab() override;
    void ShowWarning(const std::string& text, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    // On the worker there is nothing to pump: the window's thread handles its own messages.
    void ProcessMessages() override;
    void SetWorkProgress(const TWorkProgress& progress) override;
    void SetStopEnabled(bool enabled) override;

private:
    bool OnWindowThread() const;

    // Queues `call` for the window's thread. A worker far ahead of the window waits for it
    // to catch up, so that a flood of lines cannot grow the queue without bound.
    void Post(std::function<void(IWizardView&)> call) const;

    // A setter: straight through on the window's thread, queued from any other.
    template <class... P, class... A>
    void Forward(void (IWizardView::*method)(P...), A... args) {
        if (OnWindowThread()) {
            (target_.*method)(args...);
            return;
        }
        Post([method, ... copies = std::move(args)](IWizardView& view) { (view.*method)(copies...); });
    }

    // A getter or a box: `call`'s answer on the window's thread, waited for. A call that
    // never runs (the window went away first) answers `fallback`; an error of the window's
    // side comes back here.
    template <class R, class F>
    R Ask(R fallback, F call) const {
        if (OnWindowThread()) return call(target_);
        if (detached_.load()) return fallback;
        auto promise = std::make_shared<std::promise<R>>();
        std::future<R> answer = promise->get_future();
        // Only the queued call holds the promise: dropped unrun, it breaks it.
        Post([promise = std::move(promise), call = std::move(call)](IWizardView& view) {
            try {
                promise->set_value(call(view));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        try {
            return answer.get();
        } catch (const std::future_error&) {
            return fallback;
        }
    }

    IWizardView& target_;
    QObject& window_;
    std::atomic<bool> detached_{false};

    // Calls queued and not yet carried out (or dropped).
    struct Backlog {
        std::mutex Lock;
        std::condition_variable Drained;
        int Pending = 0;
    };
    std::shared_ptr<Backlog> backlog_ = std::make_shared<Backlog>();
};

}  // namespace kalto
