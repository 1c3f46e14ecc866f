/*
 * Checks the conversions between numbers, times of day and text, which follow one program-wide
 * station locale, and the Windows-1251 encoding, which does not take a locale. A case sets the
 * locale it needs before converting, and cleanup puts the C locale back so that the next case does
 * not inherit it. The tables for floating-point texts are written once and expanded for a locale
 * with a point and one with a comma; the locale's name is the last word of the row's tag, and the
 * test reads it from there.
 */
#include "platform/cp1251.h"
#include "platform/numtext.h"

#include <QStringEncoder>
#include <QTest>
#include <QTime>

#include <cmath>
#include <limits>

// Number texts in a locale with "." and one with ","; expected texts are written with "." and
// the other separator is swapped in for the comma locale.
class TestText : public QObject {
    Q_OBJECT

    static QString InLocale(QString text, const QString& localeName) {
        if (QLocale(localeName).decimalPoint() != u".") {
            // Both separators change places in one pass, so a grouped text stays grouped in the
            // other locale: "1,000.5" becomes "1.000,5". Replacing one after the other would merge
            // them.
            for (QChar& c : text)
                c = c == u'.' ? u',' : c == u',' ? u'.' : c;
        }
        return text;
    }

    static void AddLocaleColumn() { QTest::addColumn<QString>("locale"); }

private slots:
    void cleanup() { SetStationLocale(QLocale::c()); }

    void decimalSeparatorFollowsLocale() {
        SetStationLocale(QLocale(QStringLiteral("ru_RU")));
        QCOMPARE(DecimalSeparator(), QChar(u','));
        QCOMPARE(StationLocale().name(), QStringLiteral("ru_RU"));
        // Switching back checks that the separator follows each change and is not kept from the
        // first locale.
        SetStationLocale(QLocale(QStringLiteral("en_US")));
        QCOMPARE(DecimalSeparator(), QChar(u'.'));
    }

