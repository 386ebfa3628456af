/*
 * Builds a two-tab panel: a tab bar over a PTZ page and a picture page, which share one area below
 * the bar. Choosing a tab shows its page and hides the other. Escape, Return and Enter are stopped
 * here rather than passed on.
 */
#include "Vistrel/ptz/CMultiControlDialog.h"

#include <QKeyEvent>

namespace vistrel {

CMultiControlDialog::CMultiControlDialog(QWidget* parent, QObject* hub, const vs::CLanguage& language)
    : QWidget(parent) {
    setObjectName("336");
    tabs_ = new QTabBar(this);
    tabs_->setObjectName("1270");
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    tabs_->setStyleSheet("QTabBar::tab { height: 17px; padding: 0 12px; margin-right: 2px; font-size: 11px;"
                         " color: rgb(30, 44, 66); background: rgb(226, 232, 240);"
                         " border: 1px solid rgb(150, 165, 185); border-bottom: none;"
                         " border-top-left-radius: 4px; border-top-right-radius: 4px; }"
                         "QTabBar::tab:selected { color: white; background: rgb(38, 62, 96); }");
    tabs_->addTab(QString::fromStdString(language.lookup("IDS_MULTI_CTRL_PTZ")));
    tabs_->addTab(QString::fromStdString(language.lookup("IDS_MULTI_CTRL_VIDEOPARAM")));
    // The PTZ page starts visible and the picture page hidden, which matches the first tab added
    // being the current one.
    ptz_ = new CPtzCtrlDlg(this, hub, language);
    ptz_->show();
    picture_ = new CVideoEffectDialog(this, hub, language);
    picture_->hide();
    // Index 0 shows the PTZ page and index 1 the picture page; any other index, such as -1 for no
    // tab, hides both.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        ptz_->setVisible(index == 0);
        picture_->setVisible(index == 1);
    });
}

void CMultiControlDialog::resizeEvent(QResizeEvent*) {
    tabs_->setGeometry(5, 0, width(), 18);
    // Both pages get the same rectangle below the 18-pixel bar, so only their visibility decides
    // which one is seen.
    ptz_->setGeometry(0, 18, width(), height() - 36);
    picture_->setGeometry(0, 18, width(), height() - 36);
}

void CMultiControlDialog::keyPressEvent(QKeyEvent* event) {
    // The three keys skip the base handler, so they stay accepted and never reach the parent.
    if (event->key() != Qt::Key_Escape && event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
    }
}

} // namespace vistrel
