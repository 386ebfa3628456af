// CRightDialog: the right pane of the main window (dialog 319): the video grid and, below it while
// shown (from the start), the alarm window with the event list.
#pragma once

#include "Vistrel/shell/COutputDialog.h"
#include "Vistrel/video/CVideoManageDlg.h"

#include <QWidget>

namespace vistrel {

class ChannelEngine;

class CRightDialog : public QWidget {
public:
    // The engine receives the windows' messages and holds the event list.
    CRightDialog(QWidget* parent, ChannelEngine* engine, const vs::CLanguage& language);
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