    void formatFixed_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("precision");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("expected");
        struct Row {
            const char* name;
            double value;
            // The number of significant digits kept; digits is the number of decimals printed.
            // Both limits apply, and the exponent form takes over when the whole part needs more
            // digits than precision allows.
            int precision;
            int digits;
            const char* expected;
        };
        // Rounding to precision comes first and zeros fill the decimals: 123456.789 at precision 7
        // is 123456.8, printed as "123456.800". The width is judged after rounding: 9999999999.6
        // at precision 10 carries to eleven digits and becomes "1E10". Halves go away from zero,
        // so 0.125 gives "0.13" and -0.125 gives "-0.13", but 1.005 is stored slightly below the
        // half and gives "1.00". A negative value that rounds to nothing loses its sign.
        const Row rows[] = {
            {"one day", 1.0, 15, 8, "1.00000000"},
            {"an hour in days", 3600.0 / 86400.0, 15, 8, "0.04166667"},
            {"one tick in days", 0.000064 / 86400.0, 15, 8, "0.00000000"},
            {"pi to 3", 3.1416, 10, 3, "3.142"},
            {"zero", 0.0, 15, 8, "0.00000000"},
            {"negative zero", -0.0, 15, 8, "0.00000000"},
            {"volts", 625.0, 10, 3, "625.000"},
            {"one decimal", 2.5, 10, 1, "2.5"},
            {"no decimals", 625.4, 10, 0, "625"},
            {"precision binds", 123456.789, 7, 3, "123456.800"},
            {"precision binds small", 0.000123456, 3, 8, "0.00012300"},
            {"precision carries", 99.96, 3, 1, "100.0"},
            {"fifteen digits", 123456789012345.67, 15, 8, "123456789012346.00000000"},
            {"as wide as precision", 1234567890.0, 10, 3, "1234567890.000"},
            {"wider than precision", 12345678901.0, 10, 3, "1.23456789E10"},
            {"negative wide", -12345678901.0, 10, 3, "-1.23456789E10"},
            {"rounds wider", 9999999999.6, 10, 3, "1E10"},
            {"rounds wider no decimals", 9999.6, 4, 0, "1E4"},
            {"huge", 1e300, 15, 8, "1E300"},
            {"negative", -3.1416, 10, 3, "-3.142"},
            {"negative rounds to zero", -0.0004, 10, 3, "0.000"},
            {"negative rounds away", -0.0006, 10, 3, "-0.001"},
            {"tiny", 1e-20, 15, 8, "0.00000000"},
            {"half away from zero", 0.125, 10, 2, "0.13"},
            {"half away negative", -0.125, 10, 2, "-0.13"},
            {"half to integer", 2.5, 10, 0, "3"},
            {"half of a volt step", 0.0625, 10, 3, "0.063"},
            {"half at precision", 1.25, 2, 3, "1.300"},
            {"half at tens", 25.0, 1, 2, "3E1"},
            {"below half", 1.005, 10, 2, "1.00"},
            {"carry through nines", 0.9996, 10, 3, "1.000"},
        };
        for (const Row& r : rows) {
            for (const char* locale : {"en_US", "ru_RU"}) {
                // Row names contain blanks but locale names do not, so the last blank always parts
                // the two.
                QTest::addRow("%s %s", r.name, locale) << r.value << r.precision << r.digits
                                                       << InLocale(QString::fromLatin1(r.expected), locale);
            }
        }
    }

    void formatFixed() {
        QFETCH(double, value);
        QFETCH(int, precision);
        QFETCH(int, digits);
        QFETCH(QString, expected);
        // For the tag "precision binds ru_RU" this gives "ru_RU". The locale has to be set before
        // FormatFixed runs, or the separator would not match the expected text.
        const QString locale = QString::fromLatin1(QTest::currentDataTag()).section(u' ', -1);
        SetStationLocale(QLocale(locale));
        const QString text = FormatFixed(value, precision, digits);
        QCOMPARE(text, expected);
        // Every fixed text reads back in the same locale (the results file relies on it).
        const std::optional<double> back = ParseFloat(text);
        // Only that the text can be read is checked, not the value, since rounding loses digits:
        // one tick in days is printed as "0.00000000".
        QVERIFY(back.has_value());
    }

    // Values that are not finite become words, whatever precision and digits say.
    void formatFixedNotFinite() {
        QCOMPARE(FormatFixed(std::numeric_limits<double>::quiet_NaN(), 10, 3), QStringLiteral("NAN"));
        QCOMPARE(FormatFixed(-std::numeric_limits<double>::infinity(), 10, 3), QStringLiteral("-INF"));
    }

    void formatInt() {
        QCOMPARE(FormatInt(0), QStringLiteral("0"));
        QCOMPARE(FormatInt(-1), QStringLiteral("-1"));
        // 2 to the 48th does not fit 32 bits, so a narrowed argument would show here. The minimum
        // below has no positive counterpart in 64 bits, so it cannot be formatted by negating it
        // first.
        QCOMPARE(FormatInt(std::int64_t{1} << 48), QStringLiteral("281474976710656"));
        QCOMPARE(FormatInt(std::numeric_limits<std::int64_t>::min()), QStringLiteral("-9223372036854775808"));
        SetStationLocale(QLocale(QStringLiteral("de_DE")));
        // German groups digits with points; integers are written without any grouping.
        QCOMPARE(FormatInt(1234567), QStringLiteral("1234567"));
    }

    void parseFloat_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        struct Row {
            const char* text;
            bool valid;
            double value;
        };
        // What the rows fix: spaces around the number are allowed but a tab is not; digits are
        // needed on at least one side of the separator and after an "e"; grouping, hexadecimal,
        // names such as "inf" and digits outside ASCII are refused. A value too large for a
        // double, such as 1e400, is refused rather than turned into infinity.
        const Row rows[] = {
            {"1.5", true, 1.5},
            {"  1.5  ", true, 1.5},
            {"-2", true, -2},
            {"+3", true, 3},
            {".5", true, 0.5},
            {"5.", true, 5},
            {"00012", true, 12},
            {"1e3", true, 1000},
            {"1.5E-2", true, 0.015},
            {"-1E+2", true, -100},
            {"0.04166667", true, 0.04166667},
            {"1E300", true, 1e300},
            {"", false, 0},
            {"   ", false, 0},
            {"1,5", false, 0},
            {"1.5.6", false, 0},
            {"1 000", false, 0},
            {"1,000.5", false, 0},
            {"1\u00a0000.5", false, 0},
            {"abc", false, 0},
            {"1a", false, 0},
            {"0x10", false, 0},
            {"inf", false, 0},
            {"nan", false, 0},
            {"Infinity", false, 0},
            {".", false, 0},
            {"-", false, 0},
            {"+", false, 0},
            {"--1", false, 0},
            {"+-1", false, 0},
            {"e5", false, 0},
            {"1e", false, 0},
            {"1e+", false, 0},
            {"1e3.5", false, 0},
            {"\t1", false, 0},
            {"- 1", false, 0},
            {"1e400", false, 0},
            {"\uff11", false, 0},
        };
        for (const Row& r : rows) {
            for (const char* locale : {"en_US", "de_DE"}) {
                // Refused rows stay meaningful after the swap: "1,5" becomes "1.5" for de_DE,
                // where the point is the grouping sign and must not be taken for the decimal one.
                const QString text = InLocale(QString::fromUtf8(r.text), locale);
                QTest::addRow("%s in %s", r.text, locale) << text << r.valid << r.value;
            }
        }
    }

    void parseFloat() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, value);
        SetStationLocale(QLocale(QString::fromLatin1(QTest::currentDataTag()).section(u' ', -1)));
        const std::optional<double> parsed = ParseFloat(text);
        QCOMPARE(parsed.has_value(), valid);
        // The value column is a mere filler in refused rows, and an empty optional must not be
        // dereferenced.
        if (valid) QCOMPARE(*parsed, value);
    }

    void parseInt_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("value");
        QTest::newRow("zero") << "0" << true << qint64(0);
        QTest::newRow("minus zero") << "-0" << true << qint64(0);
        QTest::newRow("plus") << "+5" << true << qint64(5);
        // The limit is on the value, not on the length of the text.
        QTest::newRow("leading zeros") << "000000000000000000000042" << true << qint64(42);
        QTest::newRow("max") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
        QTest::newRow("min") << "-9223372036854775808" << true << std::numeric_limits<qint64>::min();
        // One above the maximum: refused, neither wrapped nor clamped.
        QTest::newRow("overflow") << "9223372036854775808" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("sign only") << "-" << false << qint64(0);
        // Stricter than ParseFloat, which accepts spaces at both ends.
        QTest::newRow("leading blank") << " 5" << false << qint64(0);
        QTest::newRow("trailing blank") << "5 " << false << qint64(0);
        QTest::newRow("decimal") << "1.0" << false << qint64(0);
        QTest::newRow("exponent") << "1e3" << false << qint64(0);
        QTest::newRow("hex") << "0x1F" << false << qint64(0);
        // A digit by Unicode's rules, but only "0" to "9" count here.
        QTest::newRow("arabic digit") << QStringLiteral("\u0663") << false << qint64(0);
    }

    void parseInt() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, value);
        const std::optional<std::int64_t> parsed = ParseInt(text);
        QCOMPARE(parsed.has_value(), valid);
        if (valid) QCOMPARE(*parsed, value);
    }

    void timeOfDay_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("midnight") << "C" << 0.0 << "00:00:00";
        QTest::newRow("noon") << "C" << 43200.0 << "12:00:00";
        // Only the part within the day is shown: 90000 s less 86400 s leaves 3600 s, one o'clock.
        QTest::newRow("25 hours drops the day") << "C" << 90000.0 << "01:00:00";
        QTest::newRow("many days") << "C" << 100 * 86400.0 + 3723.0 << "01:02:03";
        // The time is rounded to the millisecond first and then cut to whole seconds: 59.9996 s is
        // 60000 ms and shows the next minute, while 59.9994 s is 59999 ms and stays at 59 seconds.
        // In the same way 86399.9996 s reaches 24 hours and wraps to midnight.
        QTest::newRow("rounds up to the second") << "C" << 59.9996 << "00:01:00";
        QTest::newRow("rounds down below half a ms") << "C" << 59.9994 << "00:00:59";
        QTest::newRow("rounds into the next day") << "C" << 86399.9996 << "00:00:00";
        QTest::newRow("ru_RU") << "ru_RU" << 90000.0 << "01:00:00";
        QTest::newRow("en_US") << "en_US" << 90000.0 << "1:00:00 AM";
        QTest::newRow("en_US afternoon") << "en_US" << 13 * 3600.0 + 5 << "1:00:05 PM";
    }

    void timeOfDay() {
        QFETCH(QString, locale);
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        SetStationLocale(QLocale(locale));
        // FormatTimeOfDay takes days; the table is in seconds because those are easier to read.
        QCOMPARE(FormatTimeOfDay(seconds / 86400.0), expected);
    }

    // Zone fields come in several places and shapes; what stays is the rest of the long format.
    void timeOfDayDropsZone_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("formatWithoutZone");
        QTest::newRow("zone last") << "de_DE"
                                   << "HH:mm:ss";
        QTest::newRow("zone first") << "zh_CN"
                                    << "HH:mm:ss";
        QTest::newRow("zone in parentheses") << "fa_IR"
                                             << "H:mm:ss";
        // Text in quotes is literal and must survive, together with the point after it, when the
        // zone field is cut out.
        QTest::newRow("quoted text kept") << "bg_BG"
                                          << "H:mm:ss 'ч'.";
        QTest::newRow("day period kept") << "ko_KR"
                                         << "AP h시 m분 s초";
    }

    void timeOfDayDropsZone() {
        QFETCH(QString, locale);
        QFETCH(QString, formatWithoutZone);
        const QLocale l(locale);
        // Guards the row's premise: if Qt's data for this locale had no zone field, the comparison
        // below would prove nothing about removing it.
        QVERIFY(l.timeFormat(QLocale::LongFormat).contains(u't'));
        SetStationLocale(l);
        // The expected text is made by the same locale from the format without its zone, so native
        // digits and day period names match. 3723 s is 1:02:03.
        QCOMPARE(FormatTimeOfDay(3723.0 / 86400.0), l.toString(QTime(1, 2, 3), formatWithoutZone));
    }

    void cp1251AllBytesRoundTrip() {
        QByteArray all(256, Qt::Uninitialized);
        for (int b = 0; b < 256; ++b)
            all[b] = static_cast<char>(b);
        const QString text = DecodeCp1251(all);
        // Each byte becomes exactly one character, with nothing joined or dropped.
        QCOMPARE(text.size(), 256);
        QVERIFY(Cp1251CanEncode(text));
        QCOMPARE(EncodeCp1251(text), all);
        // Windows-1251 assigns no character to this byte. It maps to the control character of the
        // same number, which keeps the round trip complete.
        QCOMPARE(text.at(0x98), QChar(0x98));
        // The system's encoder agrees on every character that it maps.
        QStringEncoder system("windows-1251");
        // Comes after the checks of the program's own tables, so a skip loses only the comparison
        // with the system's encoder.
        if (!system.isValid()) QSKIP("this Qt names no code pages (built without ICU, as for Windows)");
        QByteArray bySystem = system.encode(text);
        QCOMPARE(bySystem, all);
    }

    void cp1251KnownCharacters() {
        // A round trip would also pass with two table entries swapped, so a few characters are
        // pinned here. The blank before the "A" ends the escape, which would otherwise take "A" as
        // another hexadecimal digit.
        QCOMPARE(DecodeCp1251("\xC0\xFF\xA8\xB8\xB9\x88 A"), QStringLiteral("АяЁё№€ A"));
        QCOMPARE(EncodeCp1251(u"Саморазряд"), QByteArray("\xD1\xE0\xEC\xEE\xF0\xE0\xE7\xF0\xFF\xE4"));
    }

    void cp1251Unrepresentable() {
        QVERIFY(Cp1251CanEncode(u""));
        QVERIFY(Cp1251CanEncode(u"Файл не выбран! C:\\Данные\\1.txt"));
        QVERIFY(!Cp1251CanEncode(u"Grüße"));
        QVERIFY(!Cp1251CanEncode(QStringLiteral("a\U0001F600")));
        // One "?" stands for each character, not for each UTF-16 unit: the last symbol is a
        // surrogate pair, yet the result has two marks and not three.
        QCOMPARE(EncodeCp1251(QStringLiteral("aä\U0001F600b")), QByteArray("a??b"));
    }
};

// These conversions need no windows, so the tests run with a core application only.
QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
