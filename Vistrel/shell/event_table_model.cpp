/*
 * Shows the engine's EventList as a three-column table in the list's own order, reading each row
 * afresh on every call. The list tells its listener of each change twice, before and after, and
 * changed() turns each pair into Qt's begin and end calls. The destructor clears the listener so
 * the list stops calling this model.
 */
#include "Vistrel/shell/event_table_model.h"

#include <QBrush>
#include <QColor>

namespace vistrel {

EventTableModel::EventTableModel(std::shared_ptr<EventList> events, QStringList headers, QString foldedFormat,
                                 QObject* parent)
    : QAbstractTableModel(parent), events_(std::move(events)), headers_(std::move(headers)),
      foldedFormat_(foldedFormat.toStdString()) {
    // The listener holds this; the destructor clears it.
    events_->setListener([this](EventList::Change c, std::size_t i, bool before) { changed(c, i, before); });
}

EventTableModel::~EventTableModel() {
    events_->setListener(nullptr);
}

void EventTableModel::changed(EventList::Change change, std::size_t index, bool before) {
    const int row = static_cast<int>(index);
    switch (change) {
    case EventList::Change::Inserted:
        // Each notification covers one row, and the row number equals the list index.
        before ? beginInsertRows({}, row, row) : endInsertRows();
        break;
    case EventList::Change::Removed:
        before ? beginRemoveRows({}, row, row) : endRemoveRows();
        break;
    case EventList::Change::Updated:
        // An update is reported only after the change, across all three columns.
        if (!before) {
            emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
        }
        break;
    case EventList::Change::Reset:
        before ? beginResetModel() : endResetModel();
        break;
    }
}

int EventTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(events_->size());
}

int EventTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant EventTableModel::data(const QModelIndex& index, int role) const {
    // Rows past the list's current size give nothing.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const EventRow& r = events_->at(static_cast<std::size_t>(index.row()));
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (index.column() == 0) {
            return QString::fromStdString(r.time);
        }
        if (index.column() == 1) {
            return QString::fromStdString(r.device);
        }
        // The event text comes from the row, given the folded format.
        return QString::fromStdString(r.shownText(foldedFormat_));
    case Qt::ForegroundRole:
        if (r.alarm) {
            // Acknowledged alarms are dark red and waiting ones bright red; other rows keep the
            // view's colour.
            return QBrush(r.acknowledged ? QColor(130, 60, 60) : QColor(210, 0, 0));
        }
        return {};
    case kAlarmRole:
        return r.alarm;
    case kDeviceIdRole:
        // The id is widened to qulonglong to go into a QVariant.
        return static_cast<qulonglong>(r.deviceId);
    default:
        return {};
    }
}

QVariant EventTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Header labels come from headers_ by position; sections past its end show nothing.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headers_.size()) {
        return headers_[section];
    }
    return {};
}

} // namespace vistrel
