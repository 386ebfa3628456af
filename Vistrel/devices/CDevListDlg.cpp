#include "Vistrel/devices/CDevListDlg.h"

#include "common/connect_params.h"
#include "common/qt/message_box.h"
#include "platform/local_time.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>

namespace vistrel {
namespace {

constexpr int kWidth = 740;
constexpr int kTopHeight = 300;   // the device table and its buttons
constexpr int kPanelHeight = 210; // the search panel below them

QTableWidget* table(QWidget* parent, int id, const QStringList& headers, std::initializer_list<int> widths) {
    auto* t = new QTableWidget(0, headers.size(), parent);
    t->setObjectName(QString::number(id));
    t->setHorizontalHeaderLabels(headers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setShowGrid(true);
    t->verticalHeader()->hide();
    int column = 0;
    for (int w : widths) {
        t->setColumnWidth(column++, w);
    }
    return t;
}

QTableWidgetItem* cell(const std::string& text) {
    return new QTableWidgetItem(QString::fromStdString(text));
}

} // namespace

CDevListDlg::CDevListDlg(QWidget* owner, vs::LibraryApi& libs, const vs::CLanguage& language)
    : QDialog(owner), owner_(owner), language_(language), libs_(libs), search_(libs, this) {
    setObjectName("17000");
    setWindowTitle(text("IDS_109"));
    setModal(false);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("QDialog#17000 { background: rgb(212, 212, 212); }");
    devices_ = table(this, 17001,
                     {text("IDS_STRING15000"), text("IDS_STRING15001"), text("IDS_STRING15002"),
                      text("IDS_STRING15003"), text("IDS_STRING102")},
                     {120, 150, 50, 120, 120});
    devices_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    devices_->setGeometry(10, 10, kWidth - 160, kTopHeight - 20);
    found_ =
        table(this, 17006, {text("IDS_STRING15000"), text("IDS_STRING15001"), text("IDS_STRING15002"), "DID"},
              {200, 100, 120, 150});
    found_->setSelectionMode(QAbstractItemView::SingleSelection);
    found_->setGeometry(10, kTopHeight, kWidth - 160, kPanelHeight - 20);
    const struct {
        int id;
        const char* key;
        int y;
        void (CDevListDlg::*action)();
    } buttons[] = {{17002, "IDS_111", 10, &CDevListDlg::add},
                   {17003, "IDS_112", 45, &CDevListDlg::modify},
                   {17004, "IDS_113", 80, &CDevListDlg::remove},
                   {17005, "IDS_STRING17009", kTopHeight - 40, &CDevListDlg::toggleSearchPanel},
                   {17035, "IDS_114", kTopHeight, &CDevListDlg::search}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(text(b.key), this);
        button->setObjectName(QString::number(b.id));
        button->setAutoDefault(false);
        button->setGeometry(kWidth - 140, b.y, 130, 28);
        connect(button, &QPushButton::clicked, this, [this, action = b.action] { (this->*action)(); });
        buttons_[b.id] = button;
    }
    // A press anywhere in the table makes the row under it current, -1 on empty space.
    devices_->viewport()->installEventFilter(this);
    connect(devices_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        current_ = row;
        modify();
    });
    connect(found_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { addFound(row); });

    editor_ = [](CDeviceAddModifyDlg& editor) { return editor.exec() == QDialog::Accepted; };
    question_ = [this](const QString& caption, const QString& body) {
        return vs::askOkCancel(this, caption, body);
    };
    model_.setNotify([this](DeviceNotice notice, const vs::DeviceRecord& record) {
        platform::sendMessage(owner_, notice, reinterpret_cast<std::uintptr_t>(&record));
    });

    // Folded at first; centred on the main window when first shown.
    found_->hide();
    buttons_[17035]->hide();
    resize(kWidth, kTopHeight);
}

bool CDevListDlg::eventFilter(QObject* watched, QEvent* e) {
    if (watched == devices_->viewport() && e->type() == QEvent::MouseButtonPress) {
        current_ = devices_->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint()).row();
    }
    return QDialog::eventFilter(watched, e);
}

void CDevListDlg::showEvent(QShowEvent* e) {
    // Later showings keep the place the operator gave the dialog.
    if (!placed_ && owner_ != nullptr) {
        move(owner_->geometry().center() - QPoint(width() / 2, height() / 2));
    }
    placed_ = true;
    QDialog::showEvent(e);
}

QString CDevListDlg::text(const char* key) const {
    return QString::fromStdString(language_.lookup(key));
}

QPushButton* CDevListDlg::button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

bool CDevListDlg::event(QEvent* e) {
    return platform::handleMessageEvent(*this, e) || QDialog::event(e);
}

bool CDevListDlg::openList(const std::string& path) {
    const bool ok = model_.open(path);
    devices_->setRowCount(0);
    for (std::size_t row = 0; row < model_.size(); ++row) {
        devices_->insertRow(static_cast<int>(row));
        showRow(static_cast<int>(row));
    }
    return ok;
}

