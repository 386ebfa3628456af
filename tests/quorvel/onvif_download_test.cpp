// A standard recorder's recordings in Quorvel's playback and download, end to end: devsim's ONVIF
// face searched through the network library, a span played by time and downloaded beside it over
// RTSP replay (GStreamer's server), the file probed.
#include "Quorvel/download/record_download.h"
#include "Quorvel/playback/record_search.h"
#include "Quorvel/playback/remote_playback.h"
#include "platform/local_time.h"
#include "recording_span.h"
#include "tests/support/avi_probe.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/media_frames.h"
#include "tests/support/message_receiver.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_folder.h"
#include "tests/support/todays_recordings.h"

#include <gtest/gtest.h>

namespace {

using namespace quorvel;
using namespace std::chrono_literals;

// Gives the test devsim's fixture, with startDevsim(), server() and params() for device 0.
class OnvifRecorder : public vs::test::DevsimTest {};

TEST_F(OnvifRecorder, ASpanPlaysByTimeAndDownloadsWholeBesideIt) {
    startDevsim(vs::test::devsimOptionsWithOnvif(1));
    ConnectParams p = params(0);
    std::snprintf(p.host, sizeof p.host, "onvif://127.0.0.1:%u",
                  static_cast<unsigned>(server().options().devices[0].onvifPort));
    p.port = 0;
    p.did[0] = '\0';
    vs::test::TempFolder folder;
    vs::SystemLibraries libs;
    libs.playInit();
    // Two handles from the same parameters, so playback and download each have their own
    // connection and can run at the same time.
    const std::uint32_t playHandle = libs.netCreate(p, 0);
    const std::uint32_t downloadHandle = libs.netCreate(p, 0);
    vs::test::MessageReceiver receiver;
    RecordSearch search(libs, &receiver);
    const std::vector<FoundRecording> found = vs::test::todaysRecordings(search, playHandle);
    ASSERT_FALSE(found.empty());
    // The last recording found is the one both played and downloaded.
    const FoundRecording newest = found.back();
    const auto span = onvif::readSpanName(newest.fileName);
    ASSERT_TRUE(span) << newest.fileName;
    const int clipSeconds = vs::test::devsimOptions(1).clipSeconds;
    // A span's size counts milliseconds: with a 10-second clip the expected fileSize is 10000.
    EXPECT_EQ(newest.fileSize, clipSeconds * 1000) << "a span's size is its length in milliseconds";

    RemotePlayback playback(libs, &receiver);
    vs::test::TestSurface surface(176, 144);
    // Starts playback at offset 0 of the span, drawing into the 176x144 surface.
    playback.start(playHandle, newest.fileName, newest.fileSize, 0, surface.surface());
    EXPECT_TRUE(playback.timeSlider());
    RecordDownload download(libs, &receiver, folder.folders());
    ASSERT_EQ(download.start(DownloadChoice{downloadHandle, newest.fileName, newest.fileSize, "Yard", 0},
                             platform::monotonicMs()),
              RecordDownload::Start::Started);
    ASSERT_TRUE(vs::test::pumpUntil(
        [&] {
            // Each round hands every playback progress message to playback, and ends once a
            // download progress message makes download.progress() report true; otherwise the batch
            // is cleared so no message is handled twice.
            for (const auto& m : receiver.messages) {
                if (m.id == kMsgPlaybackProgress) {
                    playback.progress(static_cast<int>(m.first), m.second);
                }
                if (m.id == kMsgDownloadProgress && download.progress(platform::monotonicMs())) {
                    return true;
                }
            }
            receiver.messages.clear();
            return false;
        },
        20s));
    EXPECT_TRUE(surface.waitForPictures(3)) << "the playback went on beside it";
    EXPECT_TRUE(vs::test::pumpUntil(
        [&] {
            for (const auto& m : receiver.messages) {
                if (m.id == kMsgPlaybackProgress) {
                    playback.progress(static_cast<int>(m.first), m.second);
                }
            }
            receiver.messages.clear();
            // Waits until a progress message has moved the slider off zero.
            return playback.slider().position > 0;
        },
        5s))
        << "the slider follows the pictures' time";
    // The slider stays within the span's length in milliseconds.
    EXPECT_LE(playback.slider().position, newest.fileSize);
    EXPECT_EQ(download.stop(), RecordDownload::End::Finished);
    playback.stop();
    const auto info = vs::test::probeAvi(download.filePath());
    EXPECT_EQ(info.video, AV_CODEC_ID_H264);
    // The AVI index must last within one second of the clip's length.
    EXPECT_NEAR(info.indexSeconds, clipSeconds, 1.0) << "the span's length";
    // Both handles are destroyed before playUninit, in the reverse order of their setup.
    libs.netDestroy(downloadHandle);
    libs.netDestroy(playHandle);
    libs.playUninit();
}

} // namespace
