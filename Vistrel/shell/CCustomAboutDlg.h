// CCustomAboutDlg: the about dialog (dialog 325).
#pragma once

#include <QDialog>

#include "common/language.h"

namespace vistrel {

class CCustomAboutDlg : public QDialog {
public:
    CCustomAboutDlg(QWidget* parent, const vs::CLanguage& language);
};

} // namespace vistrel
