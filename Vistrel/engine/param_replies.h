// A connection's replies to the parameter requests of the live view, kept for the user-interface
// thread: the user name of 0x2003 (the text at byte 256, at most 63 bytes), the preset table of
// 0x2011 (56 bytes) and the picture parameters of 0x2025 (48 bytes). Each channel session keeps its
// own, so a reply of one device never shows as another's. The library's thread stores a reply;
// the user-interface thread reads the newest one.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace vistrel {

enum class ReplyKind { Ignored, UserName, Presets, Picture };

// Brightness, contrast, saturation and hue of a picture parameter block.
struct PictureLevels {
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    int hue = 0;
};

// The settings of the picture page: the number each slider sends, and the restore request.
enum PictureSetting : int { kBrightness = 1, kContrast = 2, kRestoreDefaults = 7, kSaturation = 8, kHue = 9 };
constexpr int kRestoreDefaultsValue = 125;

class ParamReplies {
public:
    // Library thread: keeps a reply of a kind the view asked for; says which kind it was.
    ReplyKind store(unsigned short code, const unsigned char* data, unsigned short length);

    std::string userName() const;
    void presets(std::uint8_t (&table)[56]) const;
    PictureLevels picture() const;

private:
    mutable std::mutex mutex_;
    char user_[64] = {};
    std::uint8_t presets_[56] = {};
    std::uint8_t picture_[48] = {};
};

} // namespace vistrel
