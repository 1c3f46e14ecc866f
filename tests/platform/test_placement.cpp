// Where the station's secondary windows and file dialogs open: the summary beside the window, not over
// it; each kind of file in the folder last used for it, else beside the file suggested, else in the
// documents folder.
#include "platform/dialogs.h"
#include "platform/windowplacement.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestPlacement : public QObject {
    Q_OBJECT
private slots:
    void beside_data() {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("place");
        const QRect screen(0, 0, 1920, 1080);
        // The station's window centred: 653 px free each side.
        QTest::newRow("right of a centred window")
            << QRect(653, 240, 613, 625) << QSize(640, 460) << QPoint(653 + 613 + 8, 240);
        QTest::newRow("left when the right is short")
            << QRect(1200, 100, 613, 625) << QSize(640, 460) << QPoint(1200 - 8 - 640, 100);
        // Neither side has room on a small screen: the side with more room, kept on the screen.
        QTest::newRow("no room: the wider side")
            << QRect(500, 100, 900, 625) << QSize(640, 460) << QPoint(1920 - 640, 100);
        QTest::newRow("low window: kept on the screen")
            << QRect(100, 900, 613, 150) << QSize(640, 460) << QPoint(100 + 613 + 8, 1080 - 460);
    }
    void beside() {
        QFETCH(QRect, window);
        QFETCH(QSize, size);
        QFETCH(QPoint, place);
        const QRect screen(0, 0, 1920, 1080);
        QCOMPARE(PlaceBeside(window, size, screen), place);
        QVERIFY(screen.contains(QRect(place, size)));
    }

    void dialogStartFolder() {
        QTemporaryDir last, suggested;
        QVERIFY(last.isValid() && suggested.isValid());
        QString remembered;
        SetDialogFolderMemory(
            {[&](const QString& kind) { return kind == u"pictures" ? remembered : QString(); },
             [&](const QString& kind, const QString& folder) {
                 if (kind == u"pictures") remembered = folder;
             }});
        SaveDialogSpec request;
        request.Kind = QStringLiteral("pictures");
        request.InitialPath = QDir(suggested.path()).filePath(QStringLiteral("АКБ-17 2026-12-17.png"));
        // Nothing remembered: beside the suggestion, with its name.
        QCOMPARE(DialogStartPath(request), request.InitialPath);
        // A folder used before wins, the name suggested kept.
        remembered = last.path();
        QCOMPARE(DialogStartPath(request),
                 QDir(last.path()).filePath(QStringLiteral("АКБ-17 2026-12-17.png")));
        // A remembered folder that is gone counts for nothing.
        remembered = last.path() + QStringLiteral("/gone");
        QCOMPARE(DialogStartPath(request), request.InitialPath);
        // No suggestion and nothing remembered: the documents folder (the home folder where there is none).
        remembered.clear();
        request.InitialPath.clear();
        QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (documents.isEmpty() || !QFileInfo(documents).isDir()) documents = QDir::homePath();
        QCOMPARE(DialogStartPath(request), QDir(documents).absolutePath() + u'/');
        // Without a kind, the path stands as the caller gave it.
        request.Kind.clear();
        request.InitialPath = QStringLiteral("results.csv");
        QCOMPARE(DialogStartPath(request), QStringLiteral("results.csv"));

        // A choice through the dialog is remembered for its kind.
        request.Kind = QStringLiteral("pictures");
        const QString chosen = QDir(suggested.path()).filePath(QStringLiteral("x.png"));
        SetSaveDialogHandler([&](SaveDialogSpec&) { return std::optional(chosen); });
        QCOMPARE(RunSaveDialog(nullptr, request), std::optional(chosen));
        QCOMPARE(remembered, suggested.path());
        // A cancel is not.
        remembered.clear();
        SetSaveDialogHandler([](SaveDialogSpec&) { return std::optional<QString>(); });
        QVERIFY(!RunSaveDialog(nullptr, request));
        QCOMPARE(remembered, QString());
        SetSaveDialogHandler({});
        SetDialogFolderMemory({});
    }
};

QTEST_MAIN(TestPlacement)
#include "test_placement.moc"
