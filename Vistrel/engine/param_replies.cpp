/*
 * Holds the newest reply of each requested kind behind one mutex. store runs on the library's
 * thread and overwrites a fixed buffer per code; the getters copy out under the same lock.
 */
#include "Vistrel/engine/param_replies.h"

#include <algorithm>
#include <cstring>

namespace vistrel {
namespace {

constexpr unsigned short kUserInfo = 0x2003;
constexpr unsigned short kPresetTable = 0x2011;
constexpr unsigned short kPictureParams = 0x2025;
constexpr std::size_t kUserNameOffset = 256;

std::int32_t at(const std::uint8_t* block, std::size_t offset) {
    std::int32_t v;
    // memcpy reads the four bytes whatever their alignment, in the host's byte order.
    std::memcpy(&v, block + offset, 4);
    return v;
}

} // namespace

ReplyKind ParamReplies::store(unsigned short code, const unsigned char* data, unsigned short length) {
    std::lock_guard lock(mutex_);
    switch (code) {
    case kUserInfo:
        // Each known reply clears its buffer first, so a shorter or null reply leaves no bytes of
        // an older one.
        std::memset(user_, 0, sizeof user_);
        if (data != nullptr && length > kUserNameOffset) {
            const char* text = reinterpret_cast<const char*>(data) + kUserNameOffset;
            const std::size_t n =
                strnlen(text, std::min<std::size_t>(length - kUserNameOffset, sizeof user_ - 1));
            std::memcpy(user_, text, n);
        }
        return ReplyKind::UserName;
    case kPresetTable:
        std::memset(presets_, 0, sizeof presets_);
        if (data != nullptr) {
            std::memcpy(presets_, data, std::min<std::size_t>(length, sizeof presets_));
        }
        return ReplyKind::Presets;
    case kPictureParams:
        std::memset(picture_, 0, sizeof picture_);
        if (data != nullptr) {
            std::memcpy(picture_, data, std::min<std::size_t>(length, sizeof picture_));
        }
        return ReplyKind::Picture;
    default:
        return ReplyKind::Ignored;
    }
}

std::string ParamReplies::userName() const {
    std::lock_guard lock(mutex_);
    return std::string(user_);
}

void ParamReplies::presets(std::uint8_t (&table)[56]) const {
    std::lock_guard lock(mutex_);
    std::memcpy(table, presets_, sizeof presets_);
}

PictureLevels ParamReplies::picture() const {
    std::lock_guard lock(mutex_);
    return PictureLevels{at(picture_, 4), at(picture_, 8), at(picture_, 16), at(picture_, 12)};
}

} // namespace vistrel
