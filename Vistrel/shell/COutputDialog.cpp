#include "Vistrel/shell/COutputDialog.h"

#include "Vistrel/engine/channel_engine.h"

namespace vistrel {

COutputDialog::COutputDialog(QWidget* parent) : QWidget(parent) {
    setObjectName("320");
    list_ = new QListWidget(this);
    list_->setObjectName("17001");
    list_->setUniformItemSizes(true);
}

void COutputDialog::addLine(const QString& line) {
    if (list_->count() > kMaxEventLines) {
        list_->clear();
    }
    list_->insertItem(0, line);
}

void COutputDialog::resizeEvent(QResizeEvent*) {
    list_->setGeometry(1, 1, width() - 2, height() - 2);
}

} // namespace vistrel
