// COutputDialog: the alarm window (dialog 320) with the event list (list box 17001): newest line
// first, cleared when it holds more than 10000 lines and another comes.
#pragma once

#include <QListWidget>
#include <QWidget>

namespace vistrel {

class COutputDialog : public QWidget {
public:
    explicit COutputDialog(QWidget* parent);
    void addLine(const QString& line);
    QListWidget* list() { return list_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QListWidget* list_;
};

} // namespace vistrel
