/*
 * Runs the non-modal device list dialog: a table that mirrors DeviceListModel, buttons to add,
 * modify and remove, and a foldable panel that lists devices found by search. Edits go through
 * editor_ and confirmations through question_. A change reaches the model first, and the table is
 * then redrawn from it; the model's notices go on to the owner window as messages. Search results
 * arrive later as a kMsgSearchResults message, which takeFound turns into rows. markListed then
 * greys every found row whose endpoint the list already holds, after each change to either side.
 */
#include "Vistrel/devices/CDevListDlg.h"

#include "Vistrel/engine/event_text.h"
#include "common/connect_params.h"
#include "common/qt/message_box.h"
#include "platform/local_time.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <set>

namespace vistrel {
namespace {

constexpr int kWidth = 900;
constexpr int kTopHeight = 300; // the device table and its buttons

// The object name carries the numeric id. Whole rows are selected, cells are never edited, and
// widths are applied to columns from the left in the order given.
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

// The table that receives the item through setItem takes ownership of it.
QTableWidgetItem* cell(const std::string& text) {
    return new QTableWidgetItem(QString::fromStdString(text));
}

} // namespace

CDevListDlg::CDevListDlg(QWidget* owner, vs::LibraryApi& libs, const vs::CLanguage& language)
    : QDialog(owner), owner_(owner), language_(language), libs_(libs), search_(libs, this) {
    // The numeric object name is what the style sheet's #17000 selector matches, so the background
    // is set on this dialog alone.
    setObjectName("17000");
    setWindowTitle(text("IDS_109"));
    setModal(false);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("QDialog#17000 { background: rgb(212, 212, 212); }");
    // Five columns, the five texts that showRow fills.
    devices_ = table(this, 17001,
                     {text("IDS_STRING15000"), text("IDS_STRING15001"), text("IDS_STRING15002"),
                      text("IDS_STRING15003"), text("IDS_STRING102")},
                     {120, 150, 50, 120, 120});
    devices_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    devices_->setGeometry(10, 10, kWidth - 160, kTopHeight - 20);
    found_ = table(this, 17006,
                   {text("IDS_STRING15000"), text("IDS_STRING15001"), text("IDS_STRING15002"), "DID",
                    text("IDS_PROTOCOL"), text("IDS_FOUND_STATE")},
                   {150, 190, 60, 90, 80, 150});
    found_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    found_->setGeometry(10, kTopHeight, kWidth - 160, kSearchPanelHeight - 20);
    // Each button stands at the right edge at its y; the add-selected button has no action here
    // and is connected further down.
    const struct {
        int id;
        const char* key;
        int y;
        void (CDevListDlg::*action)();
    } buttons[] = {{17002, "IDS_111", 10, &CDevListDlg::add},
                   {17003, "IDS_112", 45, &CDevListDlg::modify},
                   {17004, "IDS_113", 80, &CDevListDlg::remove},
                   {17005, "IDS_STRING17009", kTopHeight - 40, &CDevListDlg::toggleSearchPanel},
                   {17035, "IDS_114", kTopHeight, &CDevListDlg::search},
                   {17036, "IDS_ADD_SELECTED", kTopHeight + 35, nullptr}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(text(b.key), this);
        button->setObjectName(QString::number(b.id));
        button->setAutoDefault(false);
        button->setGeometry(kWidth - 140, b.y, 130, 28);
        if (b.action != nullptr) {
            connect(button, &QPushButton::clicked, this, [this, action = b.action] { (this->*action)(); });
        }
        // Kept by id for later hiding, showing and relabelling.
        buttons_[b.id] = button;
    }
    // A press anywhere in the table makes the row under it current, -1 on empty space.
    devices_->viewport()->installEventFilter(this);
    connect(devices_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // current_ is set first because modify works on the current row.
        current_ = row;
        modify();
    });
    connect(found_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { addFound(row); });

