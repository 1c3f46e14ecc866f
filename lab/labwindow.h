#pragma once

#include "lab/labmodel.h"
#include "lab/labmonitor.h"
#include "lab/notices.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableView;

// kvr7-lab's window: every station of the folders added, one row each, sorted by any column; a
// double-click opens a station's chart and summary read only. The folders are remembered in
// `foldersFile`; the window writes nothing else.
class LabWindow : public QWidget {
    Q_OBJECT
public:
    // What it saw of the stations is kept beside `foldersFile` (LabMemoryPath) across its restarts.
    static constexpr int MemoryIntervalMs = 10'000;

    explicit LabWindow(const QString& foldersFile, QWidget* parent = nullptr);
    ~LabWindow() override;

    LabMonitor& Monitor() { return monitor_; }
    LabModel& Model() { return *model_; }
    QTableView& Table() { return *table_; }
    // Adds a folder to those watched and remembers it.
    void AddFolder(const QString& folder);
    void RemoveFolder(const QString& folder);
    // Keeps what it saw now, when that moved since it was last kept.
    void SaveMemory();
    // The row of the table (as sorted) that shows a station's folder, or -1.
    int ShownRowOf(const QString& folder) const;
    // Opens the read-only view of the station shown in a row of the table.
    void OpenStation(int shownRow);

public slots:
    void AddFolderClick();
    void RemoveFolderClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SaveFolders();
    void UpdateCounts();
    void FitColumns();
    void WidenColumns();
    void GrowToColumns();

    QString foldersFile_;
    LabMonitor monitor_;
    LabModel* model_;
    LabSortModel* sorted_;
    QTableView* table_;
    QPushButton* add_;
    QPushButton* remove_;
    QLabel* counts_;
    QTimer counting_;
    QTimer fitColumns_;
    QTimer widenColumns_;
    unsigned columnsToWiden_ = 0;
    bool windowFitted_ = false;
    EpisodeNotices notices_;
    QString memoryFile_;
    LabMemory remembered_;
    QByteArray memorySaved_;
    QTimer memorising_;
};
