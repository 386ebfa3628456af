/*
 * Computes pixel rectangles for the video grid, for a window's title strip, buttons and picture
 * area, and for the event pane. It also maps split menu command ids to window counts and back.
 */
#include "Vistrel/engine/grid_layout.h"

#include <cmath>

namespace vistrel {

std::vector<Rect> gridCells(int width, int height, int split) {
    // Only perfect squares from 1 to 64 give cells; a split of 10 rounds to k 3, fails the check
    // 3*3 == 10 and returns an empty vector.
    const int k = static_cast<int>(std::lround(std::sqrt(static_cast<double>(split))));
    std::vector<Rect> cells;
    if (k < 1 || k > 8 || k * k != split) {
        return cells;
    }
    const int cw = width / k;
    const int ch = height / k;
    // Leftover pixels are split evenly to center the grid: a width of 1001 with k 3 gives cells
    // 333 wide starting at x 1. Cells are in row-major order, at index r*k+c.
    const int left = (width - k * cw) / 2;
    const int top = (height - k * ch) / 2;
    for (int r = 0; r < k; ++r) {
        for (int c = 0; c < k; ++c) {
            cells.push_back(Rect{left + c * cw, top + r * ch, cw, ch});
        }
    }
    return cells;
}

Rect singleWindowRect(int width, int height) {
    return Rect{1, 1, width - 1, height - 1};
}

std::optional<int> splitOfCommand(int command) {
    switch (command) {
    case 32781:
        return 1;
    case 32782:
        return 4;
    case 32783:
        return 9;
    case 32784:
        return 16;
    case 32820:
        return 25;
    case 32821:
        return 36;
    case 32822:
        return 49;
    case 32823:
        return 64;
    default:
        return std::nullopt;
    }
}

// Returns 0 when no command maps to the count.
int commandOfSplit(int split) {
    for (int command : {32781, 32782, 32783, 32784, 32820, 32821, 32822, 32823}) {
        if (splitOfCommand(command) == split) {
            return command;
        }
    }
    return 0;
}

bool isSplitCount(int n) {
    for (int s : kSplitCounts) {
        if (s == n) {
            return true;
        }
    }
    return false;
}

Rect pictureArea(int w, int h) {
    return Rect{1, 19, w - 2, h - 20};
}
// The width w-92 ends just before the first of the five buttons, which are spaced 18 apart; for w
// 200 the buttons sit at x 110, 128, 146, 164 and 182.
Rect titleStrip(int w, int) {
    return Rect{1, 1, w - 92, 18};
}
std::array<int, 5> buttonX(int w) {
    return {w - 90, w - 72, w - 54, w - 36, w - 18};
}

Rect gridArea(int width, int height, bool eventListShown) {
    // The grid stops kEventPaneHeight+3 above the bottom, which leaves a 3-pixel gap above the
    // event pane.
    return eventListShown ? Rect{0, 0, width, height - kEventPaneHeight - 3} : Rect{0, 0, width, height};
}

Rect eventListArea(int width, int height) {
    return Rect{0, height - kEventPaneHeight, width, kEventPaneHeight};
}

int windowAt(const std::vector<Rect>& windowRects, const std::vector<bool>& visible, int x, int y) {
    for (std::size_t i = 0; i < windowRects.size(); ++i) {
        // The first visible rectangle that contains the point wins; indices beyond the visible
        // vector count as visible, and -1 means no window.
        if ((i >= visible.size() || visible[i]) && windowRects[i].contains(x, y)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace vistrel