    // Adding, modifying and removing run the editor and the question through these function
    // objects; the editor counts only an accepted dialog.
    editor_ = [](CDeviceAddModifyDlg& editor) { return editor.exec() == QDialog::Accepted; };
    question_ = [this](const QString& caption, const QString& body) {
        return vs::askOkCancel(this, caption, body);
    };
    // Folded at first; centred on the main window when first shown.
    connect(buttons_[17036], &QPushButton::clicked, this, [this] { addSelectedFound(); });
    found_->hide();
    buttons_[17035]->hide();
    buttons_[17036]->hide();
    // Each notice goes to the owner window with the record's address as the message's value.
    model_.setNotify([this](DeviceNotice notice, const vs::DeviceRecord& record) {
        platform::sendMessage(owner_, notice, reinterpret_cast<std::uintptr_t>(&record));
    });
    // Only the top part's height, matching the folded panel.
    resize(kWidth, kTopHeight);
}

bool CDevListDlg::eventFilter(QObject* watched, QEvent* e) {
    if (watched == devices_->viewport() && e->type() == QEvent::MouseButtonPress) {
        // indexAt gives row -1 on empty space; the press is not consumed, and the base filter
        // decides.
        current_ = devices_->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint()).row();
    }
    return QDialog::eventFilter(watched, e);
}

void CDevListDlg::showEvent(QShowEvent* e) {
    // Later showings keep the place the operator gave the dialog.
    if (!placed_ && owner_ != nullptr) {
        // The dialog's own half size is subtracted from the owner's centre.
        move(owner_->geometry().center() - QPoint(width() / 2, height() / 2));
    }
    placed_ = true;
    QDialog::showEvent(e);
}

QString CDevListDlg::text(const char* key) const {
    return QString::fromStdString(language_.lookup(key));
}

QPushButton* CDevListDlg::button(int id) const {
    // find, unlike buttons_[id], adds no entry for an unknown id and gives nullptr.
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

bool CDevListDlg::event(QEvent* e) {
    // The platform layer's window messages are handled first, and everything else by Qt.
    return platform::handleMessageEvent(*this, e) || QDialog::event(e);
}

bool CDevListDlg::openList(const std::string& path) {
    // The table is rebuilt from the model whether or not opening succeeded; the result is the
    // model's.
    const bool ok = model_.open(path);
    devices_->setRowCount(0);
    for (std::size_t row = 0; row < model_.size(); ++row) {
        devices_->insertRow(static_cast<int>(row));
        showRow(static_cast<int>(row));
    }
    return ok;
}

void CDevListDlg::showRow(int row) {
    // The row must already exist in the table; its five columns come from the model's texts for
    // that record.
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
    addRecord(editor.record());
    tellSaveFailure();
}

void CDevListDlg::addRecord(const vs::DeviceRecord& record) {
    // The model says which row the record has. A row is inserted only when that index is past the
    // table's end; otherwise the row there is redrawn, and it becomes the only selection and the
    // current row.
    const std::size_t row = model_.add(record, platform::tickCountMs());
    // The tree heard of the device from the model already; the table follows here.
    if (devices_->rowCount() <= static_cast<int>(row)) {
        devices_->insertRow(static_cast<int>(row));
    }
    showRow(static_cast<int>(row));
    devices_->clearSelection();
    current_ = static_cast<int>(row);
    devices_->selectRow(current_);
    // The found list learns that this device is now listed.
    markListed();
}

void CDevListDlg::modify() {
    const auto selected = devices_->selectionModel()->selectedRows();
    // With several rows selected, or no valid current row, nothing is edited.
    if (selected.size() > 1 || current_ < 0 || current_ >= static_cast<int>(model_.size())) {
        return;
    }
    CDeviceAddModifyDlg editor(this, language_);
    editor.setModify(model_.at(static_cast<std::size_t>(current_)));
    // Lets the editor ask the library to forget the device's key; -1 when no connect parameters
    // can be built from the record.
    editor.setForgetKey([this](const vs::DeviceRecord& device) {
        ConnectParams params;
        return vs::buildConnectParams(device, params) ? libs_.netForgetDeviceKey(params, device.p2p) : -1;
    });
    if (!editor_(editor)) {
        return;
    }
    // The row is kept before the model changes.
    const int row = current_;
    model_.modify(static_cast<std::size_t>(row), editor.record());
    showRow(row);
    markListed();
    tellSaveFailure();
}

void CDevListDlg::modifyDevice(std::uint32_t id) {
    // The first device with that id is selected and edited; an unknown id does nothing.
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
        // Rows leave the table from the highest index down, so the indices still to be removed
        // stay valid; the model gets them in ascending order.
        std::sort(rows.begin(), rows.end());
        // The model tells the tree of each device as it goes; the table follows it.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            devices_->removeRow(static_cast<int>(*it));
        }
        model_.remove(rows);
        markListed();
        tellSaveFailure();
    }
    // Reset also when nothing was selected or the operator cancelled.
    current_ = -1;
}

