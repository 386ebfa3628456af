// Tessaly: the device parameter dialog. The live client opens it for a connected device with the
// device's connection handle (Haldenlink) and runs it modally; it reaches the device only through
// Haldenlink's C interface with that handle, and never takes the client's own parameter handlers
// on the connection away. Everything but this class stays inside the library.
#pragma once

#include <memory>

class QWidget;

#if defined(_WIN32)
#define TESSALY_API
#else
#define TESSALY_API __attribute__((visibility("default")))
#endif

namespace tessaly {
class ParameterDialog;
}

class TESSALY_API CParmaConfigDlg {
public:
    // connectionHandle: the handle device_net_work_createInstance gave; parent may be null.
    CParmaConfigDlg(unsigned long connectionHandle, QWidget* parent);
    ~CParmaConfigDlg();
    CParmaConfigDlg(const CParmaConfigDlg&) = delete;
    CParmaConfigDlg& operator=(const CParmaConfigDlg&) = delete;

    // Runs the dialog modally; 1 when it was closed with its close button, else 0.
    int DoModal();
    // The dialog's window (tests drive it without the modal run).
    QWidget* window() const;

private:
    std::unique_ptr<tessaly::ParameterDialog> dialog_;
};
