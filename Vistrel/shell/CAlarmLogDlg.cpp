/*
 * An alarm log search window: the operator may pick a day and type a device text, and search runs
 * searchAlarmLog on a worker thread against the log file. The worker posts its result to the
 * window's thread, where showResult fills the three-column table and the status line. A generation
 * counter drops answers from searches that a newer one has replaced. The cancel flag lets
 * stopSearch end a running worker before a new search starts or when the window is destroyed.
 */
#include "Vistrel/shell/CAlarmLogDlg.h"

#include "Vistrel/engine/event_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vistrel {
namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

CAlarmLogDlg::CAlarmLogDlg(QWidget* parent, std::string logPath, const vs::CLanguage& language)
    : QDialog(parent), logPath_(std::move(logPath)) {
    setObjectName("alarmLog");
    // Every visible text comes from the language table by key; the four status texts are kept for
    // the searches made later.
    const auto text = [&](const char* key) { return qs(language.lookup(key)); };
    setWindowTitle(text("IDS_ALARM_LOG"));
    linesText_ = text("IDS_ALARM_LOG_LINES");
    cutText_ = text("IDS_ALARM_LOG_CUT");
    unreadableText_ = text("IDS_ALARM_LOG_UNREADABLE");
    searchingText_ = text("IDS_ALARM_LOG_SEARCHING");

    dayChosen_ = new QCheckBox(text("IDS_ALARM_LOG_DAY"), this);
    dayChosen_->setObjectName("dayChosen");
    dayChosen_->setChecked(true);
    day_ = new QDateEdit(QDate::currentDate(), this);
    day_->setObjectName("day");
    day_->setCalendarPopup(true);
    day_->setDisplayFormat("yyyy-MM-dd");
    day_->setMinimumWidth(day_->fontMetrics().horizontalAdvance("2026-12-31") + 48);
    // Unticking the day box greys the date, and search then leaves query.day empty, so no day is
    // given.
    connect(dayChosen_, &QCheckBox::toggled, day_, &QWidget::setEnabled);
    device_ = new QComboBox(this);
    device_->setObjectName("device");
    device_->setEditable(true); // a device of the list, or any part of a name or address
    device_->setMinimumWidth(200);
    device_->lineEdit()->setPlaceholderText(text("IDS_ALARM_LOG_ANY_DEVICE"));
    searchButton_ = new QPushButton(text("IDS_114"), this);
    searchButton_->setObjectName("search");
    searchButton_->setDefault(true);
    connect(searchButton_, &QPushButton::clicked, this, [this] { search(); });

    table_ = new QTableWidget(0, 3, this);
    table_->setObjectName("lines");
    table_->setHorizontalHeaderLabels(
        {text("IDS_EVENT_TIME"), text("IDS_EVENT_DEVICE"), text("IDS_EVENT_TEXT")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(20);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(0, 150);
    table_->setColumnWidth(1, 240);
    status_ = new QLabel(this);
    status_->setObjectName("status");

    auto* bar = new QHBoxLayout;
    bar->addWidget(dayChosen_);
    bar->addWidget(day_);
    bar->addSpacing(12);
    bar->addWidget(new QLabel(text("IDS_EVENT_DEVICE"), this));
    bar->addWidget(device_, 1);
    bar->addWidget(searchButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(table_, 1);
    layout->addWidget(status_);
    resize(760, 480);
}

CAlarmLogDlg::~CAlarmLogDlg() {
    // The running worker is joined here, so it never outlives the window it captured as this.
    stopSearch();
}

void CAlarmLogDlg::setDevices(const std::vector<std::string>& names) {
    const QString typed = device_->currentText();
    device_->clear();
    // The empty first entry lets the operator pick no device.
    device_->addItem(QString());
    for (const auto& name : names) {
        device_->addItem(qs(name));
    }
    // The typed text is put back after the list is rebuilt, so a refresh keeps the search term,
    // even one that is not in the list.
    device_->setCurrentText(typed);
}

void CAlarmLogDlg::stopSearch() {
    // Raised before the join, so the worker, which was given its address and checks it after
    // searchAlarmLog, posts nothing. It is lowered only once the old worker has ended, so the next
    // one starts uncancelled.
    cancel_ = true;
    if (worker_.joinable()) {
        worker_.join();
    }
    cancel_ = false;
}

void CAlarmLogDlg::search() {
    // Any earlier worker is joined first, so worker_ is never joinable when it is assigned;
    // move-assigning over a joinable std::thread would call std::terminate.
    stopSearch();
    AlarmLogQuery query;
    if (dayChosen_->isChecked()) {
        query.day = day_->date().toString("yyyy-MM-dd").toStdString();
    }
    // Device text of only spaces becomes an empty string.
    query.device = device_->currentText().trimmed().toStdString();
    searching_ = true;
    status_->setText(searchingText_);
    searchButton_->setEnabled(false);
    // Example: a second search makes the generation 2, and an answer from search 1 that was
    // already queued then finds generation_ at 2 and is dropped.
    const unsigned generation = ++generation_;
    worker_ = std::thread([this, query, generation] {
        AlarmLogResult result = searchAlarmLog(logPath_, query, &cancel_);
        // A cancelled search posts nothing, so the window never shows a partial answer.
        if (cancel_) {
            return;
        }
        // Back on the window's thread (dropped if the window is gone by then, or if a newer search
        // was started after this answer was on its way).
        QMetaObject::invokeMethod(
            this,
            [this, generation, result = std::move(result)] {
                if (generation == generation_) {
                    showResult(result);
                }
            },
            Qt::QueuedConnection);
    });
}

void CAlarmLogDlg::showResult(const AlarmLogResult& result) {
    // The searching state and the button are reset for every answer, an unreadable log included.
    searching_ = false;
    searchButton_->setEnabled(true);
    table_->setRowCount(0);
    if (!result.readable) {
        // withValue is given the "%s" marker and the log path for the unreadable text.
        status_->setText(qs(withValue(unreadableText_.toStdString(), "%s", logPath_)));
        return;
    }
    // The table holds only the rows returned, which can be fewer than matched.
    table_->setRowCount(static_cast<int>(result.rows.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        const AlarmLogLine& l = result.rows[static_cast<std::size_t>(row)];
        table_->setItem(row, 0, new QTableWidgetItem(qs(l.time)));
        table_->setItem(row, 1, new QTableWidgetItem(qs(l.device)));
        table_->setItem(row, 2, new QTableWidgetItem(qs(l.text)));
    }
    const std::string count = std::to_string(result.matched);
    // When rows is shorter than matched, the cut text gets the shown count for %d and the matched
    // count for %s; for example, 500 rows of 1200 matches. Otherwise the lines text gets the
    // matched count for %d.
    status_->setText(
        result.rows.size() < result.matched
            ? qs(withValue(withValue(cutText_.toStdString(), "%d", std::to_string(result.rows.size())), "%s",
                           count))
            : qs(withValue(linesText_.toStdString(), "%d", count)));
}

} // namespace vistrel
