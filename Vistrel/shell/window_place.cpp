/*
 * Reads and writes the main window's place under the MainWindow section of an ini file, and
 * chooses where the window opens. Loading needs all five keys within their bounds, or it gives
 * nothing. Saving sets the same five keys and writes the file. startPlace keeps a place that still
 * fits a screen; otherwise it gives a maximised window whose normal size is nine tenths of the
 * first screen, centred.
 */
#include "Vistrel/shell/window_place.h"

#include "platform/ini_profile.h"
#include "platform/text_convert.h"

namespace vistrel {
namespace {

constexpr std::string_view kSection = "MainWindow";

} // namespace

std::optional<WindowPlace> loadWindowPlace(const std::string& path) {
    const platform::IniDocument file = platform::IniDocument::load(path);
    // A missing key gives nothing; otherwise the result is what wholeNumber makes of the text
    // within the bounds.
    const auto number = [&](std::string_view key, long low, long high) -> std::optional<long> {
        const auto text = file.value(kSection, key);
        return text ? platform::wholeNumber(*text, low, high) : std::nullopt;
    };
    const auto x = number("X", -100000, 100000);
    const auto y = number("Y", -100000, 100000);
    const auto w = number("WIDTH", 1, 100000);
    const auto h = number("HEIGHT", 1, 100000);
    const auto maximised = number("MAXIMISED", 0, 1);
    // One missing or bad key throws out the whole place.
    if (!x || !y || !w || !h || !maximised) {
        return std::nullopt;
    }
    return WindowPlace{QRect(int(*x), int(*y), int(*w), int(*h)), *maximised == 1};
}

bool saveWindowPlace(const std::string& path, const WindowPlace& place) {
    auto file = platform::IniDocument::loadForUpdate(path);
    if (!file) {
        return false;
    }
    const auto put = [&](std::string_view key, int value) {
        return file->set(kSection, key, std::to_string(value));
    };
    // The chain stops at the first failed set, and the file is then not saved.
    return put("X", place.normal.x()) && put("Y", place.normal.y()) && put("WIDTH", place.normal.width()) &&
           put("HEIGHT", place.normal.height()) && put("MAXIMISED", place.maximised ? 1 : 0) &&
           file->save(path);
}

WindowPlace startPlace(const std::optional<WindowPlace>& kept, const std::vector<QRect>& screens, QSize min) {
    if (kept) {
        // The top left of the window (where it is taken to be moved) on a screen it fits.
        const QRect title(kept->normal.topLeft(), QSize(std::min(kept->normal.width(), 200), 30));
        for (const QRect& screen : screens) {
            // The 50 pixels of slack let a kept window be a little larger than the screen.
            if (screen.intersects(title) && kept->normal.width() >= min.width() &&
                kept->normal.height() >= min.height() && kept->normal.width() <= screen.width() + 50 &&
                kept->normal.height() <= screen.height() + 50) {
                return *kept;
            }
        }
    }
    WindowPlace first;
    // The fallback is always maximised. On a 1920×1080 first screen the normal place is 1728×972
    // at (95, 53), since QRect::center gives (959, 539).
    first.maximised = true;
    // With no screens, the normal place stays an empty QRect.
    if (!screens.empty()) {
        const QRect& s = screens.front();
        const QSize size(std::max(min.width(), s.width() * 9 / 10),
                         std::max(min.height(), s.height() * 9 / 10));
        first.normal = QRect(s.center() - QPoint(size.width() / 2, size.height() / 2), size);
    }
    return first;
}

} // namespace vistrel
