/*
 * Wraps QMessageBox so every box shows its text as plain text and uses the program's OK and Cancel
 * labels once setMessageButtonTexts has given them.
 */
#include "common/qt/message_box.h"

#include <QAbstractButton>

namespace vs {
namespace {

QString& okText() {
    // Empty until setMessageButtonTexts is called, and an empty label keeps Qt's own.
    static QString text;
    return text;
}
QString& cancelText() {
    static QString text;
    return text;
}

int run(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
        QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    for (auto [which, label] :
         {std::pair{QMessageBox::Ok, okText()}, std::pair{QMessageBox::Cancel, cancelText()}}) {
        // A label is set only on a button the box has, and only when a text was given for it.
        if (QAbstractButton* button = box.button(which); button != nullptr && !label.isEmpty()) {
            button->setText(label);
        }
    }
    return box.exec();
}

} // namespace

void setMessageButtonTexts(const QString& ok, const QString& cancel) {
    okText() = ok;
    cancelText() = cancel;
}

void showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text) {
    run(parent, icon, caption, text, QMessageBox::Ok);
}

bool askOkCancel(QWidget* parent, const QString& caption, const QString& text) {
    // Any result other than OK, such as the box being closed, counts as false.
    return run(parent, QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

} // namespace vs
