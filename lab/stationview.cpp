/*
 * Shows one station's test in a dialog: a chart beside a text summary, with a status line and a
 * reload button under them. Each reload works out the path of the results file, reads it through
 * link_, and draws both the chart and the summary from that one read. The task and the test's
 * identity come from the state copied at construction, so a reload renews the readings but not
 * those.
 */
#include "lab/stationview.h"

#include "analysis/summarytext.h"
#include "chart/chartwidget.h"
#include "chart/rebuild.h"
#include "results/testidentity.h"
#include "results/testreport.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A read of the results file that takes longer than this is told as slow in the window.
constexpr int SlowReadMs = 3000;

} // namespace

StationView::StationView(QWidget* parent, const QString& name, const QString& folder,
                         const StationStateRecord& state)
    : QDialog(parent), folder_(folder), state_(state) {
    setWindowTitle(QStringLiteral("%1 — только просмотр").arg(name));
    setAttribute(Qt::WA_DeleteOnClose);
    chart_ = new ChartWidget(this);
    chart_->setMinimumSize(585, 425);
    summary_ = new QPlainTextEdit(this);
    summary_->setReadOnly(true);
    summary_->setMinimumWidth(420);
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    reload_ = new QPushButton(QStringLiteral("Обновить"), this);
    connect(reload_, &QPushButton::clicked, this, &StationView::Reload);
    auto* body = new QHBoxLayout;
    body->addWidget(chart_, 3);
    body->addWidget(summary_, 2);
    auto* foot = new QHBoxLayout;
    foot->addWidget(status_, 1);
    foot->addWidget(reload_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(foot);
    slow_.setSingleShot(true);
    slow_.setInterval(SlowReadMs);
    // Only the status text changes here: the read goes on, and its result replaces this message
    // whenever it returns.
    connect(&slow_, &QTimer::timeout, this, [this] {
        status_->setText(
            QStringLiteral("Файл результатов читается дольше %1 с: папка отвечает медленно или не отвечает.")
                .arg(SlowReadMs / 1000));
    });
    // Last, because Reload uses the label, the button and the timer set up above.
    Reload();
}

QString StationView::ResultsFileHere(const QString& folder, const StationStateRecord& state) {
    const QString file = QDir::fromNativeSeparators(state.ResultsFile);
    const QString stationFolder = QDir::fromNativeSeparators(state.Folder);
    // The added slash keeps a sibling folder from matching: with the station's folder D:/st1, the
    // file D:/st10/r.txt is not inside it. D:/st1/a/r.txt is, and with `folder` //pc/st1 it
    // becomes //pc/st1/a/r.txt.
    if (!stationFolder.isEmpty() && file.startsWith(stationFolder + QLatin1Char('/')))
        return QDir(folder).filePath(file.mid(stationFolder.size() + 1));
    // An empty ResultsFile also ends here and comes back empty, which Reload takes as no file
    // kept.
    return file;
}

void StationView::Reload() {
    // A call during a read is dropped, not queued, so two results never compete for the widgets.
    if (reading_) return;
    const QString path = ResultsFileHere(folder_, state_);
    if (path.isEmpty()) {
        status_->setText(QStringLiteral("Станция не ведёт файл результатов."));
        return;
    }
    reading_ = true;
    reload_->setEnabled(false);
    status_->setText(QStringLiteral("Чтение %1...").arg(QDir::toNativeSeparators(path)));
    slow_.start();
    link_.Run<ResultsFileRead>(
        [path] { return ReadResultsForReport(path); },
        [this, path](const ResultsFileRead& read) {
            reading_ = false;
            slow_.stop();
            reload_->setEnabled(true);
            // After a failed read the chart and the summary keep what the last good read showed;
            // only the status tells of the error.
            if (!read.Read) {
                status_->setText(read.Error);
                return;
            }
            RebuildChart(read.Lines, *chart_);
            chart_->ShowWholeTest();
            InstrumentTask task;
            // One limit is enough to make the task known; the other is then NaN. With EndVolts set
            // and EndDays absent, EndDurationDays is NaN.
            task.Known = state_.EndVolts || state_.EndDays;
            task.ModeKnown = state_.LinkUp;
            // The floor at 0 matters before the narrowing: a mode of -1 would otherwise turn into
            // 255.
            task.Mode = std::uint8_t(std::max(0, state_.Mode));
            task.EndVolts = state_.EndVolts.value_or(std::nan(""));
            task.EndDurationDays = state_.EndDays.value_or(std::nan(""));
            const TestSummary summary = SummarizeTest(read.Readings, task);
            // Headed by the test's identity, as the station's own summary is.
            QStringList lines = TestIdentityLines({state_.ObjectName, state_.Note, QString()});
            lines << TestSummaryText(summary, {}, {},
                                     QStringLiteral("Календарное время не показано: файл прочитан без "
                                                    "связи с прибором."));
            summary_->setPlainText(lines.join(QLatin1Char('\n')));
            status_->setText(QStringLiteral("%1: показаний %2, только просмотр")
                                 .arg(QDir::toNativeSeparators(path))
                                 .arg(read.Readings.Readings.size()));
        });
}

// Empty until the first read succeeds.
QString StationView::SummaryText() const {
    return summary_->toPlainText();
}
