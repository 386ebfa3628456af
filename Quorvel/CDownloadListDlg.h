// CDownloadListDlg: the downloads of this session, queued, running and ended, each with its
// device, its state in words and, once it ended, where its file went. A queued or running one can
// be cancelled. The window only shows what it is given; the playback window owns the queue.
#pragma once

#include "common/language.h"

#include <QDialog>
#include <functional>
#include <vector>

class QPushButton;
class QTableWidget;

namespace quorvel {

class CDownloadListDlg : public QDialog {
public:
    struct Row {
        int id = 0;
        QString recording;
        QString device;
        QString state;
        bool cancellable = false;
    };

    CDownloadListDlg(QWidget* parent, const vs::CLanguage& language);
    void setRows(const std::vector<Row>& rows);
    QTableWidget* table() { return table_; }
    QPushButton* cancelButton() { return cancel_; }

    // The operator asked to cancel the download of this id.
    std::function<void(int id)> onCancel;

private:
    void selectionChanged();

    std::vector<Row> rows_;
    QTableWidget* table_;
    QPushButton* cancel_;
};

} // namespace quorvel
