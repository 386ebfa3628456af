// CAboutDlg: the playback program's about box (dialog 100): its icon, its name and version, OK.
#pragma once

#include <QDialog>

namespace quorvel {

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent);
};

} // namespace quorvel
