/*
 * The exported class holds a ParameterDialog built from the connection handle; DoModal gives 1
 * when its exec ends Accepted, else 0.
 */
#include "parameter_dialog.h"
#include "tessaly.h"

CParmaConfigDlg::CParmaConfigDlg(unsigned long connectionHandle, QWidget* parent)
    : dialog_(
          std::make_unique<tessaly::ParameterDialog>(static_cast<std::uint32_t>(connectionHandle), parent)) {}

CParmaConfigDlg::~CParmaConfigDlg() = default;

int CParmaConfigDlg::DoModal() {
    return dialog_->exec() == QDialog::Accepted ? 1 : 0;
}

QWidget* CParmaConfigDlg::window() const {
    return dialog_.get();
}
