#pragma once

#include "results/testreport.h"

#include <QDialog>

#include <functional>

class QPlainTextEdit;
class QPushButton;

// The test summary in a window of its own that stays open beside the station's: its text can be
// selected and copied, and "Обновить" takes it again (the readings go on arriving).
class TestSummaryDialog : public QDialog {
    Q_OBJECT
public:
    TestSummaryDialog(QWidget* parent, std::function<QString()> summaryText);

    QString Text() const;
    // What "Сохранить PDF..." makes the report of; without it the button is not shown.
    void SetReportSource(std::function<TestReportSource()> source);

public slots:
    void Refresh();
    void CopyText() const;
    void SavePdf();

private:
    std::function<QString()> summaryText_;
    std::function<TestReportSource()> reportSource_;
    QPlainTextEdit* text_;
    QPushButton* savePdf_;
};