void CDevListDlg::showRow(int row) {
    const auto texts = DeviceListModel::rowTexts(model_.at(static_cast<std::size_t>(row)));
    for (int column = 0; column < 5; ++column) {
        devices_->setItem(row, column, cell(texts[static_cast<std::size_t>(column)]));
    }
}

void CDevListDlg::add() {
    CDeviceAddModifyDlg editor(this, language_);
    if (editor_(editor)) {
        addFromEditor(editor);
    }
}

void CDevListDlg::addFromEditor(CDeviceAddModifyDlg& editor) {
    const std::size_t row = model_.add(editor.record(), platform::tickCountMs());
    // The tree heard of the device from the model already; the table follows here.
    if (devices_->rowCount() <= static_cast<int>(row)) {
        devices_->insertRow(static_cast<int>(row));
    }
    showRow(static_cast<int>(row));
    devices_->clearSelection();
    current_ = static_cast<int>(row);
    devices_->selectRow(current_);
    tellSaveFailure();
}

void CDevListDlg::modify() {
    const auto selected = devices_->selectionModel()->selectedRows();
    if (selected.size() > 1 || current_ < 0 || current_ >= static_cast<int>(model_.size())) {
        return;
    }
    CDeviceAddModifyDlg editor(this, language_);
    editor.setModify(model_.at(static_cast<std::size_t>(current_)));
    editor.setForgetKey([this](const vs::DeviceRecord& device) {
        ConnectParams params;
        return vs::buildConnectParams(device, params) ? libs_.netForgetDeviceKey(params, device.p2p) : -1;
    });
    if (!editor_(editor)) {
        return;
    }
    const int row = current_;
    model_.modify(static_cast<std::size_t>(row), editor.record());
    showRow(row);
    tellSaveFailure();
}

void CDevListDlg::modifyDevice(std::uint32_t id) {
    for (std::size_t row = 0; row < model_.size(); ++row) {
        if (model_.at(row).id == id) {
            devices_->clearSelection();
            current_ = static_cast<int>(row);
            devices_->selectRow(current_);
            modify();
            return;
        }
    }
}

void CDevListDlg::remove() {
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : devices_->selectionModel()->selectedRows()) {
        rows.push_back(static_cast<std::size_t>(index.row()));
    }
    if (!rows.empty() && question_(text("IDS_STRING17012"), text("IDS_STRING17013"))) {
        std::sort(rows.begin(), rows.end());
        // The model tells the tree of each device as it goes; the table follows it.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            devices_->removeRow(static_cast<int>(*it));
        }
        model_.remove(rows);
        tellSaveFailure();
    }
    current_ = -1;
}

void CDevListDlg::tellSaveFailure() {
    if (model_.lastSaveFailed()) {
        vs::showMessage(this, QMessageBox::Warning, text("IDS_STRING17012"), text("IDS_LIST_NOT_SAVED"));
    }
}

void CDevListDlg::toggleSearchPanel() {
    searchHidden_ = !searchHidden_;
    buttons_[17005]->setText(text(searchHidden_ ? "IDS_STRING17009" : "IDS_STRING17010"));
    found_->setVisible(!searchHidden_);
    buttons_[17035]->setVisible(!searchHidden_);
    // The top stays where the operator put the dialog; only its bottom moves.
    resize(width(), kTopHeight + (searchHidden_ ? 0 : kPanelHeight));
}

void CDevListDlg::showSearch() {
    if (searchHidden_) {
        toggleSearchPanel();
    }
    search();
}

void CDevListDlg::search() {
    found_->setRowCount(0);
    search_.start();
}

std::intptr_t CDevListDlg::onMessage(const platform::WindowMessage& m) {
    if (m.id == kMsgSearchResults) {
        takeFound();
    }
    return 0;
}

void CDevListDlg::takeFound() {
    for (const FoundDevice& d : search_.take()) {
        const int row = found_->rowCount();
        found_->insertRow(row);
        found_->setItem(row, 0, cell(d.name));
        found_->setItem(row, 1, cell(d.ip));
        found_->setItem(row, 2, cell(std::to_string(d.port)));
        found_->setItem(row, 3, cell(d.did));
    }
}

void CDevListDlg::addFound(int row) {
    if (row < 0 || row >= found_->rowCount()) {
        return;
    }
    CDeviceAddModifyDlg editor(this, language_);
    editor.setForm(DeviceForm::ofSearchResult(
        found_->item(row, 0)->text().toStdString(), found_->item(row, 1)->text().toStdString(),
        found_->item(row, 2)->text().toStdString(), found_->item(row, 3)->text().toStdString()));
    if (editor_(editor)) {
        addFromEditor(editor);
    }
}

void CDevListDlg::keyPressEvent(QKeyEvent* event) {
    // Esc and Enter only hide the dialog, as its close box does.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        hide();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace vistrel
