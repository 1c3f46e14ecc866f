#include "ui/pathdisplay.h"

#include <QFont>
#include <QLabel>
#include <QTest>

// Widths in a table are counted with every UTF-16 unit one pixel wide, so the expected texts can be
// checked by counting; the label cases then tie the rules to real font measurement.
class TestPathDisplay : public QObject {
    Q_OBJECT
private slots:
    void shortensByTheRules_data();
    void shortensByTheRules();
    void labelMeasurementFitsTheLabel_data();
    void labelMeasurementFitsTheLabel();
    void repeatedAskingFollowsFontAndCaption();
};

void TestPathDisplay::shortensByTheRules_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");

    const QString deep = QStringLiteral("C:\\Data\\Tests\\2019\\run7.txt"); // 27 wide
    QTest::newRow("empty") << QString() << 0 << QString();
    QTest::newRow("exact fit is unchanged") << deep << 27 << deep;
    QTest::newRow("one over drops the folders") << deep << 26 << QStringLiteral("C:\\ ...\\run7.txt");
    QTest::newRow("candidate cut at its end") << deep << 12 << QStringLiteral("C:\\ ...\\r...");
    QTest::newRow("candidate exact fit") << deep << 16 << QStringLiteral("C:\\ ...\\run7.txt");
    QTest::newRow("drive root keeps its form")
        << QStringLiteral("C:\\results.txt") << 13 << QStringLiteral("C:\\results...");
    QTest::newRow("no backslash after position 1")
        << QStringLiteral("abcdefgh.txt") << 11 << QStringLiteral("abc ...\\...");
    QTest::newRow("leading backslash only")
        << QStringLiteral("\\results.txt") << 11 << QStringLiteral("\\re ...\\...");
    QTest::newRow("network path") << QStringLiteral("\\\\server\\share\\data\\run7.txt") << 27
                                  << QStringLiteral("\\\\s ...\\run7.txt");
    QTest::newRow("trailing backslash")
        << QStringLiteral("C:\\Data\\Tests\\") << 13 << QStringLiteral("C:\\ ...\\");
    QTest::newRow("width for the ellipsis alone") << deep << 3 << QStringLiteral("...");
    QTest::newRow("width below the ellipsis") << deep << 2 << QStringLiteral("...");
    QTest::newRow("zero width") << deep << 0 << QStringLiteral("...");
    QTest::newRow("negative width") << QStringLiteral("C:\\results.txt") << -5 << QStringLiteral("...");

    const QString unix = QStringLiteral("/home/op/data/run7.txt"); // 22 wide
    QTest::newRow("slash exact fit") << unix << 22 << unix;
    QTest::newRow("slash one over") << unix << 21 << QStringLiteral("/ .../run7.txt");
    QTest::newRow("slash candidate cut")
        << QStringLiteral("/home/op/averyveryverylongname.txt") << 12 << QStringLiteral("/ .../ave...");
    QTest::newRow("slash root file keeps its form")
        << QStringLiteral("/run7.txt") << 8 << QStringLiteral("/run7...");
    QTest::newRow("slash trailing separator") << QStringLiteral("/home/op/") << 8 << QStringLiteral("/ .../");
    QTest::newRow("slash drive root")
        << QStringLiteral("C:/results.txt") << 13 << QStringLiteral("C:/results...");
    QTest::newRow("slash tiny width") << unix << 1 << QStringLiteral("...");
    QTest::newRow("cut never splits a surrogate pair")
        << QStringLiteral("/a/b/\U0001F600\U0001F600\U0001F600\U0001F600") << 10
        << QStringLiteral("/ .../...");
}

void TestPathDisplay::shortensByTheRules() {
    QFETCH(QString, path);
    QFETCH(int, width);
    QFETCH(QString, expected);
    const QString result = ShortenPath(path, width, [](const QString& text) { return int(text.size()); });
    QCOMPARE(result, expected);
}

void TestPathDisplay::labelMeasurementFitsTheLabel_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("slack"); // allowed width relative to the path's own width
    QTest::addColumn<bool>("unchanged");

    const QString path = QStringLiteral("/home/оператор/Документы/Саморазряд/партия <17>/прогон 7.txt");
    QTest::newRow("exact fit") << path << 0 << true;
    QTest::newRow("one pixel over") << path << -1 << false;
    QTest::newRow("far too narrow") << path << -10000 << false;
    QTest::newRow("backslash path one pixel over")
        << QStringLiteral("C:\\Данные\\Испытания\\прогон7.txt") << -1 << false;
}

void TestPathDisplay::labelMeasurementFitsTheLabel() {
    QFETCH(QString, path);
    QFETCH(int, slack);
    QFETCH(bool, unchanged);

    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    QLabel measure;
    measure.setFont(font);
    measure.setTextFormat(Qt::PlainText);
    measure.setText(path);
    const int width = std::max(0, measure.sizeHint().width() + slack);
    measure.setText(QStringLiteral("Файл не выбран!"));

    const QString result = ShortenPathForLabel(&measure, path, width);
    QCOMPARE(result == path, unchanged);
    // The caption is the last text measured, and here that is always the answer.
    QCOMPARE(measure.text(), result);

    // A visible label in the same font shows it whole (or the width was below "..." itself).
    QLabel shown;
    shown.setFont(font);
    shown.setTextFormat(Qt::PlainText);
    shown.setText(result);
    if (result != QStringLiteral("...")) QVERIFY2(shown.sizeHint().width() <= width, qPrintable(result));
    // Markup characters in the path are measured as text, not rendered as rich text.
    QCOMPARE(measure.textFormat(), Qt::PlainText);
}

// The status refresh asks every 200 ms; the answer must still follow a change of font, and the
// caption must be left at that answer whoever changed it in between.
void TestPathDisplay::repeatedAskingFollowsFontAndCaption() {
    const QString path = QStringLiteral("/home/op/data/2024/run7.txt");
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    QLabel measure;
    measure.setFont(font);
    measure.setText(path);
    const int width = measure.sizeHint().width();

    QCOMPARE(ShortenPathForLabel(&measure, path, width), path);
    measure.setText(QStringLiteral("Файл не выбран!"));
    QCOMPARE(ShortenPathForLabel(&measure, path, width), path);
    QCOMPARE(measure.text(), path);

    font.setPixelSize(22);
    measure.setFont(font);
    const QString larger = ShortenPathForLabel(&measure, path, width);
    QCOMPARE(larger, QStringLiteral("/ .../run7.txt"));
    QCOMPARE(measure.text(), larger);
}

QTEST_MAIN(TestPathDisplay)
#include "test_pathdisplay.moc"
