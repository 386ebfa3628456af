#include "Vistrel/shell/CCustomAboutDlg.h"

#include "common/qt/art.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vistrel {

CCustomAboutDlg::CCustomAboutDlg(QWidget* parent, const vs::CLanguage& language) : QDialog(parent) {
    setObjectName("325");
    setWindowTitle(QString::fromStdString(language.lookup("IDS_142")));
    // A transparent label background lets the dialog's light grey show behind the icon and the
    // texts.
    setStyleSheet("QDialog { background: rgb(245, 245, 245); } QLabel { background: transparent; }");
    auto* layout = new QVBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(vs::artDataFolder() + "/art/icon.png"));
    icon->setAlignment(Qt::AlignCenter);
    auto* version = new QLabel(QString::fromStdString(language.lookup("IDS_SYS_VER")), this);
    version->setObjectName("1201");
    auto* copyright = new QLabel(QString::fromStdString(language.lookup("IDS_CR")), this);
    copyright->setObjectName("1202");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromStdString(language.lookup("IDS_OK")));
    // OK is the only button, so accepting or closing the window are the only ways to end exec().
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(icon);
    layout->addWidget(version, 0, Qt::AlignCenter);
    layout->addWidget(copyright, 0, Qt::AlignCenter);
    layout->addWidget(buttons);
    setMinimumWidth(320);
}

} // namespace vistrel
