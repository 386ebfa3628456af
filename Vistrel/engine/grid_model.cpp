/*
 * Keeps the grid's state and turns it into places. The state is a slot-to-window table that swap
 * reorders, the selected slot, the split, and single-window mode with one toggle per window.
 * slotForOpen and roomFor ask the caller's busy callback about slots and pick free ones. layout
 * maps the state to a rectangle per slot through gridCells or singleWindowRect.
 */
#include "Vistrel/engine/grid_model.h"

#include <algorithm>

namespace vistrel {

GridModel::GridModel() {
    for (int i = 0; i < kWindowCount; ++i) {
        // Window i starts in slot i, and swap only trades entries, so each window stays in exactly
        // one slot.
        windowInSlot_[static_cast<std::size_t>(i)] = i;
    }
}

bool GridModel::setSplit(int n) {
    if (!isSplitCount(n)) {
        return false;
    }
    // The selection is left alone, so it may lie beyond the new split; slotForOpen allows for
    // that.
    split_ = n;
    return true;
}

void GridModel::select(int slot) {
    if (slot >= 0 && slot < kWindowCount) {
        selected_ = slot;
    }
}

bool GridModel::toggleSingleWindow(int slot) {
    if (slot < 0 || slot >= kWindowCount) {
        return single_;
    }
    select(slot);
    // The toggle is kept by window, not by slot. If window 5 sits in slot 2, the flip is stored
    // for window 5 and follows it when swap moves it.
    bool& toggle = singleToggle_[static_cast<std::size_t>(windowInSlot(slot))];
    toggle = !toggle;
    single_ = toggle;
    return single_;
}

int GridModel::slotOfWindow(int window) const {
    for (int s = 0; s < kWindowCount; ++s) {
        if (windowInSlot_[static_cast<std::size_t>(s)] == window) {
            return s;
        }
    }
    return -1;
}

bool GridModel::swap(int a, int b) {
    if (a < 0 || b < 0 || a >= kWindowCount || b >= kWindowCount || a == b) {
        return false;
    }
    std::swap(windowInSlot_[static_cast<std::size_t>(a)], windowInSlot_[static_cast<std::size_t>(b)]);
    return true;
}

int GridModel::slotForOpen(const std::function<bool(int)>& busy) const {
    // (a selection kept from a larger grid is not shown: a device opened there would be unseen)
    const bool selectedShown = single_ || selected_ < split_;
    if (selectedShown && !busy(selected_)) {
        return selected_;
    }
    for (int slot = 0; slot < split_; ++slot) {
        if (!busy(slot)) {
            return slot;
        }
    }
    return -1;
}

std::vector<int> GridModel::roomFor(int count, const std::function<bool(int)>& busy, int* split) const {
    std::vector<int> free;
    int n = split_;
    for (int candidate : kSplitCounts) {
        if (candidate < split_) {
            continue;
        }
        n = candidate;
        free.clear();
        for (int slot = 0; slot < n; ++slot) {
            if (!busy(slot)) {
                free.push_back(slot);
            }
        }
        // Example: split 4, slots 0 and 1 busy, count 3. Four slots give 2 free and nine give 7,
        // so the result is slots 2, 3, 4 with *split 9. If even 64 lack room, every free slot of
        // 64 comes back, fewer than count.
        if (static_cast<int>(free.size()) >= count) {
            break;
        }
    }
    if (static_cast<int>(free.size()) > count) {
        free.resize(static_cast<std::size_t>(std::max(count, 0)));
    }
    if (split != nullptr) {
        *split = n;
    }
    return free;
}

std::vector<std::optional<Rect>> GridModel::layout(int width, int height) const {
    std::vector<std::optional<Rect>> places(kWindowCount);
    if (single_) {
        places[static_cast<std::size_t>(selected_)] = singleWindowRect(width, height);
        return places;
    }
    const auto cells = gridCells(width, height, split_);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        places[i] = cells[i];
    }
    return places;
}

} // namespace vistrel
