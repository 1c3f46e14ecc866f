#include "platform/messagebox.h"

#include "platform/application.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace {

MessageHandler& InstalledHandler() {
    static MessageHandler handler;
    return handler;
}

QuestionHandler& InstalledQuestionHandler() {
    static QuestionHandler handler;
    return handler;
}

bool AskModalBox(const QString& text) {
    // Nobody is left to answer once the station is ending.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || TerminationRequested()) return false;
    QPointer<QMessageBox> box = new QMessageBox(QApplication::activeWindow());
    box->setWindowTitle(QGuiApplication::applicationDisplayName());
    box->setIcon(QMessageBox::Question);
    box->setText(text);
    QAbstractButton* yes = box->addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    box->setDefaultButton(box->addButton(QStringLiteral("Нет"), QMessageBox::NoRole));
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    // A box destroyed under its own event loop (the window closing) answers no.
    const bool answer = box && box->clickedButton() == yes;
    delete box.data();
    return answer;
}

void ShowModalBox(const QString& text) {
    // Timers keep firing inside the box's event loop; the same text already on screen is not
    // stacked a second time.
    static QStringList open;
    if (open.contains(text)) return;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || TerminationRequested()) {
        // A program without windows (the simulator), or a station that is ending, still tells.
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    open.append(text);
    // On the heap: the window it belongs to may be destroyed while the box waits.
    QPointer<QMessageBox> box = new QMessageBox(QApplication::activeWindow());
    box->setWindowTitle(QGuiApplication::applicationDisplayName());
    box->setText(text);
    box->setStandardButtons(QMessageBox::Ok);
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    delete box.data();
    open.removeOne(text);
}

} // namespace

void ShowMessage(const QString& text) {
    // A copy: the handler may install another one while it runs.
    const MessageHandler handler = InstalledHandler();
    if (handler)
        handler(text);
    else
        ShowModalBox(text);
}

void ShowMessageLater(const QString& text) {
    static QStringList queued;
    if (queued.contains(text)) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        ShowMessage(text);
        return;
    }
    queued.append(text);
    QTimer::singleShot(0, app, [text] {
        queued.removeOne(text);
        ShowMessage(text);
    });
}

bool OperatorCanSeeBoxes() {
    const QString platform = QGuiApplication::platformName();
    return qobject_cast<QApplication*>(QCoreApplication::instance()) &&
           platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

MessageHandler SetMessageHandler(MessageHandler handler) {
    MessageHandler previous = std::move(InstalledHandler());
    InstalledHandler() = std::move(handler);
    return previous;
}

bool AskQuestion(const QString& text) {
    const QuestionHandler handler = InstalledQuestionHandler();
    return handler ? handler(text) : AskModalBox(text);
}

QuestionHandler SetQuestionHandler(QuestionHandler handler) {
    QuestionHandler previous = std::move(InstalledQuestionHandler());
    InstalledQuestionHandler() = std::move(handler);
    return previous;
}
