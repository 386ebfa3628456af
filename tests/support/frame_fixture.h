// The live client's main window over the recording double of the device libraries, in a program
// folder of its own, shown at 1200 × 900; and the device records the tests put in its tree.
#pragma once

#include "Vistrel/shell/CMainFrame.h"
#include "platform/text_convert.h"
#include "tests/support/library_double.h"
#include "tests/support/program_folder.h"
#include "tests/support/qt_wait.h"

#include <gtest/gtest.h>
#include <memory>

namespace vs::test {

class Frame : public testing::Test {
protected:
    void SetUp() override {
        frame = std::make_unique<vistrel::CMainFrame>(libs, folder.dir.folders());
        frame->resize(1200, 900);
        frame->show();
        pumpFor(std::chrono::milliseconds(50));
    }
    vistrel::CVistrelView& view() { return *frame->view(); }

    ProgramFolder folder;
    LibraryDouble libs;
    std::unique_ptr<vistrel::CMainFrame> frame;
};

inline vs::DeviceRecord device(std::uint32_t id, const char* name) {
    vs::DeviceRecord r = vs::zeroRecord();
    r.id = id;
    platform::copyUtf8ToField(r.name, name);
    platform::copyUtf8ToField(r.host, "127.0.0.1");
    r.port = 9000;
    platform::copyUtf8ToField(r.user, "admin");
    r.videoType = 1;
    return r;
}

} // namespace vs::test
