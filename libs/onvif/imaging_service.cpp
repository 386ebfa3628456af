/*
 * Builds imaging service requests for one video source and reads its options and settings replies
 * for brightness, contrast and colour saturation. readImagingOptions gives a setting a range only
 * when the camera sends a Min below its Max; readImagingSettings gives a setting a value only when
 * its text is a finite number. A setting that is missing or malformed stays empty rather than
 * failing the reply. levelOf and valueOf map between a camera value within its range and a 0–255
 * level.
 */
#include "imaging_service.h"

#include "onvif_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace onvif {

namespace {

constexpr double kLimit = 1e9; // a value beyond it is not a camera's setting

// elementOf indexes this by the enumerator's value, so the order follows ImagingSetting's.
constexpr const char* kElements[] = {"Brightness", "Contrast", "ColorSaturation"};

const char* elementOf(ImagingSetting setting) {
    return kElements[static_cast<int>(setting)];
}

// A finite number of moderate size in the element's text, or nothing.
std::optional<double> numberIn(pugi::xml_node node) {
    if (!node) {
        return std::nullopt;
    }
    const std::string raw = node.text().get();
    // The length is checked before trimming, so padded text over 64 bytes is refused. strtod must
    // consume the whole trimmed text, and infinities or NaN fail isfinite.
    if (raw.size() > 64) {
        return std::nullopt;
    }
    const std::string text = trimmed(raw);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v) || std::fabs(v) > kLimit) {
        return std::nullopt;
    }
    return v;
}

std::optional<Range> rangeIn(pugi::xml_node node) {
    const auto min = numberIn(child(node, "Min"));
    const auto max = numberIn(child(node, "Max"));
    if (!min || !max || !(*max > *min)) {
        return std::nullopt; // (a range of one value is no setting to change)
    }
    return Range{*min, *max};
}

std::string number(double value) {
    char text[40];
    // Three decimals: 0.5 is written "0.500".
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

} // namespace

const std::optional<Range>& ImagingOptions::range(ImagingSetting setting) const {
    switch (setting) {
    case ImagingSetting::Brightness:
        return brightness;
    case ImagingSetting::Contrast:
        return contrast;
    case ImagingSetting::Saturation:
        // Saturation breaks to the final return, so every path returns a reference.
        break;
    }
    return saturation;
}

const std::optional<double>& ImagingSettings::value(ImagingSetting setting) const {
    switch (setting) {
    case ImagingSetting::Brightness:
        return brightness;
    case ImagingSetting::Contrast:
        return contrast;
    case ImagingSetting::Saturation:
        break;
    }
    return saturation;
}

std::string getImagingOptionsRequest(const std::string& videoSource, const UsernameToken* token) {
    return request("timg:GetOptions", token, [&](pugi::xml_node op) {
        op.append_child("timg:VideoSourceToken").text() = videoSource.c_str();
    });
}

std::string getImagingSettingsRequest(const std::string& videoSource, const UsernameToken* token) {
    return request("timg:GetImagingSettings", token, [&](pugi::xml_node op) {
        op.append_child("timg:VideoSourceToken").text() = videoSource.c_str();
    });
}

std::string setImagingSettingRequest(const std::string& videoSource, ImagingSetting setting, double value,
                                     const UsernameToken* token) {
    return request("timg:SetImagingSettings", token, [&](pugi::xml_node op) {
        op.append_child("timg:VideoSourceToken").text() = videoSource.c_str();
        // Only the one chosen element is sent inside ImagingSettings, with ForcePersistence set to
        // true.
        pugi::xml_node settings = op.append_child("timg:ImagingSettings");
        settings.append_child((std::string("tt:") + elementOf(setting)).c_str()).text() =
            number(value).c_str();
        op.append_child("timg:ForcePersistence").text() = "true";
    });
}

std::optional<ImagingOptions> readImagingOptions(const Message& reply, std::string* error) {
    const pugi::xml_node options = child(replyElement(reply, "GetOptionsResponse", error), "ImagingOptions");
    if (!options) {
        // For a fault, no second message is written over error.
        if (!reply.fault) {
            fail(error, "the reply has no ImagingOptions");
        }
        return std::nullopt;
    }
    ImagingOptions o;
    o.brightness = rangeIn(child(options, "Brightness"));
    o.contrast = rangeIn(child(options, "Contrast"));
    o.saturation = rangeIn(child(options, "ColorSaturation"));
    return o;
}

std::optional<ImagingSettings> readImagingSettings(const Message& reply, std::string* error) {
    const pugi::xml_node settings =
        child(replyElement(reply, "GetImagingSettingsResponse", error), "ImagingSettings");
    if (!settings) {
        if (!reply.fault) {
            fail(error, "the reply has no ImagingSettings");
        }
        return std::nullopt;
    }
    ImagingSettings s;
    s.brightness = numberIn(child(settings, "Brightness"));
    s.contrast = numberIn(child(settings, "Contrast"));
    s.saturation = numberIn(child(settings, "ColorSaturation"));
    return s;
}

// The value is scaled over the range, then clamped and rounded. Example: range -100 to 100 and
// value 0 give 100 * 255 / 200 = 127.5, which rounds to 128. Values outside the range clamp to 0
// or 255. A range from rangeIn always has max above min, so there is no division by zero.
int levelOf(double value, const Range& range) {
    const double level = (value - range.min) * 255.0 / (range.max - range.min);
    return static_cast<int>(std::lround(std::clamp(level, 0.0, 255.0)));
}

// This is the inverse of levelOf, with the level clamped to 0..255. Example: level 128 in -100 to
// 100 gives -100 + 128 * 200 / 255 ≈ 0.392, so a round trip can move a value by up to half a step.
double valueOf(int level, const Range& range) {
    return range.min + std::clamp(level, 0, 255) * (range.max - range.min) / 255.0;
}

} // namespace onvif