void CDevListDlg::tellSaveFailure() {
    if (model_.lastSaveFailed()) {
        vs::showMessage(this, QMessageBox::Warning, text("IDS_STRING17012"), text("IDS_LIST_NOT_SAVED"));
    }
}

void CDevListDlg::toggleSearchPanel() {
    searchHidden_ = !searchHidden_;
    // The label switches between two texts with the panel's state.
    buttons_[17005]->setText(text(searchHidden_ ? "IDS_STRING17009" : "IDS_STRING17010"));
    found_->setVisible(!searchHidden_);
    buttons_[17035]->setVisible(!searchHidden_);
    buttons_[17036]->setVisible(!searchHidden_);
    // The top stays where the operator put the dialog; only its bottom moves.
    resize(width(), kTopHeight + (searchHidden_ ? 0 : kSearchPanelHeight));
}

void CDevListDlg::showSearch() {
    // Unfolds the panel if it is folded, then searches.
    if (searchHidden_) {
        toggleSearchPanel();
    }
    search();
}

void CDevListDlg::search() {
    // Old results go at once; new ones come through onMessage.
    found_->setRowCount(0);
    search_.start();
}

std::intptr_t CDevListDlg::onMessage(const platform::WindowMessage& m) {
    if (m.id == kMsgSearchResults) {
        takeFound();
    }
    // Other messages are ignored, and 0 is returned for all of them.
    return 0;
}

// A row is appended for each result, and the table is sorted by name afterwards. The protocol and
// in-list cells start empty so that foundForm and markListed can fill them.
void CDevListDlg::takeFound() {
    const std::vector<FoundDevice> found = search_.take();
    for (const FoundDevice& d : found) {
        const int row = found_->rowCount();
        found_->insertRow(row);
        found_->setItem(row, kFoundName, cell(d.name));
        found_->setItem(row, kFoundAddress, cell(d.ip));
        found_->item(row, kFoundAddress)->setToolTip(QString::fromStdString(d.ip));
        found_->setItem(row, kFoundPort, cell(std::to_string(d.port)));
        found_->setItem(row, kFoundDid, cell(d.did));
        found_->setItem(row, kFoundProtocol, new QTableWidgetItem);
        found_->setItem(row, kFoundInList, new QTableWidgetItem);
        // The form is read back from the row just filled, so the protocol shown is the one that
        // its name, address, port and DID give.
        const DeviceForm form = foundForm(row);
        found_->item(row, kFoundProtocol)
            ->setText(text(form.protocol == DeviceProtocol::Onvif ? "IDS_FOUND_ONVIF" : "IDS_FOUND_OURS"));
    }
    // Only when something came, since the greying must cover the new rows.
    if (!found.empty()) {
        found_->resizeColumnToContents(kFoundAddress); // a camera's address is read whole
        found_->sortItems(kFoundName);                 // (a device's two faces side by side)
        markListed();
    }
}

DeviceForm CDevListDlg::foundForm(int row) const {
    // The row must hold items in all four columns read here.
    return DeviceForm::ofSearchResult(found_->item(row, kFoundName)->text().toStdString(),
                                      found_->item(row, kFoundAddress)->text().toStdString(),
                                      found_->item(row, kFoundPort)->text().toStdString(),
                                      found_->item(row, kFoundDid)->text().toStdString());
}

