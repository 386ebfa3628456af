// A control named by its number, as the programs' dialogs and their tests find it.
#pragma once

#include <QString>

namespace vs {

template <typename W>
W* withId(W* widget, int id) {
    widget->setObjectName(QString::number(id));
    return widget;
}

} // namespace vs
