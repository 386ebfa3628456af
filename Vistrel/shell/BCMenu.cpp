/*
 * A QMenu with a fixed flat style sheet whose actions carry their command numbers in their data.
 * load keeps the command list and adds entries without texts. setEntries rebuilds every entry,
 * enable greys entries by command, and choose runs the menu and returns the chosen action's
 * command.
 */
#include "Vistrel/shell/BCMenu.h"

namespace vistrel {

BCMenu::BCMenu(QWidget* parent) : QMenu(parent) {
    setStyleSheet(
        "QMenu { background: rgb(252, 252, 252); border: 1px solid rgb(120, 134, 160); padding: 2px; }"
        "QMenu::item { padding: 5px 26px 5px 24px; color: rgb(30, 30, 30); }"
        "QMenu::item:selected { background: rgb(193, 210, 238); border: 1px solid rgb(49, 106, 197); }"
        "QMenu::item:disabled { color: rgb(160, 160, 160); }"
        "QMenu::separator { height: 1px; background: rgb(197, 197, 197); margin: 3px 6px; }");
}

void BCMenu::load(const std::vector<int>& commands) {
    commands_ = commands;
    std::vector<std::pair<int, QString>> entries;
    for (int c : commands) {
        entries.emplace_back(c, QString());
    }
    setEntries(entries);
}

void BCMenu::setEntries(const std::vector<std::pair<int, QString>>& entries, int checked) {
    clear();
    for (const auto& [command, text] : entries) {
        // Command 0 always becomes a separator and never an action, so choose can use 0 for
        // nothing chosen.
        if (command == 0) {
            addSeparator();
            continue;
        }
        QAction* action = addAction(text);
        action->setData(command);
        // With checked left at 0 no entry is marked, since 0 never gets this far.
        if (command == checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
}

void BCMenu::enable(int command, bool on) {
    for (QAction* a : actions()) {
        if (!a->isSeparator() && a->data().toInt() == command) {
            a->setEnabled(on);
        }
    }
}

int BCMenu::choose(const QPoint& at) {
    QAction* chosen = exec(at);
    return chosen == nullptr ? 0 : chosen->data().toInt();
}

} // namespace vistrel
