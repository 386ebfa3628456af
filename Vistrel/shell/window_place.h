// Where the main window was when the program last ended (window.ini beside sys.ini): its place
// and size when not maximised, and whether it was maximised. The next start puts it back there
// when that place is still on a screen; a first start (or a place no screen shows any more) fills
// the screen.
#pragma once

#include <QRect>
#include <optional>
#include <string>
#include <vector>

namespace vistrel {

struct WindowPlace {
    QRect normal; // the window's place and size when not maximised
    bool maximised = false;
};

// The place kept in the file; nothing when there is none or it cannot be read as one.
std::optional<WindowPlace> loadWindowPlace(const std::string& path);
// False when the file could not be written (the place is then the default at the next start).
bool saveWindowPlace(const std::string& path, const WindowPlace& place);

// The place to open at: the kept one when at least a corner of its title area lies on one of the
// screens and it is at least the smallest size (min) and at most the screen; else maximised.
WindowPlace startPlace(const std::optional<WindowPlace>& kept, const std::vector<QRect>& screens, QSize min);

} // namespace vistrel
