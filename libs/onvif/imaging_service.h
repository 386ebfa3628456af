// Picture settings of an ONVIF camera through its imaging service: brightness, contrast and
// colour saturation, each within the range the camera's options give, as our levels 0 to 255. A
// setting the camera has no range for is one it lacks (never made up).
#pragma once

#include "soap.h"

#include <optional>
#include <string>

namespace onvif {

struct Range {
    double min = 0;
    double max = 0;
};

// Our settings the imaging service carries.
enum class ImagingSetting { Brightness, Contrast, Saturation };

struct ImagingOptions {
    std::optional<Range> brightness;
    std::optional<Range> contrast;
    std::optional<Range> saturation;
    const std::optional<Range>& range(ImagingSetting setting) const;
};

struct ImagingSettings {
    std::optional<double> brightness;
    std::optional<double> contrast;
    std::optional<double> saturation;
    const std::optional<double>& value(ImagingSetting setting) const;
};

// Requests.
std::string getImagingOptionsRequest(const std::string& videoSource, const UsernameToken* token);
std::string getImagingSettingsRequest(const std::string& videoSource, const UsernameToken* token);
std::string setImagingSettingRequest(const std::string& videoSource, ImagingSetting setting, double value,
                                     const UsernameToken* token);

// Replies.
std::optional<ImagingOptions> readImagingOptions(const Message& reply, std::string* error = nullptr);
std::optional<ImagingSettings> readImagingSettings(const Message& reply, std::string* error = nullptr);

// A camera's value as our level (0 to 255, the nearest), and our level as the camera's value.
int levelOf(double value, const Range& range);
double valueOf(int level, const Range& range);

} // namespace onvif
