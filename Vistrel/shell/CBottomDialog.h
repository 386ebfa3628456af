// CBottomDialog: the container below the top bar (dialog 317): the left panel and the right pane
// on a white rounded panel with a black shadow.
#pragma once

#include "Vistrel/devices/CLeftPanDlg.h"
#include "Vistrel/video/CRightDialog.h"

#include <QWidget>

namespace vistrel {

class ChannelEngine;

class CBottomDialog : public QWidget {
public:
    CBottomDialog(QWidget* parent, ChannelEngine* engine, const vs::CLanguage& language);
    CLeftPanDlg* leftPanel() { return left_; }
    CRightDialog* rightPanel() { return right_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QPixmap background_;
    CLeftPanDlg* left_;
    CRightDialog* right_;
};

} // namespace vistrel
