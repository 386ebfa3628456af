// BCMenu: the popup menu of the skinned buttons, in a flat look. It is loaded from a menu's
// commands, prepared before each showing (entries left out, texts set by position), and returns
// the chosen command.
#pragma once

#include <QMenu>
#include <vector>

namespace vistrel {

class BCMenu : public QMenu {
public:
    explicit BCMenu(QWidget* parent);

    // Loads the commands of a menu (0 a separator).
    void load(const std::vector<int>& commands);
    const std::vector<int>& commands() const { return commands_; }
    // Replaces the entries: the given commands with their texts, the checked one marked.
    void setEntries(const std::vector<std::pair<int, QString>>& entries, int checked = 0);
    // An entry offered or greyed (it stays in its place).
    void enable(int command, bool on);
    // Shows the menu at a point of the screen; the chosen command, 0 for none.
    int choose(const QPoint& at);

private:
    std::vector<int> commands_;
};

} // namespace vistrel
