/*
 * Holds the video grid and the event window; layOut places them from gridArea and eventListArea on
 * each resize and each toggle of the event window.
 */
#include "Vistrel/video/CRightDialog.h"

#include "Vistrel/engine/channel_engine.h"
#include "Vistrel/engine/grid_layout.h"

namespace vistrel {

CRightDialog::CRightDialog(QWidget* parent, ChannelEngine* engine, const vs::CLanguage& language)
    : QWidget(parent) {
    setObjectName("319");
    grid_ = new CVideoManageDlg(this, engine, language);
    grid_->show();
    output_ = new COutputDialog(this, engine->sharedEvents(), language);
    output_->show(); // what happens to the devices is in sight from the start
}

void CRightDialog::toggleOutput() {
    // Flips the event window's visibility, then lays out again so the grid takes the space or
    // gives it back.
    output_->setVisible(output_->isHidden());
    layOut();
}

void CRightDialog::layOut() {
    const Rect g = gridArea(width(), height(), !output_->isHidden());
    // In full screen the grid keeps its own geometry.
    if (!grid_->fullScreen()) {
        // A negative height from gridArea becomes 0.
        grid_->setGeometry(g.x, g.y, g.width, std::max(g.height, 0));
    }
    if (!output_->isHidden()) {
        const Rect o = eventListArea(width(), height());
        output_->setGeometry(o.x, o.y, o.width, o.height);
    }
}

void CRightDialog::resizeEvent(QResizeEvent*) {
    layOut();
}

} // namespace vistrel
