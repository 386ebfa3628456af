/*
 * Shows the event list in a table under a bar holding an all-or-alarms filter, an acknowledge
 * button and a count of alarms still waiting. EventTableModel wraps the shared EventList, and a
 * QSortFilterProxyModel sits between it and the view, so view rows must be mapped to source rows
 * before events_ is indexed. Double clicks, the playback menu and acknowledgements go out through
 * callbacks (activated_, playback_, acknowledgeAsked_), each of which is checked before use. Every
 * change to the model refreshes the count and the button.
 */
#include "Vistrel/shell/COutputDialog.h"

#include "Vistrel/engine/event_text.h"
#include "Vistrel/shell/BCMenu.h"
#include "Vistrel/shell/event_table_model.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <set>

namespace vistrel {
namespace {

constexpr int kBarHeight = 28;

QString text(const vs::CLanguage& language, const char* key) {
    return QString::fromStdString(language.lookup(key));
}

} // namespace

COutputDialog::COutputDialog(QWidget* parent, std::shared_ptr<EventList> events,
                             const vs::CLanguage& language)
    : QWidget(parent), events_(events) {
    setObjectName("320");
    waitingText_ = text(language, "IDS_ALARMS_WAITING");
    playbackText_ = text(language, "IDS_PLAYBACK_BEFORE_ALARM");
    // events_ keeps its own copy of the pointer before the parameter is moved into the model, so
    // the dialog and the model read the same list.
    model_ = new EventTableModel(std::move(events),
                                 {text(language, "IDS_EVENT_TIME"), text(language, "IDS_EVENT_DEVICE"),
                                  text(language, "IDS_EVENT_TEXT")},
                                 text(language, "IDS_EVENT_FOLDED"), this);
    alarmsOnly_ = new QSortFilterProxyModel(this);
    alarmsOnly_->setSourceModel(model_);
    // The filter tests the alarm role of column 0; while its string is empty every row passes, so
    // all events show at first.
    alarmsOnly_->setFilterRole(EventTableModel::kAlarmRole);
    alarmsOnly_->setFilterKeyColumn(0);

    filter_ = new QComboBox(this);
    filter_->setObjectName("eventFilter");
    filter_->addItems({text(language, "IDS_EVENTS_ALL"), text(language, "IDS_EVENTS_ALARMS")});
    // Index 1 is the alarms entry, the second one added.
    connect(filter_, &QComboBox::currentIndexChanged, this, [this](int index) { setAlarmsOnly(index == 1); });
    acknowledge_ = new QPushButton(text(language, "IDS_ACKNOWLEDGE_ALARM"), this);
    acknowledge_->setObjectName("acknowledge");
    connect(acknowledge_, &QPushButton::clicked, this, [this] { acknowledgeChosen(); });
    count_ = new QLabel(this);
    count_->setObjectName("alarmsWaiting");
    count_->setStyleSheet("color: rgb(200, 0, 0);");

    table_ = new QTableView(this);
    table_->setObjectName("17001");
    table_->setModel(alarmsOnly_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(20);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(0, 150);
    table_->setColumnWidth(1, 230);
    table_->setWordWrap(false);
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (activated_ && index.isValid()) {
            activated_(static_cast<std::uint32_t>(index.data(EventTableModel::kDeviceIdRole).toULongLong()));
        }
    });
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) { rowMenu(at); });
    // Inserts, removals, changed data and resets can all change the unacknowledged count.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(model_, signal, this, [this] { updateCount(); });
    }
    connect(model_, &QAbstractItemModel::dataChanged, this, [this] { updateCount(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { updateCount(); });
    updateCount();
}

int COutputDialog::shownRows() const {
    return alarmsOnly_->rowCount();
}

QString COutputDialog::shownLine(int row) const {
    // The row is a proxy row: with only alarms shown, proxy row 0 can be source row 5, so it is
    // mapped before events_ is read.
    const QModelIndex source = alarmsOnly_->mapToSource(alarmsOnly_->index(row, 0));
    return source.isValid()
               ? QString::fromStdString(events_->at(static_cast<std::size_t>(source.row())).line())
               : QString();
}

void COutputDialog::setAlarmsOnly(bool on) {
    alarmsOnly_->setFilterFixedString(on ? "true" : QString());
    // setCurrentIndex emits currentIndexChanged, which calls setAlarmsOnly again; this check ends
    // that second call instead of looping.
    if (filter_->currentIndex() != (on ? 1 : 0)) {
        filter_->setCurrentIndex(on ? 1 : 0);
    }
}

void COutputDialog::acknowledgeChosen() {
    if (!acknowledgeAsked_) {
        return;
    }
    std::set<std::uint32_t> devices;
    // The set drops duplicates, so a device with three selected rows is acknowledged once.
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
        devices.insert(static_cast<std::uint32_t>(index.data(EventTableModel::kDeviceIdRole).toULongLong()));
    }
    if (devices.empty()) {
        acknowledgeAsked_(std::nullopt); // nothing chosen: every alarm
        return;
    }
    for (std::uint32_t id : devices) {
        acknowledgeAsked_(id);
    }
}

void COutputDialog::rowMenu(const QPoint& at) {
    const QModelIndex source = alarmsOnly_->mapToSource(table_->indexAt(at));
    if (!source.isValid() || !playback_) {
        return;
    }
    // (the row is read before the menu waits: rows may come and go meanwhile)
    const EventRow& row = events_->at(static_cast<std::size_t>(source.row()));
    const QDateTime when = QDateTime::fromString(QString::fromStdString(row.time), "yyyy-MM-dd HH:mm:ss");
    const std::uint32_t device = row.deviceId;
    // The playback entry is offered only for alarm rows that have a device id other than 0 and a
    // time in the yyyy-MM-dd HH:mm:ss form.
    if (!row.alarm || device == 0 || !when.isValid()) {
        return;
    }
    constexpr int kPlayback = 1;
    BCMenu menu(this);
    menu.setEntries({{kPlayback, playbackText_}});
    if (menu.choose(table_->viewport()->mapToGlobal(at)) == kPlayback) {
        // Playback starts kSecondsBeforeAlarm seconds before the alarm's time, so the lead-up to
        // the alarm is shown.
        playback_(device, when.addSecs(-kSecondsBeforeAlarm));
    }
}

void COutputDialog::updateCount() {
    const std::size_t waiting = events_->unacknowledged();
    // withValue puts the count in place of "%d" in the waiting text; a count of zero empties the
    // label and disables the button.
    count_->setText(waiting == 0 ? QString()
                                 : QString::fromStdString(
                                       withValue(waitingText_.toStdString(), "%d", std::to_string(waiting))));
    acknowledge_->setEnabled(waiting != 0);
}

void COutputDialog::resizeEvent(QResizeEvent*) {
    filter_->setGeometry(1, 2, 160, kBarHeight - 4);
    acknowledge_->setGeometry(167, 2, 170, kBarHeight - 4);
    // The count takes the rest of the bar less 5 px and is clamped at 0 on narrow widths; at a
    // width of 600 it is 250 px wide.
    count_->setGeometry(345, 2, std::max(width() - 350, 0), kBarHeight - 4);
    // The table fills the area below the bar, leaving a 1 px border.
    table_->setGeometry(1, kBarHeight, width() - 2, height() - kBarHeight - 1);
}

} // namespace vistrel
