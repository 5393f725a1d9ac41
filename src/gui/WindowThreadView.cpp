/*
 * Carries calls from the wizard's run on a worker thread over to the window's thread. Each setter
 * is packed into a functor and posted with Post, which counts it in a shared backlog. The worker
 * blocks while 2000 calls are still pending. Getters and boxes go through Ask, which posts a call
 * that fills a promise and then waits on it. Detach cuts the path at two points: Post refuses new
 * calls, and queued calls that have not yet run are dropped on the window's thread.
 */
#include "WindowThreadView.h"

#include <QThread>

#include <chrono>

namespace kalto {

namespace {

// Calls a worker may have queued before it waits for the window. Far more than a run sends
// between two of its questions, so only a flood ever waits.
constexpr int kMaxBacklog = 2000;

}  // namespace

TWindowThreadView::TWindowThreadView(IWizardView& target, QObject& window)
    : target_(target), window_(window) {}

bool TWindowThreadView::OnWindowThread() const {
    // The window's thread is the thread that owns the QObject, not the thread that created this
    // view.
    return QThread::currentThread() == window_.thread();
}

void TWindowThreadView::Post(std::function<void(IWizardView&)> call) const {
    // A detached window gets nothing queued. For an Ask this means its promise dies here unset,
    // and the caller gets its fallback.
    if (detached_.load()) return;
    {
        std::unique_lock lock(backlog_->Lock);
        // Rechecked now and then: a detached window may drop calls without a word.
        while (backlog_->Pending >= kMaxBacklog && !detached_.load()) {
            // The 50 ms slices let a waiting worker see Detach even when no call drains the
            // backlog any more.
            backlog_->Drained.wait_for(lock, std::chrono::milliseconds(50));
        }
        ++backlog_->Pending;
    }
    // Counts the call done when it has run or was dropped unrun.
    struct Ticket {
        // The backlog is shared, so the counter this ticket decrements stays valid for as long as
        // the ticket lives.
        std::shared_ptr<Backlog> Of;
        ~Ticket() {
            {
                std::lock_guard lock(Of->Lock);
                --Of->Pending;
            }
            Of->Drained.notify_all();
        }
    };
    // The ticket is held by shared_ptr because Qt may copy the functor. Its destructor runs once,
    // when the last copy is gone.
    auto ticket = std::make_shared<Ticket>(Ticket{backlog_});
    // A queued invocation runs the functor in the window's thread's event loop. Calls posted to
    // the same object arrive in the order they were posted.
    QMetaObject::invokeMethod(
        &window_,
        [this, ticket, call = std::move(call)] {
            // Detach may have come after the call was queued. Returning here still releases the
            // ticket and, for an Ask, drops its promise unset.
            if (detached_.load()) return;
            try {
                call(target_);
            } catch (...) {
                // A setter's failure stays on the window's side: the run cannot act on it.
            }
        },
        Qt::QueuedConnection);
}

std::string TWindowThreadView::RowCaption(int n, RowLabel label) const {
    // An empty string is what the worker sees when the window has gone.
    return Ask(std::string(), [=](IWizardView& v) { return v.RowCaption(n, label); });
}
void TWindowThreadView::SetRowCaption(int n, RowLabel label, const std::string& text) {
    Forward(&IWizardView::SetRowCaption, n, label, text);
}
void TWindowThreadView::SetRowEnabled(int n, RowLabel label, bool enabled) {
    Forward(&IWizardView::SetRowEnabled, n, label, enabled);
}
void TWindowThreadView::SetRowBold(int n, RowLabel label, bool bold) {
    Forward(&IWizardView::SetRowBold, n, label, bold);
}
void TWindowThreadView::SetRowColour(int n, RowLabel label, Colour colour) {
    Forward(&IWizardView::SetRowColour, n, label, colour);
}
void TWindowThreadView::SetRowHint(int n, RowLabel label, const std::string& hint) {
    Forward(&IWizardView::SetRowHint, n, label, hint);
}
std::string TWindowThreadView::SummaryHint(SummaryLabel label) const {
    return Ask(std::string(), [=](IWizardView& v) { return v.SummaryHint(label); });
}
void TWindowThreadView::SetSummaryCaption(SummaryLabel label, const std::string& text) {
    Forward(&IWizardView::SetSummaryCaption, label, text);
}
std::string TWindowThreadView::ServerText() const {
    return Ask(std::string(), [](IWizardView& v) { return v.ServerText(); });
}
std::string TWindowThreadView::PathText() const {
    return Ask(std::string(), [](IWizardView& v) { return v.PathText(); });
}
std::string TWindowThreadView::FileText() const {
    return Ask(std::string(), [](IWizardView& v) { return v.FileText(); });
}
void TWindowThreadView::SetPathText(const std::string& text) { Forward(&IWizardView::SetPathText, text); }
void TWindowThreadView::SetFileText(const std::string& text) { Forward(&IWizardView::SetFileText, text); }
void TWindowThreadView::SetConnectionEnabled(bool enabled) {
    Forward(&IWizardView::SetConnectionEnabled, enabled);
}
void TWindowThreadView::SetStartEnabled(bool enabled) { Forward(&IWizardView::SetStartEnabled, enabled); }
void TWindowThreadView::SetStatusText(const std::string& text) { Forward(&IWizardView::SetStatusText, text); }
void TWindowThreadView::ClearLog() { Forward(&IWizardView::ClearLog); }
void TWindowThreadView::AppendLogLine(const std::string& line) { Forward(&IWizardView::AppendLogLine, line); }
void TWindowThreadView::BeginLogUpdate() { Forward(&IWizardView::BeginLogUpdate); }
void TWindowThreadView::EndLogUpdate() { Forward(&IWizardView::EndLogUpdate); }
void TWindowThreadView::SetProgress(int position) { Forward(&IWizardView::SetProgress, position); }
void TWindowThreadView::SetWaitCursor(bool wait) { Forward(&IWizardView::SetWaitCursor, wait); }
void TWindowThreadView::ShowLogTab() { Forward(&IWizardView::ShowLogTab); }

void TWindowThreadView::ShowWarning(const std::string& text, const std::string& caption) {
    // The run goes on only once the box is closed, as it would on the window's thread.
    Ask(false, [text, caption](IWizardView& v) {
        v.ShowWarning(text, caption);
        return true;
    });
}

bool TWindowThreadView::AskYesNo(const std::string& text, const std::string& caption) {
    return Ask(false, [text, caption](IWizardView& v) { return v.AskYesNo(text, caption); });
}

void TWindowThreadView::ProcessMessages() {
    // On the window's own thread the call passes through, so the window can handle pending input
    // itself.
    if (OnWindowThread()) target_.ProcessMessages();
}

void TWindowThreadView::SetWorkProgress(const TWorkProgress& progress) {
    // Forward takes its arguments by value, so the queued call holds its own copy of the progress.
    // The worker may reuse its own copy at once.
    Forward(&IWizardView::SetWorkProgress, progress);
}
void TWindowThreadView::SetStopEnabled(bool enabled) { Forward(&IWizardView::SetStopEnabled, enabled); }

}  // namespace kalto
