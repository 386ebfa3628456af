// The event list as a table for the alarm window: time, device, event, newest first; alarm rows
// in red until they are acknowledged. A thin adapter over the engine's EventList, told of each
// change as it is made.
#pragma once

#include "Vistrel/engine/event_list.h"

#include <QAbstractTableModel>
#include <memory>

namespace vistrel {

class EventTableModel : public QAbstractTableModel {
public:
    EventTableModel(std::shared_ptr<EventList> events, QStringList headers, QString foldedFormat,
                    QObject* parent);
    ~EventTableModel() override;

    enum Role { kAlarmRole = Qt::UserRole + 1, kDeviceIdRole };

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void changed(EventList::Change change, std::size_t index, bool before);

    std::shared_ptr<EventList> events_;
    QStringList headers_;
    std::string foldedFormat_;
};

} // namespace vistrel
