/*
 * Shows a text obtained from a callback in a read-only window, with buttons to fetch it again,
 * copy it or save a PDF. The window keeps the callbacks, not the data, so whatever they capture
 * must outlive it. The constructor fills the text once; afterwards it changes only through
 * Refresh.
 */
#include "results/summarydialog.h"

#include "link/devicestate.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TestSummaryDialog::TestSummaryDialog(QWidget* parent, std::function<QString()> summaryText)
    : QDialog(parent), summaryText_(std::move(summaryText)), text_(new QPlainTextEdit(this)),
      savePdf_(new QPushButton(QStringLiteral("Сохранить PDF..."), this)) {
    setWindowTitle(QStringLiteral("Сводка по испытанию"));
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    auto* refresh = new QPushButton(QStringLiteral("Обновить"), this);
    auto* copy = new QPushButton(QStringLiteral("Копировать"), this);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    connect(refresh, &QPushButton::clicked, this, &TestSummaryDialog::Refresh);
    connect(copy, &QPushButton::clicked, this, &TestSummaryDialog::CopyText);
    connect(savePdf_, &QPushButton::clicked, this, &TestSummaryDialog::SavePdf);
    // Stays hidden until SetReportSource supplies a source.
    savePdf_->setVisible(false);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    close->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(refresh);
    buttons->addStretch(1);
    buttons->addWidget(savePdf_);
    buttons->addWidget(copy);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addLayout(buttons);
    resize(640, 420);
    // Comes last because it needs both the stored callback and the text widget.
    Refresh();
}

QString TestSummaryDialog::Text() const {
    return text_->toPlainText();
}

void TestSummaryDialog::Refresh() {
    // An empty callback clears the text instead of being called, which would throw
    // std::bad_function_call.
    text_->setPlainText(summaryText_ ? summaryText_() : QString());
}

void TestSummaryDialog::SetReportSource(std::function<TestReportSource()> source) {
    reportSource_ = std::move(source);
    // Passing an empty function hides the button again.
    savePdf_->setVisible(bool(reportSource_));
}

void TestSummaryDialog::SavePdf() {
    // The results file name is read at the click, so it is the one current then.
    if (reportSource_) SaveTestReportPdf(this, DevState.Files.SelfRezFileName, reportSource_);
}

void TestSummaryDialog::CopyText() const {
    // Copies the text as displayed, without fetching a newer one.
    QGuiApplication::clipboard()->setText(text_->toPlainText());
}
