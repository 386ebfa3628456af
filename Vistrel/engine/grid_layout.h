// The arithmetic of the video grid: where the 1 to 64 windows go in the grid's area, the inner
// layout of a video window, the right pane's split between grid and event list, and the split
// commands.
#pragma once

#include <array>
#include <optional>
#include <vector>

namespace vistrel {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
    // Left and top edges inside, right and bottom edges outside.
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

constexpr int kSplitCounts[] = {1, 4, 9, 16, 25, 36, 49, 64};

// The places of windows 0 to n − 1 (row by row) in a grid area of W × H: k = √n, cells of
// W / k × H / k, the rest shared as left and top margins.
std::vector<Rect> gridCells(int width, int height, int split);
// The one window of single-window mode.
Rect singleWindowRect(int width, int height);

// The split count of a split command (32781 …), nothing for other commands; and back.
std::optional<int> splitOfCommand(int command);
int commandOfSplit(int split);
bool isSplitCount(int n);

// Inside a video window of w × h: picture area, title strip, and the five buttons' x positions
// (sound, talk, record, snapshot, close) at y = 1.
Rect pictureArea(int w, int h);
Rect titleStrip(int w, int h);
std::array<int, 5> buttonX(int w); // sound, talk, record, snapshot, close

// The height of the event list's pane below the grid (its bar and its table).
constexpr int kEventPaneHeight = 170;
// The right pane of W × H: the grid, and the event list when it is shown.
Rect gridArea(int width, int height, bool eventListShown);
Rect eventListArea(int width, int height);

// The video window under a point, among windows in index order, or -1.
int windowAt(const std::vector<Rect>& windowRects, const std::vector<bool>& visible, int x, int y);

} // namespace vistrel
