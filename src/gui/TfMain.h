// The wizard's window. Its widgets keep the design's names; the step frame reaches the row
// labels by name at run time.
#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "MainUnit.h"
#include "WindowThreadView.h"
#include "WizardView.h"

class QCloseEvent;
class QThread;

namespace Ui {
class TfMain;
}

namespace kalto {

class TfMain : public QWidget, public IWizardView {
    Q_OBJECT

public:
    // Creates the window and its client components, then reads kalto.ini from `configDir`
    // (the executable's directory when empty).
    explicit TfMain(const std::string& configDir = {}, IClock& clock = SystemClock(),
                    QWidget* parent = nullptr);
    ~TfMain() override;

    TUpgradeWizard& Wizard() { return *wizard_; }

    // A run goes on a worker thread from the start button's press until RunFinished.
    bool Running() const { return runThread_ != nullptr; }
    const RunOutcome& LastOutcome() const { return outcome_; }

    // Replaces the modal boxes (tests answer them without a person).
    std::function<void(const std::string& text, const std::string& caption)> OnWarning;
    std::function<bool(const std::string& text, const std::string& caption)> OnQuestion;

    // IWizardView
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
    void ProcessMessages() override;
    void SetWorkProgress(const TWorkProgress& progress) override;
    void SetStopEnabled(bool enabled) override;

    // The question the window asks when it is closed during a run.
    static constexpr const char* kCloseDuringRunQuestion =
        "Aktualizacja jest w toku. Czy przerwać ją i zamknąć okno?";

signals:
    // The run started by the start button has returned; the window's controls are its own again.
    void RunFinished();

public slots:
    void DalejBtnClick();
    void Button1Click();
    // Starts a run on a worker thread; a press while a run is in progress does nothing.
    void StartBtnClick();
    void PrzerwijBtnClick();

protected:
    // During a run: asks first, then stops the run and closes once it has returned.
    void closeEvent(QCloseEvent* event) override;

private:
    void RunEnded();

    QLabel* RowLabelWidget(int n, RowLabel label) const;
    QLabel* SummaryWidget(SummaryLabel label) const;

    std::unique_ptr<Ui::TfMain> ui_;
    QLabel* statusPanel_ = nullptr;
    // What the run's thread speaks to; outlives the wizard, which holds it.
    std::unique_ptr<TWindowThreadView> threadView_;
    std::unique_ptr<TUpgradeWizard> wizard_;
    QThread* runThread_ = nullptr;
    RunOutcome outcome_;
    bool closeAfterRun_ = false;
    bool destroying_ = false;
    int logFreeze_ = 0;
    bool waitCursor_ = false;
    bool creating_ = true;  // until the constructor has filled the edits
};

}  // namespace kalto
