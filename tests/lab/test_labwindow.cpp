#include "chart/chartwidget.h"
#include "lab/labfolders.h"
#include "lab/labmemory.h"
#include "lab/labwindow.h"
#include "lab/stationview.h"
#include "platform/desktopnotice.h"
#include "platform/numtext.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStyledItemDelegate>
#include <QSysInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Notes the cells a table paints.
class PaintCounter : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    mutable QList<QPoint> Painted; // (column, row) as shown

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        Painted << QPoint(index.column(), index.row());
        QStyledItemDelegate::paint(painter, option, index);
    }
};

// The overview's window over folders of stations that the test writes itself: rows for every station of
// a parent folder and of a station's own folder, their news within a second, sorting, colours, notices
// once per episode, folders remembered, a station's test opened read only; and not a byte written into
// any station's folder.
class TestLabWindow : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QStringList notices_;
    std::unique_ptr<LabWindow> window_;

    QString Lab() const { return dir_.filePath(QStringLiteral("lab")); }
    QString FoldersFile() const { return dir_.filePath(QStringLiteral("config/folders.txt")); }

    static StationStateRecord State(int mode, double volts, qint64 sequence) {
        StationStateRecord s;
        s.Pid = QCoreApplication::applicationPid();
        s.Host = QSysInfo::machineHostName();
        s.Address = QStringLiteral("127.0.0.9");
        s.LinkUp = true;
        s.Mode = mode;
        s.ModeText = mode == 5 ? QStringLiteral("ТЕСТ ЗАВЕРШЕН") : QStringLiteral("В РАБОТЕ");
        s.ClockDays = 2.0;
        s.First = StateReading{1.0, 2.2, {}};
        s.Last = StateReading{1.9, volts, {}};
        s.RecordsWaiting = 0;
        s.Written = QDateTime::currentDateTime();
        s.Sequence = sequence;
        return s;
    }

    static void Publish(const QString& folder, const StationStateRecord& state) {
        QDir().mkpath(folder);
        // As the station writes it: whole, under its name in one step.
        const QString path = QDir(folder).filePath(StationStateFileName);
        QFile file(path + QStringLiteral(".new"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(StationStateJson(state));
        file.close();
        QFile::remove(path);
        QVERIFY(QFile::rename(path + QStringLiteral(".new"), path));
    }

    QString Cell(const QString& folder, int column) const {
        const int row = window_->ShownRowOf(folder);
        if (row < 0) return QStringLiteral("<no row>");
        return window_->Table().model()->index(row, column).data().toString();
    }

    // Every file under the folders with its size and time of modification: the overview must change none.
    QStringList Snapshot() const {
        QStringList entries;
        QDirIterator it(Lab(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            entries << QStringLiteral("%1 %2 %3")
                           .arg(it.filePath())
                           .arg(it.fileInfo().size())
                           .arg(it.fileInfo().lastModified().toMSecsSinceEpoch());
        }
        entries.sort();
        return entries;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        SetStationLocale(QLocale::c());
        SetDesktopNoticeHandler(
            [this](const QString& title, const QString& text) { notices_ << title + u'|' + text; });
    }

    void cleanupTestCase() {
        window_.reset();
        SetDesktopNoticeHandler({});
    }

    void rowsFollowTheStations() {
        const QString parent = QDir(Lab()).filePath(QStringLiteral("benches"));
        const QString a = QDir(parent).filePath(QStringLiteral("a"));
        const QString b = QDir(parent).filePath(QStringLiteral("b"));
        const QString single = QDir(Lab()).filePath(QStringLiteral("single"));
        Publish(a, State(2, 2.1, 1));
        Publish(b, State(2, 1.5, 1));
        Publish(single, State(2, 1.8, 1));
        QDir().mkpath(QDir(parent).filePath(QStringLiteral("not-a-station")));
        // The results file of `a`, inside its folder.
        StationStateRecord withFile = State(2, 2.1, 2);
        withFile.Folder = QStringLiteral("/on/the/bench/a");
        withFile.ResultsFile = QStringLiteral("/on/the/bench/a/test.txt");
        withFile.EndVolts = 1.0;
        withFile.ObjectName = QStringLiteral("АКБ-17");
        Publish(a, withFile);
        QFile results(QDir(a).filePath(QStringLiteral("test.txt")));
        QVERIFY(results.open(QIODevice::WriteOnly));
        results.write("\xc2\xf0\xe5\xec\xff,\xf1\xf3\xf2.   U,\xc2\r\n0.1 2.20\r\n0.2 2.15\r\n0.3 "
                      "2.11\r\n0.4 2.08\r\n");
        results.close();

        window_ = std::make_unique<LabWindow>(FoldersFile());
        window_->show();
        window_->AddFolder(parent);
        window_->AddFolder(single);
        QTRY_COMPARE_WITH_TIMEOUT(Cell(a, LabModel::Volts), QStringLiteral("2.100"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(Cell(single, LabModel::Volts), QStringLiteral("1.800"), 3000);
        QCOMPARE(Cell(b, LabModel::Station), QStringLiteral("b"));
        QCOMPARE(window_->Table().model()->rowCount(), 3);
        QCOMPARE(Cell(a, LabModel::Test), QStringLiteral("В РАБОТЕ"));

        // News reach the row within a second.
        Publish(b, State(5, 1.4, 2));
        const QStringList before = Snapshot();
        QElapsedTimer took;
        took.start();
        QTRY_COMPARE_WITH_TIMEOUT(Cell(b, LabModel::Test), QStringLiteral("ТЕСТ ЗАВЕРШЕН"), 3000);
        QVERIFY2(took.elapsed() < 1500, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(Cell(b, LabModel::Volts), QStringLiteral("1.400"));
        const int row = window_->ShownRowOf(b);
        QCOMPARE(window_->Table().model()->index(row, 0).data(Qt::BackgroundRole).value<QBrush>().color(),
                 QColor(0xfa, 0xec, 0xb0));
        // One notice for the finished test, however many looks see it finished.
        QTest::qWait(1200);
        QCOMPARE(notices_.filter(QStringLiteral("испытание завершено")).size(), 1);

        // Sorted by voltage, either way.
        window_->Table().sortByColumn(LabModel::Volts, Qt::AscendingOrder);
        QCOMPARE(window_->ShownRowOf(b), 0);
        QCOMPARE(window_->ShownRowOf(a), 2);
        window_->Table().sortByColumn(LabModel::Volts, Qt::DescendingOrder);
        QCOMPARE(window_->ShownRowOf(a), 0);

        // A double-click opens the station's chart and summary from its results file, found through the
        // folder as this machine reaches it.
        QCOMPARE(StationView::ResultsFileHere(a, withFile), QDir(a).filePath(QStringLiteral("test.txt")));
        window_->OpenStation(window_->ShownRowOf(a));
        StationView* view = window_->findChild<StationView*>();
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(!view->Reading(), 5000);
        QVERIFY2(view->SummaryText().contains(QStringLiteral("Показаний: 4")),
                 qPrintable(view->SummaryText()));
        QVERIFY2(view->SummaryText().startsWith(QStringLiteral("Объект испытания: АКБ-17\n")),
                 qPrintable(view->SummaryText()));
        QCOMPARE(view->Chart().Points().size(), std::size_t(4));
        view->close();

        // The folders are remembered.
        QCOMPARE(LoadLabFolders(FoldersFile()), (QStringList{parent, single}));
        window_.reset();
        window_ = std::make_unique<LabWindow>(FoldersFile());
        QCOMPARE(window_->Monitor().Folders(), (QStringList{parent, single}));
        QTRY_COMPARE_WITH_TIMEOUT(Cell(b, LabModel::Volts), QStringLiteral("1.400"), 3000);
        window_.reset();
        QCOMPARE(Snapshot(), before);
    }

    // A station's new reading repaints the cells that moved in its row, not the table: with fifty
    // stations writing each second, every visible row painted again for each of them was most of the
    // overview's processor time.
    void aReadingRepaintsItsCells() {
        const QString parent = QDir(Lab()).filePath(QStringLiteral("painted"));
        QStringList folders;
        for (int k = 0; k < 6; ++k) {
            folders << QDir(parent).filePath(QStringLiteral("s%1").arg(k));
            Publish(folders.last(), State(2, 2.0 + 0.01 * k, 1));
        }
        window_ = std::make_unique<LabWindow>(dir_.filePath(QStringLiteral("config3/folders.txt")));
        auto* counter = new PaintCounter(&window_->Table());
        window_->Table().setItemDelegate(counter);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        window_->AddFolder(parent);
        QTRY_COMPARE_WITH_TIMEOUT(Cell(folders.last(), LabModel::Volts), QStringLiteral("2.050"), 3000);
        // The columns fitted to the new rows, which paints them all.
        QTest::qWait(2000);
        QTRY_VERIFY_WITH_TIMEOUT(!counter->Painted.isEmpty(), 3000);

        counter->Painted.clear();
        Publish(folders[2], State(2, 1.7, 2));
        QTRY_COMPARE_WITH_TIMEOUT(Cell(folders[2], LabModel::Volts), QStringLiteral("1.700"), 3000);
        const int row = window_->ShownRowOf(folders[2]);
        QTRY_VERIFY_WITH_TIMEOUT(counter->Painted.contains(QPoint(LabModel::Volts, row)), 3000);
        QTest::qWait(100);
        // Beside it only the cells whose sort keys move with the clock, in any row (the ages' refresh).
        for (const QPoint& cell : std::as_const(counter->Painted))
            QVERIFY2(cell.y() == row || cell.x() == LabModel::Age || cell.x() == LabModel::Elapsed ||
                         cell.x() == LabModel::Remaining,
                     qPrintable(QStringLiteral("column %1 of row %2").arg(cell.x()).arg(cell.y())));
        QVERIFY(!counter->Painted.contains(QPoint(LabModel::Station, row)));
        window_.reset();
    }

    // The overview closed and started again over a station that was killed and one on another computer
    // that went silent: both rows show their signs at their first reading, their ages go on from where
    // they were, and no notice is given again for what still stands.
    void restartedOverview() {
        const QString parent = QDir(Lab()).filePath(QStringLiteral("restarted"));
        const QString killed = QDir(parent).filePath(QStringLiteral("killed"));
        const QString silent = QDir(parent).filePath(QStringLiteral("silent"));
        const QString config = dir_.filePath(QStringLiteral("config4/folders.txt"));
        // A process id no machine here gives.
        StationStateRecord dead = State(2, 2.0, 40);
        dead.Pid = 2'000'000'000;
        dead.Last->Calendar = dead.Written.addSecs(-600);
        StationStateRecord quiet = State(2, 1.9, 90);
        quiet.Host = QStringLiteral("another-pc");
        Publish(killed, dead);
        Publish(silent, quiet);
        // Its last write five minutes ago by the file's time.
        const auto age = [](const QString& folder, qint64 seconds) {
            QFile file(QDir(folder).filePath(StationStateFileName));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds),
                                     QFileDevice::FileModificationTime));
        };
        age(silent, 300);

        notices_.clear();
        window_ = std::make_unique<LabWindow>(config);
        window_->AddFolder(parent);
        QTRY_COMPARE_WITH_TIMEOUT(Cell(killed, LabModel::Volts), QStringLiteral("2.000"), 3000);
        QCOMPARE(Cell(killed, LabModel::Sign), QStringLiteral("станция не работает"));
        QTRY_COMPARE_WITH_TIMEOUT(Cell(silent, LabModel::Volts), QStringLiteral("1.900"), 3000);
        QCOMPARE(Cell(silent, LabModel::Sign), QStringLiteral("станция молчит 5 мин; другой компьютер"));
        QCOMPARE(notices_.size(), 2);
        const QString killedAge = Cell(killed, LabModel::Age);
        QCOMPARE(killedAge, QStringLiteral("10 мин"));
        window_->close();
        window_.reset();

        // The silent station's file now bears a time that says nothing (a share's clock, a copy): what
        // the overview saw before still tells how long it has been silent.
        age(silent, 0);
        const QStringList folders = Snapshot();
        window_ = std::make_unique<LabWindow>(config);
        QTRY_COMPARE_WITH_TIMEOUT(Cell(silent, LabModel::Volts), QStringLiteral("1.900"), 3000);
        QCOMPARE(Cell(silent, LabModel::Sign), QStringLiteral("станция молчит 5 мин; другой компьютер"));
        QTRY_COMPARE_WITH_TIMEOUT(Cell(killed, LabModel::Volts), QStringLiteral("2.000"), 3000);
        QCOMPARE(Cell(killed, LabModel::Sign), QStringLiteral("станция не работает"));
        QCOMPARE(Cell(killed, LabModel::Age), killedAge);
        QTest::qWait(1200);
        QCOMPARE(notices_.size(), 2);
        window_.reset();
        // All of it kept among the overview's own settings.
        QCOMPARE(Snapshot(), folders);
        QVERIFY(QFile::exists(LabMemoryPath(config)));
    }

    void faultsOfTheFolders() {
        const QString parent = QDir(Lab()).filePath(QStringLiteral("faulty"));
        const QString garbled = QDir(parent).filePath(QStringLiteral("garbled"));
        const QString vanishing = QDir(parent).filePath(QStringLiteral("vanishing"));
        const QString fine = QDir(parent).filePath(QStringLiteral("fine"));
        Publish(garbled, State(2, 2.0, 1));
        Publish(vanishing, State(2, 2.0, 1));
        Publish(fine, State(2, 2.0, 1));
        window_ = std::make_unique<LabWindow>(dir_.filePath(QStringLiteral("config2/folders.txt")));
        window_->AddFolder(parent);
        window_->AddFolder(QDir(Lab()).filePath(QStringLiteral("never-was")));
        QTRY_COMPARE_WITH_TIMEOUT(Cell(garbled, LabModel::Volts), QStringLiteral("2.000"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(Cell(vanishing, LabModel::Volts), QStringLiteral("2.000"), 3000);

        QFile garble(QDir(garbled).filePath(StationStateFileName));
        QVERIFY(garble.open(QIODevice::WriteOnly | QIODevice::Truncate));
        garble.write("{\"format\": 1, \"written\": ");
        garble.close();
        QVERIFY(QDir(vanishing).removeRecursively());
        QTRY_COMPARE_WITH_TIMEOUT(Cell(garbled, LabModel::Sign), QStringLiteral("файл состояния повреждён"),
                                  3000);
        QTRY_COMPARE_WITH_TIMEOUT(Cell(vanishing, LabModel::Sign), QStringLiteral("папка исчезла"), 3000);
        // The last state read stays shown under the sign.
        QCOMPARE(Cell(vanishing, LabModel::Volts), QStringLiteral("2.000"));
        QTRY_COMPARE_WITH_TIMEOUT(Cell(QDir(Lab()).filePath(QStringLiteral("never-was")), LabModel::Sign),
                                  QStringLiteral("папки нет"), 3000);
        QCOMPARE(Cell(fine, LabModel::Sign), QString());
        window_.reset();
    }
};

QTEST_MAIN(TestLabWindow)
#include "test_labwindow.moc"
