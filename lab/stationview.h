#pragma once

#include "lab/offthread.h"
#include "results/stationstate.h"

#include <QDialog>
#include <QTimer>

class ChartWidget;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// One station's test, read only: the chart and the summary of its results file, read off the window's
// thread (the file may be on a slow share) and never written. "Обновить" reads it again.
class StationView : public QDialog {
    Q_OBJECT
public:
    // `folder` is the station's folder as this machine reaches it; `state` its state file as last read.
    StationView(QWidget* parent, const QString& name, const QString& folder, const StationStateRecord& state);

    // The results file as this machine reaches it: a file inside the station's folder is found through
    // the folder as reached here (a share), any other by the station's own path.
    static QString ResultsFileHere(const QString& folder, const StationStateRecord& state);

    QString SummaryText() const;
    const ChartWidget& Chart() const { return *chart_; }
    bool Reading() const { return reading_; }

public slots:
    void Reload();

private:
    QString folder_;
    StationStateRecord state_;
    ChartWidget* chart_;
    QPlainTextEdit* summary_;
    QLabel* status_;
    QPushButton* reload_;
    QTimer slow_;
    bool reading_ = false;
    OffThreadLink link_{this};
};
