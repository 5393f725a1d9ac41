#include "TfMain.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QTextCursor>
#include <QThread>
#include <QTimer>

#include "Design.h"
#include "Version.h"
#include "ui_TfMain.h"

namespace kalto {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// Verdana where installed, otherwise the nearest sans font.
QFont DesignFont(const QString& family, int pointSize) {
    QFont f(family, pointSize);
    f.setStyleHint(QFont::SansSerif);
    if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
        f.setFamilies({family, QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    }
    return f;
}

const char* RowPrefix(RowLabel label) {
    switch (label) {
        case RowLabel::Title: return "Lbl";
        case RowLabel::Info: return "LblInfo";
        case RowLabel::Time: return "LblTime";
    }
    return "Lbl";
}

}  // namespace

TfMain::TfMain(const std::string& configDir, IClock& clock, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TfMain>()) {
    ui_->setupUi(this);
    setAttribute(Qt::WA_AlwaysShowToolTips, true);

    // The design's fonts, with a fallback on systems without them.
    const QFont windowFont = DesignFont(QStringLiteral("Verdana"), 8);
    setFont(windowFont);
    QFont bold = windowFont;
    bold.setBold(true);
    ui_->LblBegin->setFont(bold);
    ui_->LblEnd->setFont(bold);
    ui_->StaticText1->setFont(windowFont);
    for (int n = 1; n <= kStepCount; ++n) {
        RowLabelWidget(n, RowLabel::Info)->setFont(DesignFont(QStringLiteral("MS Sans Serif"), 8));
    }

    // The status bar's single panel: 1000 pixels, no bevel, no size grip.
    ui_->sb->setSizeGripEnabled(false);
    ui_->sb->setStyleSheet(QStringLiteral("QStatusBar::item { border: 0px; }"));
    statusPanel_ = new QLabel(ui_->sb);
    statusPanel_->setObjectName(QStringLiteral("sbPanel"));
    statusPanel_->setFixedWidth(1000);
    ui_->sb->addWidget(statusPanel_);

    // The version an administrator quotes when asking for help.
    ui_->LblWersja->setText(Q(std::string("Wersja ") + kVersion));

    ui_->PageControl->setCurrentWidget(ui_->tsAktualizacja);

    connect(ui_->DalejBtn, &QPushButton::clicked, this, &TfMain::DalejBtnClick);
    connect(ui_->Button1, &QPushButton::clicked, this, &TfMain::Button1Click);
    connect(ui_->StartBtn, &QPushButton::clicked, this, &TfMain::StartBtnClick);
    connect(ui_->PrzerwijBtn, &QPushButton::clicked, this, &TfMain::PrzerwijBtnClick);
    SetWorkProgress(TWorkProgress{});

    // Centred on the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }

    threadView_ = std::make_unique<TWindowThreadView>(*this, *this);
    wizard_ = std::make_unique<TUpgradeWizard>(*threadView_, clock);
    wizard_->FormCreate(configDir);
    creating_ = false;
}

TfMain::~TfMain() {
    if (runThread_ != nullptr) {
        // Going away during a run (the program ends without the window's close): nothing more
        // reaches the window, the run is asked to stop, and the wizard it uses stays until it
        // has returned. Calls already queued are handed over so that none keeps the run waiting.
        destroying_ = true;
        threadView_->Detach();
        wizard_->Driver().RequestStop();
        while (!runThread_->wait(10)) QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        delete runThread_;
        runThread_ = nullptr;
    }
    if (waitCursor_) QApplication::restoreOverrideCursor();
}

void TfMain::DalejBtnClick() { ui_->PageControl->setCurrentWidget(ui_->tsAktualizacja); }

void TfMain::Button1Click() { close(); }

void TfMain::StartBtnClick() {
    // The button stays enabled through the reset's pause; a second press is not a second run.
    if (runThread_ != nullptr) return;
    outcome_ = RunOutcome{};
    runThread_ = QThread::create([this] { outcome_ = wizard_->StartBtnClick(); });
    connect(runThread_, &QThread::finished, this, &TfMain::RunEnded, Qt::QueuedConnection);
    runThread_->start();
}

void TfMain::PrzerwijBtnClick() {
    wizard_->Driver().RequestStop();
    // Heard once is enough; the run says when it has stopped.
    ui_->PrzerwijBtn->setEnabled(false);
}

void TfMain::RunEnded() {
    // The destructor waits for the thread itself.
    if (runThread_ == nullptr || destroying_) return;
    runThread_->wait();
    delete runThread_;
    runThread_ = nullptr;
    // Whatever the run left, a stop request has nothing to stop now.
    ui_->PrzerwijBtn->setEnabled(false);
    emit RunFinished();
    if (closeAfterRun_) close();
}

void TfMain::closeEvent(QCloseEvent* event) {
    if (runThread_ == nullptr) {
        event->accept();
        return;
    }
    event->ignore();
    if (closeAfterRun_) return;  // already asked; the window closes when the run returns
    if (!AskYesNo(kCloseDuringRunQuestion, kBoxCaption)) return;
    // The answer may have taken a while: the run may have returned meanwhile.
    closeAfterRun_ = true;
    wizard_->Driver().RequestStop();
    ui_->PrzerwijBtn->setEnabled(false);
    if (runThread_ == nullptr) close();
}

QLabel* TfMain::RowLabelWidget(int n, RowLabel label) const {
    const QString name = QString::fromLatin1(RowPrefix(label)) + QString::number(n);
    return findChild<QLabel*>(name);
}

QLabel* TfMain::SummaryWidget(SummaryLabel label) const {
    return label == SummaryLabel::Begin ? ui_->LblBegin : ui_->LblEnd;
}

std::string TfMain::RowCaption(int n, RowLabel label) const {
    QLabel* l = RowLabelWidget(n, label);
    return l ? S(l->text()) : std::string();
}

void TfMain::SetRowCaption(int n, RowLabel label, const std::string& text) {
    if (QLabel* l = RowLabelWidget(n, label)) l->setText(Q(text));
}

void TfMain::SetRowEnabled(int n, RowLabel label, bool enabled) {
    if (QLabel* l = RowLabelWidget(n, label)) l->setEnabled(enabled);
}

void TfMain::SetRowBold(int n, RowLabel label, bool bold) {
    if (QLabel* l = RowLabelWidget(n, label)) {
        QFont f = l->font();
        f.setBold(bold);
        l->setFont(f);
    }
}

void TfMain::SetRowColour(int n, RowLabel label, Colour colour) {
    QLabel* l = RowLabelWidget(n, label);
    if (!l) return;
    QPalette p = l->palette();
    QColor c = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    if (colour != Colour::WindowText) {
        const Rgb rgb = ColourRgb(colour);
        c = QColor(rgb.R, rgb.G, rgb.B);
    }
    // A disabled label stays greyed whatever its colour.
    p.setColor(QPalette::Active, QPalette::WindowText, c);
    p.setColor(QPalette::Inactive, QPalette::WindowText, c);
    l->setPalette(p);
}

void TfMain::SetRowHint(int n, RowLabel label, const std::string& hint) {
    if (QLabel* l = RowLabelWidget(n, label)) l->setToolTip(Q(hint));
}

std::string TfMain::SummaryHint(SummaryLabel label) const { return S(SummaryWidget(label)->toolTip()); }

void TfMain::SetSummaryCaption(SummaryLabel label, const std::string& text) {
    SummaryWidget(label)->setText(Q(text));
}

std::string TfMain::ServerText() const { return S(ui_->eSerwer->text()); }
std::string TfMain::PathText() const { return S(ui_->eSciezka->text()); }
std::string TfMain::FileText() const { return S(ui_->ePlik->text()); }
void TfMain::SetPathText(const std::string& text) { ui_->eSciezka->setText(Q(text)); }
void TfMain::SetFileText(const std::string& text) { ui_->ePlik->setText(Q(text)); }
void TfMain::SetConnectionEnabled(bool enabled) { ui_->Panel2->setEnabled(enabled); }
void TfMain::SetStartEnabled(bool enabled) { ui_->StartBtn->setEnabled(enabled); }
void TfMain::SetStatusText(const std::string& text) { statusPanel_->setText(Q(text)); }

void TfMain::ClearLog() { ui_->LogMmo->clear(); }

void TfMain::AppendLogLine(const std::string& line) {
    QString text = Q(line);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ui_->LogMmo->appendPlainText(text);
    if (!ui_->LogMmo->isVisible()) {
        // Shown later, the log scrolls to its cursor: let that be the start of the last line,
        // not the end of the longest one.
        QTextCursor cursor = ui_->LogMmo->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::StartOfBlock);
        ui_->LogMmo->setTextCursor(cursor);
    }
}

