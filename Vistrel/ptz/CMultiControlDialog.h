// CMultiControlDialog: the tab panel at the top of the left panel (dialog 336), with the PTZ page
// and the picture page.
#pragma once

#include "Vistrel/ptz/CPtzCtrlDlg.h"
#include "Vistrel/ptz/CVideoEffectDialog.h"

#include <QTabBar>
#include <QWidget>

namespace vistrel {

class CMultiControlDialog : public QWidget {
public:
    CMultiControlDialog(QWidget* parent, QObject* hub, const vs::CLanguage& language);
    CPtzCtrlDlg* ptzPage() { return ptz_; }
    CVideoEffectDialog* picturePage() { return picture_; }
    QTabBar* tabs() { return tabs_; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTabBar* tabs_;
    CPtzCtrlDlg* ptz_;
    CVideoEffectDialog* picture_;
};

} // namespace vistrel
