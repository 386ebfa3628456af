// The ONVIF tests' small fixture files (tests/onvif/fixtures) and the message a text parses to.
#pragma once

#include "soap.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace vs::test {

inline std::string fixture(const char* name) {
    std::ifstream in(std::string(VS_SOURCE_DIR) + "/tests/onvif/fixtures/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The message, or an empty one (and a failed expectation) when the text is not one.
inline onvif::Message parsed(const std::string& text) {
    std::string error;
    auto m = onvif::parseMessage(text, &error);
    EXPECT_TRUE(m.has_value()) << error;
    return m ? std::move(*m) : onvif::Message{};
}

} // namespace vs::test
