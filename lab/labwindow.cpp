#include "lab/labwindow.h"

#include "lab/labfolders.h"
#include "lab/stationview.h"
#include "platform/desktopnotice.h"
#include "platform/messagebox.h"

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
    // Once a second, not with each row's news: with hundreds of stations that would count them all for
    // each row.
    counting_.setInterval(1000);
    connect(&counting_, &QTimer::timeout, this, &LabWindow::UpdateCounts);
    counting_.start();

    SetDesktopNoticeWindow(this);
    for (const QString& folder : LoadLabFolders(foldersFile_))
        monitor_.AddFolder(folder);
    UpdateCounts();
    resize(1180, 420);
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
    int width = table_->frameWidth() * 2 + table_->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < LabModel::ColumnCount; ++column)
        width += table_->columnWidth(column);
    width += layout()->contentsMargins().left() + layout()->contentsMargins().right();
    if (const QScreen* screen = this->screen())
        width = std::min(width, screen->availableGeometry().width() - 40);
    if (width > this->width()) resize(width, height());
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
