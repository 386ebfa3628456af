// CAlarmLogDlg: the alarm log in a window (View → alarm log): the lines of a day, of a device or
// both, newest first, found on a thread of their own so that a long log never holds the window.
#pragma once

#include "Vistrel/engine/alarm_log.h"
#include "common/language.h"

#include <QDialog>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

namespace vistrel {

class CAlarmLogDlg : public QDialog {
public:
    CAlarmLogDlg(QWidget* parent, std::string logPath, const vs::CLanguage& language);
    ~CAlarmLogDlg() override;

    // The devices the device field offers (the tree's names).
    void setDevices(const std::vector<std::string>& names);
    // Searches with what the fields say; the table fills when the log has been read.
    void search();
    bool searching() const { return searching_; }

    QCheckBox* dayChosen() { return dayChosen_; }
    QDateEdit* day() { return day_; }
    QComboBox* device() { return device_; }
    QPushButton* searchButton() { return searchButton_; }
    QTableWidget* table() { return table_; }
    QLabel* status() { return status_; }

private:
    void showResult(const AlarmLogResult& result);
    void stopSearch();

    std::string logPath_;
    QString linesText_, cutText_, unreadableText_, searchingText_;
    QCheckBox* dayChosen_;
    QDateEdit* day_;
    QComboBox* device_;
    QPushButton* searchButton_;
    QTableWidget* table_;
    QLabel* status_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    unsigned generation_ = 0; // the search whose answer the table waits for
    bool searching_ = false;
};

} // namespace vistrel
