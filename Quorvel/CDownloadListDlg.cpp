/*
 * Shows a read-only, three-column table of download rows handed in through setRows, and lets the
 * operator ask to cancel the selected one. The dialog keeps its own copy of the rows. The Cancel
 * button's state and its click both check the selected row's cancellable flag and id against that
 * copy. A click only reports the id through onCancel, so the queue stays with its owner. Closing
 * hides the window rather than destroying it.
 */
#include "Quorvel/CDownloadListDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quorvel {

CDownloadListDlg::CDownloadListDlg(QWidget* parent, const vs::CLanguage& language)
    : QDialog(parent, Qt::Window) {
    const auto text = [&language](const char* key) { return QString::fromStdString(language.lookup(key)); };
    setObjectName("1040");
    setWindowTitle(text("IDS_DOWNLOAD_LIST"));
    table_ = new QTableWidget(0, 3, this);
    table_->setObjectName("1041");
    table_->setHorizontalHeaderLabels(
        {text("IDS_DL_COLUMN_RECORDING"), text("IDS_DL_COLUMN_DEVICE"), text("IDS_DL_COLUMN_STATE")});
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    cancel_ = new QPushButton(text("IDS_DL_CANCEL"), this);
    cancel_->setObjectName("1042");
    cancel_->setAutoDefault(false);
    // Enabled later by selectionChanged, only for a selected row marked cancellable.
    cancel_->setEnabled(false);
    auto* close = new QPushButton(text("IDS_DL_CLOSE"), this);
    close->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(buttons);
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    // The row is checked again at click time, since setRows may have replaced the rows after the
    // button was enabled; with no onCancel set, the click does nothing.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        const int row = table_->currentRow();
        if (row >= 0 && row < static_cast<int>(rows_.size()) &&
            rows_[static_cast<std::size_t>(row)].cancellable) {
            if (onCancel) {
                onCancel(rows_[static_cast<std::size_t>(row)].id);
            }
        }
    });
    // Close only hides, so the window, its rows and its onCancel stay for the next showing.
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    resize(900, 320);
}

void CDownloadListDlg::setRows(const std::vector<Row>& rows) {
    // The selection stays on its download while the rows change.
    const int row = table_->currentRow();
    // The selected row's id, or 0 with nothing selected; id 7 at row 2 before and at row 0 in the
    // new list leaves row 0 selected.
    const int selectedId =
        row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)].id : 0;
    rows_ = rows;
    table_->setRowCount(static_cast<int>(rows_.size()));
    for (int n = 0; n < static_cast<int>(rows_.size()); ++n) {
        const Row& r = rows_[static_cast<std::size_t>(n)];
        int column = 0;
        for (const QString& cell : {r.recording, r.device, r.state}) {
            auto* item = new QTableWidgetItem(cell);
            item->setToolTip(cell);
            table_->setItem(n, column++, item);
        }
        if (r.id == selectedId) {
            table_->selectRow(n);
        }
    }
    // Called directly because new rows can change the current row's cancellable flag without any
    // selection change that would emit the signal.
    selectionChanged();
}

void CDownloadListDlg::selectionChanged() {
    const int row = table_->currentRow();
    // currentRow can still name a row after the selection is cleared, so the selected-items check
    // is needed as well.
    cancel_->setEnabled(row >= 0 && row < static_cast<int>(rows_.size()) &&
                        rows_[static_cast<std::size_t>(row)].cancellable &&
                        !table_->selectedItems().isEmpty());
}

} // namespace quorvel
