// The compact line store and its read-only view: lines as a results file holds them, and a list the
// operator scrolls, selects and copies but cannot change.
#include "platform/linelistview.h"
#include "platform/linestore.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>

class TestLineList : public QObject {
    Q_OBJECT
private slots:
    void storeTakesFileTextAsItStands_data();
    void storeTakesFileTextAsItStands();
    void storeAddsAtTheEndWithoutNewRevision();
    void viewFollowsTheEndOnlyWhileShowingIt();
    void viewSelectsAndCopiesWholeLines();
};

void TestLineList::storeTakesFileTextAsItStands_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << QByteArray() << QStringList{};
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("a CR alone among CR LF") << QByteArray("a\rb\r\n") << QStringList{"a", "b"};
    QTest::newRow("LF and CR alone") << QByteArray("a\nb\rc") << QStringList{"a", "b", "c"};
    QTest::newRow("last line without an end") << QByteArray("a\r\nb") << QStringList{"a", "b"};
    QTest::newRow("empty lines") << QByteArray("\r\n\n\r") << QStringList{"", "", ""};
    QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
    QTest::newRow("code page 1251") << QByteArray("\xC2\xF0\xE5\xEC\xFF 1,5\r\n") << QStringList{"Время 1,5"};
}

void TestLineList::storeTakesFileTextAsItStands() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    LineStore store;
    store.SetFileText(QByteArrayView(bytes));
    QCOMPARE(store.Lines(), lines);
    // Taken over whole when already in the kept form, or read as it stands: the same lines either way.
    LineStore taken;
    taken.SetFileText(QByteArray(bytes));
    QCOMPARE(taken.Lines(), lines);
    QCOMPARE(taken.FileBytes(), store.FileBytes());
    QCOMPARE(store.Count(), lines.size());
    // Kept in the form it is saved in: each line and CR LF.
    QByteArray saved;
    for (qsizetype i = 0; i < store.Count(); ++i)
        saved += store.LineBytes(i).toByteArray() + "\r\n";
    QCOMPARE(store.FileBytes(), saved);
    LineStore again;
    again.SetFileText(QByteArray(store.FileBytes()));
    QCOMPARE(again.Lines(), lines);
}

void TestLineList::storeAddsAtTheEndWithoutNewRevision() {
    LineStore store;
    store.SetLines({QStringLiteral("Время,сут.   U,В")});
    const std::uint64_t revision = store.Revision();
    store.Add(QStringLiteral("1,00000000 3,000"));
    // A text holding a break adds a line for each part, as the saved file would load.
    store.Add(QStringLiteral("2,00000000 2,900\r\n3,00000000 2,800\n"));
    store.Add(QString());
    QCOMPARE(store.Revision(), revision);
    QCOMPARE(store.Lines(), (QStringList{"Время,сут.   U,В", "1,00000000 3,000", "2,00000000 2,900",
                                         "3,00000000 2,800", ""}));
    QCOMPARE(store.LastLine(), QString());
    QCOMPARE(store.LongestLine(), 16);
    QCOMPARE(store.FileBytes().right(20), QByteArray("3,00000000 2,800\r\n\r\n"));

    LineStore other;
    QVERIFY(other.Revision() != revision);
    for (const auto& change : {+[](LineStore& s) { s.Clear(); }, +[](LineStore& s) { s.SetLines({"x"}); },
                               +[](LineStore& s) { s.SetFileText(QByteArrayView("y\r\n")); }}) {
        const std::uint64_t before = store.Revision();
        change(store);
        QVERIFY(store.Revision() != before);
    }
}

void TestLineList::viewFollowsTheEndOnlyWhileShowingIt() {
    LineListView view;
    view.resize(200, 100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int i = 0; i < 100; ++i)
        view.Add(QString::number(i));
    QScrollBar* bar = view.verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(view.FirstVisibleLine() + view.VisibleLineCount(), 100);

    // Scrolled away, the view stays where the operator left it.
    bar->setValue(10);
    view.Add(QStringLiteral("100"));
    QCOMPARE(view.FirstVisibleLine(), 10);
    bar->setValue(bar->maximum());
    view.Add(QStringLiteral("101"));
    QCOMPARE(view.FirstVisibleLine() + view.VisibleLineCount(), 102);
}

void TestLineList::viewSelectsAndCopiesWholeLines() {
    LineListView view;
    view.resize(200, 100);
    view.SetLines({"head", "1 a", "2 b", "3 c", "4 d"});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Home);
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(view.SelectionFirst(), 1);
    QCOMPARE(view.SelectionLast(), 2);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1 a\n2 b"));

    // Typing, deleting and pasting change nothing.
    QTest::keyClicks(&view, QStringLiteral("xyz"));
    for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Return})
        QTest::keyClick(&view, key);
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(view.Lines(), (QStringList{"head", "1 a", "2 b", "3 c", "4 d"}));

    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(view.SelectionFirst(), 0);
    QCOMPARE(view.SelectionLast(), 4);

    // A click takes the line under the mouse, Shift+click extends to another.
    const int height = view.fontMetrics().lineSpacing();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(5, height * 3 + height / 2));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(5, height / 2));
    QCOMPARE(view.SelectionFirst(), 0);
    QCOMPARE(view.SelectionLast(), 3);

    // A list that shrinks under a selection drops it.
    view.SetLines({"only"});
    QCOMPARE(view.SelectionFirst(), -1);
}

QTEST_MAIN(TestLineList)
#include "test_linelist.moc"
