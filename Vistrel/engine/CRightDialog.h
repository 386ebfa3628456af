// CRightDialog: the right pane of the main window (dialog 319): the video grid and, below it when
// shown, the alarm window with the event list.
#pragma once

#include "Vistrel/engine/CVideoManageDlg.h"
#include "Vistrel/shell/COutputDialog.h"

#include <QWidget>

namespace vistrel {

class CRightDialog : public QWidget {
public:
    CRightDialog(QWidget* parent, QObject* view, const vs::CLanguage& language);
    CVideoManageDlg* grid() { return grid_; }
    COutputDialog* output() { return output_; }
    void toggleOutput();
    void layOut();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    CVideoManageDlg* grid_;
    COutputDialog* output_;
};

} // namespace vistrel
