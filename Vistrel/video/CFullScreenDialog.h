// CFullScreenDialog: the small floating window of full screen (dialog 321), a label and the
// button that leaves full screen; dragged by its body, Esc presses the button, Enter does nothing.
#pragma once

#include "common/language.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace vistrel {

class CVideoManageDlg;

class CFullScreenDialog : public QWidget {
public:
    CFullScreenDialog(CVideoManageDlg* grid, const vs::CLanguage& language);
    QPushButton* button() { return button_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CVideoManageDlg* grid_;
    QPushButton* button_;
    QPoint dragOffset_;
};

} // namespace vistrel
