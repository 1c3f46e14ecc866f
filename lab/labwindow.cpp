#include "lab/labwindow.h"

#include "lab/labfolders.h"
#include "lab/stationview.h"
#include "platform/desktopnotice.h"
#include "platform/messagebox.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

LabWindow::LabWindow(const QString& foldersFile, QWidget* parent)
    : QWidget(parent), foldersFile_(foldersFile),
      notices_([](const QString& title, const QString& text) { ShowDesktopNotice(title, text); }) {
    setWindowTitle(QStringLiteral("Лаборатория KvR7: станции"));
    model_ = new LabModel(monitor_, this);
    model_->SetViewObserver(
        [this](const QString& folder, const StationRowView& view) { notices_.Observe(folder, view); });
    sorted_ = new LabSortModel(this);
    sorted_->setSourceModel(model_);
    sorted_->setSortRole(LabModel::SortRole);
    // Rows move to their sorted places as their values change.
    sorted_->setDynamicSortFilter(true);

    table_ = new QTableView(this);
    table_->setModel(sorted_);
    table_->setSortingEnabled(true);
    table_->sortByColumn(-1, Qt::AscendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    connect(table_, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { OpenStation(index.row()); });

    add_ = new QPushButton(QStringLiteral("Добавить папку..."), this);
    add_->setToolTip(QStringLiteral("Рабочая папка станции или папка, в которой лежат папки станций"));
    remove_ = new QPushButton(QStringLiteral("Убрать папку"), this);
    remove_->setToolTip(QStringLiteral("Перестать следить за папкой, к которой относится выбранная строка"));
    counts_ = new QLabel(this);
    connect(add_, &QPushButton::clicked, this, &LabWindow::AddFolderClick);
    connect(remove_, &QPushButton::clicked, this, &LabWindow::RemoveFolderClick);
    auto* bar = new QHBoxLayout;
    bar->addWidget(add_);
    bar->addWidget(remove_);
    bar->addStretch(1);
    bar->addWidget(counts_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(table_, 1);
    connect(&monitor_, &LabMonitor::RowsReset, this, &LabWindow::UpdateCounts);
    // Columns fitted to what they show once the new rows have been read, not at every change: the
    // widths would jump as the texts move.
    fitColumns_.setSingleShot(true);
    fitColumns_.setInterval(1500);
    connect(&fitColumns_, &QTimer::timeout, this, &LabWindow::FitColumns);
    connect(&monitor_, &LabMonitor::RowsReset, &fitColumns_, qOverload<>(&QTimer::start));
    // A text that grows later (a sign, a finished test's end) widens its column rather than being cut;
    // columns never narrow by themselves, so that they do not jump as the texts move.
    widenColumns_.setSingleShot(true);
    widenColumns_.setInterval(300);
    connect(&widenColumns_, &QTimer::timeout, this, &LabWindow::WidenColumns);
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                for (int column = topLeft.column(); column <= bottomRight.column(); ++column)
                    columnsToWiden_ |= 1u << column;
                if (!widenColumns_.isActive()) widenColumns_.start();
            });
    // Once a second, not with each row's news: with hundreds of stations that would count them all for
    // each row.
    counting_.setInterval(1000);
    connect(&counting_, &QTimer::timeout, this, &LabWindow::UpdateCounts);
    counting_.start();

    // What a run before this one saw, before the first folder is looked at.
    memoryFile_ = LabMemoryPath(foldersFile_);
    remembered_ = LoadLabMemory(memoryFile_);
    for (auto it = remembered_.cbegin(); it != remembered_.cend(); ++it)
        notices_.Restore(it.key(), it->Notices);
    monitor_.Remember(remembered_);
    // Every few seconds: a run that is killed loses what it saw since, and then judges those stations by
    // their files' times.
    memorising_.setInterval(MemoryIntervalMs);
    connect(&memorising_, &QTimer::timeout, this, &LabWindow::SaveMemory);
    memorising_.start();

    SetDesktopNoticeWindow(this);
    for (const QString& folder : LoadLabFolders(foldersFile_))
        monitor_.AddFolder(folder);
    UpdateCounts();
    resize(1180, 420);
}

LabWindow::~LabWindow() {
    SaveMemory();
}

void LabWindow::closeEvent(QCloseEvent* event) {
    SaveMemory();
    QWidget::closeEvent(event);
}

