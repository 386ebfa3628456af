// CCustomAboutDlg: the about dialog (dialog 325).
#pragma once

#include "common/language.h"

#include <QDialog>

namespace vistrel {

class CCustomAboutDlg : public QDialog {
public:
    CCustomAboutDlg(QWidget* parent, const vs::CLanguage& language);
};

} // namespace vistrel
