// The layers of the sources, held against the table in docs/development.md ("Layers"): every include
// of a project header names it by its path from the source root, and points down the table (or into
// the same folder), never up or sideways. The table is read from the page, so the page and the check
// never disagree.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <map>

namespace {

struct Layer {
    int Level = 0;
    // Where a folder may include beyond the levels below its own (a list of paths or folders);
    // "*" for anything.
    QStringList Also;
    bool Anything = false;
};

QString SourceDir() {
    return QStringLiteral(KVR7_SOURCE_DIR);
}

// The rows of the "Layers" table: | level | `a/`, `b/` | may include |. A level of "-" lists what the
// folder may include in the third column, as paths in backquotes; "everything" allows all.
std::map<QString, Layer> ReadLayerTable(QString& why) {
    QFile page(SourceDir() + QStringLiteral("/docs/development.md"));
    std::map<QString, Layer> layers;
    if (!page.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("docs/development.md cannot be read");
        return layers;
    }
    const QStringList lines = QString::fromUtf8(page.readAll()).split(u'\n');
    const qsizetype heading = lines.indexOf(QStringLiteral("## Layers"));
    if (heading < 0) {
        why = QStringLiteral("docs/development.md has no \"## Layers\" section");
        return layers;
    }
    static const QRegularExpression quoted(QStringLiteral("`([^`]+)`"));
    for (qsizetype i = heading + 1; i < lines.size() && !lines[i].startsWith(QStringLiteral("## ")); ++i) {
        const QStringList cells = lines[i].split(u'|');
        const QString level = cells.size() < 5 ? QString() : cells[1].trimmed();
        if (level.isEmpty() || level == QStringLiteral("Level") || level.startsWith(QStringLiteral("---")))
            continue;
        Layer layer;
        bool numeric = false;
        layer.Level = cells[1].trimmed().toInt(&numeric);
        if (!numeric) {
            layer.Level = 0;
            layer.Anything = cells[3].contains(QStringLiteral("everything"));
            for (auto m = quoted.globalMatch(cells[3]); m.hasNext();)
                layer.Also << m.next().captured(1);
        }
        for (auto m = quoted.globalMatch(cells[2]); m.hasNext();) {
            QString folder = m.next().captured(1);
            if (folder.endsWith(u'/')) folder.chop(1);
            layers[folder] = layer;
        }
    }
    if (layers.empty()) why = QStringLiteral("the \"Layers\" table of docs/development.md has no rows");
    return layers;
}

// Headers that the build makes: they have no place in the tree.
bool Generated(const QString& name) {
    return name.startsWith(QStringLiteral("ui_")) || name == QStringLiteral("kvr7_version.h") ||
           name.endsWith(QStringLiteral(".moc"));
}

} // namespace

class TestLayers : public QObject {
    Q_OBJECT
private slots:
    void includesPointDown();
};

void TestLayers::includesPointDown() {
    QString why;
    const std::map<QString, Layer> layers = ReadLayerTable(why);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""),
                                            QRegularExpression::MultilineOption);
    QStringList wrong;
    int files = 0;
    for (const auto& [folder, layer] : layers) {
        QDirIterator it(SourceDir() + u'/' + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(SourceDir()).relativeFilePath(path);
            if (relative.contains(QStringLiteral("/corpus/"))) continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            ++files;
            for (auto m = include.globalMatch(QString::fromUtf8(file.readAll())); m.hasNext();) {
                const QString name = m.next().captured(1);
                if (Generated(name)) continue;
                const QString target = name.section(u'/', 0, 0);
                if (!name.contains(u'/') || !QFile::exists(SourceDir() + u'/' + name)) {
                    wrong << QStringLiteral("%1: \"%2\" is not a path from the source root")
                                 .arg(relative, name);
                    continue;
                }
                if (target == folder || layer.Anything) continue;
                const auto to = layers.find(target);
                const bool down = to != layers.end() && layer.Level > 0 && to->second.Level > 0 &&
                                  to->second.Level < layer.Level;
                bool listed = false;
                for (const QString& also : layer.Also)
                    listed = listed || name == also || name.startsWith(also);
                if (!down && !listed)
                    wrong << QStringLiteral("%1: \"%2\" points up or sideways").arg(relative, name);
            }
        }
    }
    QVERIFY(files > 0);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
}

QTEST_APPLESS_MAIN(TestLayers)
#include "test_layers.moc"
