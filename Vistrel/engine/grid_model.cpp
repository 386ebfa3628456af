#include "Vistrel/engine/grid_model.h"

namespace vistrel {

GridModel::GridModel() {
    for (int i = 0; i < kWindowCount; ++i) {
        windowInSlot_[static_cast<std::size_t>(i)] = i;
    }
}

bool GridModel::setSplit(int n) {
    if (!isSplitCount(n)) {
        return false;
    }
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