void CDevListDlg::markListed() {
    std::set<std::string> listed;
    for (std::size_t i = 0; i < model_.size(); ++i) {
        // Compared by deviceEndpoint, so a found device counts as listed when its form gives the
        // same endpoint as a listed record, whatever its name.
        listed.insert(deviceEndpoint(model_.at(i)));
    }
    for (int row = 0; row < found_->rowCount(); ++row) {
        const bool inList = listed.count(deviceEndpoint(recordOf(foundForm(row)))) != 0;
        // Listed rows go grey in every column and are marked in the in-list column; other rows get
        // the default colour and an empty cell.
        found_->item(row, kFoundInList)->setText(inList ? text("IDS_FOUND_IN_LIST") : QString());
        for (int column = 0; column < found_->columnCount(); ++column) {
            found_->item(row, column)->setForeground(inList ? QBrush(QColor(130, 130, 130)) : QBrush());
        }
    }
}

void CDevListDlg::addFound(int row) {
    // An out-of-range row is ignored.
    if (row < 0 || row >= found_->rowCount()) {
        return;
    }
    CDeviceAddModifyDlg editor(this, language_);
    // The editor starts filled in from the found row.
    editor.setForm(foundForm(row));
    if (editor_(editor)) {
        addFromEditor(editor);
    }
}

bool CDevListDlg::asksCredentials(int devices, std::string& user, std::string& password) {
    // When credentials_ is set, it answers in place of the dialog.
    if (credentials_) {
        return credentials_(user, password);
    }
    QDialog ask(this);
    ask.setObjectName("credentials");
    ask.setWindowTitle(text("IDS_ADD_SELECTED"));
    auto* form = new QFormLayout(&ask);
    // The note's %d becomes the number of devices.
    form->addRow(new QLabel(QString::fromStdString(withValue(language_.lookup("IDS_ADD_SELECTED_NOTE"), "%d",
                                                             std::to_string(devices))),
                            &ask));
    // The user field starts with the caller's user, and the password field starts empty with the
    // focus.
    auto* userEdit = new QLineEdit(QString::fromStdString(user), &ask);
    userEdit->setObjectName("user");
    auto* passwordEdit = new QLineEdit(&ask);
    passwordEdit->setObjectName("password");
    passwordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(text("IDS_102"), userEdit);
    form->addRow(text("IDS_107"), passwordEdit);
    auto* buttons = new QDialogButtonBox(&ask);
    buttons->addButton(text("IDS_OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(text("IDS_CANCEL"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
    form->addRow(buttons);
    passwordEdit->setFocus();
    // On cancel, user and password are left as they were.
    if (ask.exec() != QDialog::Accepted) {
        return false;
    }
    user = userEdit->text().toStdString();
    password = passwordEdit->text().toStdString();
    return true;
}

int CDevListDlg::addSelectedFound() {
    // The chosen devices as they are now: answers that come while the password is asked for may
    // add rows and sort the table, but never change what was chosen.
    std::vector<std::pair<int, DeviceForm>> chosen;
    for (const QModelIndex& index : found_->selectionModel()->selectedRows()) {
        // A row already marked as listed is passed over.
        if (found_->item(index.row(), kFoundInList)->text().isEmpty()) {
            chosen.emplace_back(index.row(), foundForm(index.row()));
        }
    }
    // Sorted by row, so devices are added in table order.
    std::sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (chosen.empty()) {
        vs::showMessage(this, QMessageBox::Information, text("IDS_ADD_SELECTED"), text("IDS_NOTHING_TO_ADD"));
        return 0;
    }
    // admin is only the name offered in the dialog.
    std::string user = "admin";
    std::string password;
    if (!asksCredentials(static_cast<int>(chosen.size()), user, password)) {
        return 0;
    }
    int added = 0;
    QStringList refused;
    for (auto& [row, form] : chosen) {
        form.user = user;
        form.password = password;
        // Every chosen form gets the same user and password; a form that fails checkForm is named
        // in the warning instead of being added.
        if (checkForm(form).problem != FormCheck::Good) {
            refused << QString::fromStdString(form.name); // (a user or password too long, a bad address)
            continue;
        }
        addRecord(recordOf(form));
        ++added;
    }
    // One save-failure message covers the whole batch, followed by one warning that lists the
    // refused names.
    tellSaveFailure();
    if (!refused.isEmpty()) {
        vs::showMessage(this, QMessageBox::Warning, text("IDS_ADD_SELECTED"),
                        text("IDS_NOT_ADDED") + "\n" + refused.join("\n"));
    }
    // The number of devices added; 0 when nothing was chosen or the operator cancelled.
    return added;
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
