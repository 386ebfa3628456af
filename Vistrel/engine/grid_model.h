// The state of the video grid: which window sits in which slot, the selected slot, the split
// count, single-window mode and full screen. The grid widget draws what this says.
#pragma once

#include "Vistrel/engine/channel_session.h"
#include "Vistrel/engine/grid_layout.h"

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace vistrel {

class GridModel {
public:
    GridModel();

    int split() const { return split_; }
    // Takes a split count of the list (1, 4, … 64); any other value changes nothing.
    bool setSplit(int n);
    int selected() const { return selected_; }
    void select(int slot);
    bool singleWindow() const { return single_; }
    // A double click in a slot: selects it and flips its window's own single-window toggle; the
    // grid shows that one window while the toggle is on. Returns whether single-window mode is on.
    bool toggleSingleWindow(int slot);
    bool fullScreen() const { return fullScreen_; }
    // Whether the slot's window is shown alone: single-window mode on it, or a grid of one.
    bool showsAlone(int slot) const {
        return (single_ && selected_ == slot) || (!single_ && split_ == 1 && slot == 0);
    }
    void setFullScreen(bool on) { fullScreen_ = on; }

    // The window (0 to 63, by creation) in a slot, and the slot of a window.
    int windowInSlot(int slot) const { return windowInSlot_[static_cast<std::size_t>(slot)]; }
    int slotOfWindow(int window) const;
    // Two windows trade slots; false when a or b is no slot or both are the same.
    bool swap(int a, int b);

    // Where a device opened without a place goes: the selected slot when it is shown and free,
    // else the first free slot of the split; -1 when every window shown has a device. busy says
    // whether a slot shows a device.
    int slotForOpen(const std::function<bool(int slot)>& busy) const;
    // Room for count more devices: the free slots in slot order, as many as the smallest split
    // (at least the current one, at most 64 windows) gives; *split is that split.
    std::vector<int> roomFor(int count, const std::function<bool(int slot)>& busy, int* split) const;

    // Where each slot's window goes in a grid area of W × H; nothing for hidden slots.
    std::vector<std::optional<Rect>> layout(int width, int height) const;

private:
    int split_ = 4;
    int selected_ = 0;
    bool single_ = false;
    bool fullScreen_ = false;
    std::array<int, kWindowCount> windowInSlot_{};
    std::array<bool, kWindowCount> singleToggle_{}; // by window
};

} // namespace vistrel
