// The programs' one way to show a message box: its text is always shown as plain text, so a name
// from a file or a device (a folder, a device name) never turns into markup or a link.
#pragma once

#include <QMessageBox>
#include <QString>

namespace vs {

// The texts of the OK and Cancel buttons, in the program's language (empty: Qt's own).
void setMessageButtonTexts(const QString& ok, const QString& cancel);
// A box with an OK button; returns when the operator closed it.
void showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text);
// A box with OK and Cancel; true for OK.
bool askOkCancel(QWidget* parent, const QString& caption, const QString& text);

} // namespace vs