void TfMain::BeginLogUpdate() {
    if (logFreeze_++ == 0) ui_->LogMmo->setUpdatesEnabled(false);
}

void TfMain::EndLogUpdate() {
    if (logFreeze_ == 0) return;
    if (--logFreeze_ == 0) ui_->LogMmo->setUpdatesEnabled(true);
}

void TfMain::SetProgress(int position) { ui_->pb->setValue(position); }

void TfMain::SetWaitCursor(bool wait) {
    if (wait == waitCursor_) return;
    waitCursor_ = wait;
    if (wait) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

void TfMain::ShowLogTab() { ui_->PageControl->setCurrentWidget(ui_->tsLog); }

void TfMain::ShowWarning(const std::string& text, const std::string& caption) {
    if (creating_) {
        // Asked for while the window is being created (kalto.ini cannot be read): the box
        // comes once the message loop runs, over the window and after OnWarning may be set.
        QTimer::singleShot(0, this, [this, text, caption] { ShowWarning(text, caption); });
        return;
    }
    if (OnWarning) {
        OnWarning(text, caption);
        return;
    }
    QMessageBox box(QMessageBox::Warning, Q(caption), Q(text), QMessageBox::Ok, this);
    box.exec();
}

bool TfMain::AskYesNo(const std::string& text, const std::string& caption) {
    if (OnQuestion) return OnQuestion(text, caption);
    QMessageBox box(QMessageBox::Warning, Q(caption), Q(text), QMessageBox::Yes | QMessageBox::No,
                    this);
    return box.exec() == QMessageBox::Yes;
}

void TfMain::ProcessMessages() { QCoreApplication::processEvents(); }

void TfMain::SetWorkProgress(const TWorkProgress& progress) {
    QProgressBar* bar = ui_->pbKrok;
    if (!progress.Visible) {
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        bar->setEnabled(false);
        ui_->LblPostep->clear();
        return;
    }
    bar->setEnabled(true);
    bar->setTextVisible(true);
    if (progress.Percent < 0) {
        bar->setRange(0, 0);  // busy: the share cannot be told yet
    } else {
        bar->setRange(0, 100);
        bar->setValue(std::min(progress.Percent, 100));
    }
    ui_->LblPostep->setText(Q(progress.Text));
}

void TfMain::SetStopEnabled(bool enabled) { ui_->PrzerwijBtn->setEnabled(enabled); }

}  // namespace kalto
