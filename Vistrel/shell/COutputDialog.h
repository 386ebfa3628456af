// COutputDialog: the alarm window (dialog 320) with the event list (table 17001): time, device and
// event of each row, newest first, alarm rows in red until acknowledged. A bar above it chooses
// all events or alarms only, acknowledges alarms (those of the selected rows' devices, or all) and
// says how many wait. A double click on a row brings its device's window (or opens it).
#pragma once

#include "Vistrel/engine/event_list.h"
#include "common/language.h"

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace vistrel {

class EventTableModel;

class COutputDialog : public QWidget {
public:
    COutputDialog(QWidget* parent, std::shared_ptr<EventList> events, const vs::CLanguage& language);

    QTableView* table() { return table_; }
    QComboBox* filter() { return filter_; }
    QPushButton* acknowledgeButton() { return acknowledge_; }
    // The rows the table shows (all events, or the alarms only).
    int shownRows() const;
    // The text of a shown row, as one line.
    QString shownLine(int row) const;
    void setAlarmsOnly(bool on);

    // What a double click on a row asks for, with the row's device (its record id), and what the
    // acknowledge button asks for (a device's record id; 0: every device).
    void setActivated(std::function<void(std::uint32_t)> activated) { activated_ = std::move(activated); }
    void setAcknowledge(std::function<void(std::optional<std::uint32_t>)> acknowledge) {
        acknowledgeAsked_ = std::move(acknowledge);
    }
    // What an alarm row's menu asks for: the device's recordings from 30 s before the alarm.
    void setPlayback(std::function<void(std::uint32_t, const QDateTime&)> playback) {
        playback_ = std::move(playback);
    }
    static constexpr int kSecondsBeforeAlarm = 30;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void acknowledgeChosen();
    void updateCount();
    void rowMenu(const QPoint& at);

    std::shared_ptr<EventList> events_;
    QString waitingText_;
    EventTableModel* model_;
    QSortFilterProxyModel* alarmsOnly_;
    QComboBox* filter_;
    QPushButton* acknowledge_;
    QLabel* count_;
    QTableView* table_;
    std::function<void(std::uint32_t)> activated_;
    std::function<void(std::optional<std::uint32_t>)> acknowledgeAsked_;
    std::function<void(std::uint32_t, const QDateTime&)> playback_;
    QString playbackText_;
};

} // namespace vistrel
