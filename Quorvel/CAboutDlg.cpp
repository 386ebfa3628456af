/*
 * Builds the about box: a picture and a name-and-version label side by side, above one OK button
 * that accepts the dialog.
 */
#include "Quorvel/CAboutDlg.h"

#include "common/qt/art.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>

namespace quorvel {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("100");
    setWindowTitle("Quorvel");
    auto* icon = new QLabel(this);
    icon->setPixmap(vs::bitmap(128));
    auto* name = new QLabel("Quorvel 1.0.5.0", this);
    name->setObjectName("version");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    // Stretch factor 1 gives the label, not the picture, any width beyond their size hints, such
    // as within the 280-pixel minimum.
    row->addWidget(name, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    setMinimumWidth(280);
}

} // namespace quorvel
