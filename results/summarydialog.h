#pragma once

#include <QDialog>

#include <functional>

class QPlainTextEdit;

// The test summary in a window of its own that stays open beside the station's: its text can be
// selected and copied, and "Обновить" takes it again (the readings go on arriving).
class TestSummaryDialog : public QDialog {
    Q_OBJECT
public:
    TestSummaryDialog(QWidget* parent, std::function<QString()> summaryText);

    QString Text() const;

public slots:
    void Refresh();
    void CopyText() const;

private:
    std::function<QString()> summaryText_;
    QPlainTextEdit* text_;
};