void LabWindow::SaveMemory() {
    LabMemory memory = monitor_.Seen(QDateTime::currentMSecsSinceEpoch());
    for (auto it = memory.begin(); it != memory.end(); ++it)
        it->Notices = notices_.HeldOf(it.key());
    // A station of a folder still watched that this run has not read yet (a share that is slow to
    // answer) keeps what was seen of it before.
    const auto watched = [this](const QString& folder) {
        return std::any_of(monitor_.Folders().begin(), monitor_.Folders().end(),
                           [&folder](const QString& added) {
                               return folder == added || QFileInfo(folder).absolutePath() == added;
                           });
    };
    for (auto it = remembered_.cbegin(); it != remembered_.cend(); ++it)
        if (!memory.contains(it.key()) && watched(it.key())) memory.insert(it.key(), *it);
    const QByteArray json = LabMemoryJson(memory);
    if (json == memorySaved_) return;
    // Not kept is not told: the overview works on, and its next run judges by the files' times.
    if (SaveLabMemory(memoryFile_, json)) memorySaved_ = json;
}

void LabWindow::AddFolder(const QString& folder) {
    if (monitor_.AddFolder(folder)) SaveFolders();
}

void LabWindow::RemoveFolder(const QString& folder) {
    monitor_.RemoveFolder(folder);
    SaveFolders();
}

void LabWindow::SaveFolders() {
    if (!SaveLabFolders(foldersFile_, monitor_.Folders()))
        ShowMessage(QStringLiteral("  Список папок не удалось сохранить в «%1».")
                        .arg(QDir::toNativeSeparators(foldersFile_)));
}

void LabWindow::AddFolderClick() {
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Папка станции или папка с папками станций"),
                                          QString(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty()) AddFolder(folder);
}

void LabWindow::RemoveFolderClick() {
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    const int row = sorted_->mapToSource(selected.first()).row();
    if (row < 0 || row >= int(monitor_.Rows().size())) return;
    RemoveFolder(monitor_.Rows()[std::size_t(row)].AddedFolder);
}

int LabWindow::ShownRowOf(const QString& folder) const {
    const int row = monitor_.RowOf(folder);
    if (row < 0) return -1;
    return sorted_->mapFromSource(model_->index(row, 0)).row();
}

void LabWindow::OpenStation(int shownRow) {
    const int row = sorted_->mapToSource(sorted_->index(shownRow, 0)).row();
    if (row < 0 || row >= int(monitor_.Rows().size())) return;
    const WatchedStation& station = monitor_.Rows()[std::size_t(row)].Station;
    if (!station.State) return;
    auto* view = new StationView(this, model_->View(row).Name, station.Folder, *station.State);
    view->show();
}

void LabWindow::FitColumns() {
    table_->resizeColumnsToContents();
    if (windowFitted_ || model_->rowCount() == 0) return;
    // Once, at the first rows: the window as wide as its columns, within the screen.
    windowFitted_ = true;
    GrowToColumns();
}

void LabWindow::GrowToColumns() {
    int width = table_->frameWidth() * 2 + table_->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < LabModel::ColumnCount; ++column)
        width += table_->columnWidth(column);
    width += layout()->contentsMargins().left() + layout()->contentsMargins().right();
    if (const QScreen* screen = this->screen())
        width = std::min(width, screen->availableGeometry().width() - 40);
    if (width > this->width()) resize(width, height());
}

void LabWindow::WidenColumns() {
    // The rows shown only: that is what the operator reads, and what a table measures quickly.
    const unsigned columns = std::exchange(columnsToWiden_, 0u);
    // The first texts shown are fitted at once rather than cut until the rows have all been read.
    if (!windowFitted_ && model_->rowCount() > 0) {
        fitColumns_.stop();
        FitColumns();
        return;
    }
    const QAbstractItemView& view = *table_;
    bool widened = false;
    for (int column = 0; column < LabModel::ColumnCount; ++column) {
        if (!(columns & (1u << column))) continue;
        const int wanted =
            std::max(view.sizeHintForColumn(column), table_->horizontalHeader()->sectionSizeHint(column));
        if (wanted <= table_->columnWidth(column)) continue;
        table_->setColumnWidth(column, wanted);
        widened = true;
    }
    // The window follows, within the screen, so that the text is seen whole rather than past its edge.
    if (widened) GrowToColumns();
}

void LabWindow::UpdateCounts() {
    int stations = 0;
    int needing = 0;
    for (int k = 0; k < model_->rowCount(); ++k) {
        if (monitor_.Rows()[std::size_t(k)].IsStation) ++stations;
        if (model_->View(k).Level == Attention::Act) ++needing;
    }
    counts_->setText(QStringLiteral("Папок: %1, станций: %2, требуют действий: %3")
                         .arg(monitor_.Folders().size())
                         .arg(stations)
                         .arg(needing));
}
