#include "common/qt/message_box.h"

namespace vs {
namespace {

int run(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
        QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

} // namespace

void showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text) {
    run(parent, icon, caption, text, QMessageBox::Ok);
}

bool askOkCancel(QWidget* parent, const QString& caption, const QString& text) {
    return run(parent, QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

} // namespace vs
