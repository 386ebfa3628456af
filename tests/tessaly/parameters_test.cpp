// The parameter dialog: the device's parameter blocks read and built within their bounds, and the
// dialog against devsim: each page reads when shown, Apply writes and says what came of it, the
// live client's handlers on the connection keep their replies, and a dialog closed while a
// request is on its way (or on a device that stopped answering) neither crashes nor hangs.
#include "control_client.h"
#include "device_parameters.h"
#include "haldenlink.h"
#include "parameter_dialog.h"
#include "parameter_pages.h"
#include "tessaly.h"
#include "tests/support/callback_recorder.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/qt_wait.h"

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace tessaly;
using vs::test::pumpUntil;

// The readers give nothing back, tested as false, when a reply is short, has a partial entry or
// holds a value out of range. The builders give either a block or a refusal key. Each bound below
// is tried from both sides.
TEST(DeviceParameters, RepliesAreReadWithinTheirBoundsAndBlocksRefuseWhatDoesNotFit) {
    // 192 bytes is the shortest device-info reply that reads; the same buffer at 191 bytes is
    // refused a few lines down.
    Bytes info(192, 0);
    std::memset(info.data(), 'n', 64); // a name that fills its field without a NUL
    const auto read = readDeviceInfo(info.data(), info.size());
    ASSERT_TRUE(read);
    // All 64 bytes come back as the name, so the reader stops at the field's end instead of
    // running on to find a NUL.
    EXPECT_EQ(read->name, std::string(64, 'n'));
    EXPECT_FALSE(readDeviceInfo(info.data(), 191));
    // 28 bytes is the size timeBlock builds. All zero, the month is 0, which is out of range.
    Bytes time(28, 0);
    EXPECT_FALSE(readDeviceTime(time.data(), time.size())) << "a month 0";
    // Encoding entries are 24 bytes, the size encodingBlock builds, so 25 bytes is one entry and a
    // stray byte. The zeroed buffer is reused here only for its length.
    EXPECT_FALSE(readVideoEncoding(time.data(), 25)) << "not whole entries";
    EXPECT_FALSE(readVideoEncoding(Bytes(24 * 17).data(), 24 * 17)) << "more entries than stream types";
    // Two 32-bit values in host byte order, eight bytes in all; the reader refuses this pair as
    // out of range.
    const std::int32_t motion[2] = {1, 101};
    EXPECT_FALSE(readMotionDetection(reinterpret_cast<const std::uint8_t*>(motion), 8));

    // What a device offers: whole entries, within a bound; an empty reply says nothing.
    const std::uint8_t offered[] = {0x01, 0x20, 1, 0, 0x02, 0x20, 3, 0, 0x04, 0x20, 0xFC, 0xFF};
    // Entries are four bytes each, as the 65 * 4 case below counts them, so these 12 bytes are
    // three entries.
    const auto pages = readOffered(offered, sizeof offered);
    ASSERT_TRUE(pages);
    // The entry whose flag bits are all unknown keeps its code with flags 0, so an offered page is
    // listed even when none of its flags are understood.
    EXPECT_EQ(*pages, (std::map<int, int>{{kDeviceInfo, kOfferedRead}, {kDeviceTime, 3}, {kUserPassword, 0}}))
        << "unknown flags are dropped";
    EXPECT_FALSE(readOffered(offered, 0)) << "a device that does not say offers everything";
    // Seven bytes is one whole entry and three left over; the reply is refused whole rather than
    // read in part.
    EXPECT_FALSE(readOffered(offered, 7));
    EXPECT_FALSE(readOffered(Bytes(65 * 4).data(), 65 * 4)) << "more entries than a device has codes";

    // 47 bytes is the longest name accepted and 48 is refused, the same bound the dialog's message
    // states. The block is 64 bytes whatever the name's length.
    EXPECT_EQ(renameBlock(std::string(47, 'x')).block.size(), 64u);
    EXPECT_EQ(renameBlock(std::string(48, 'x')).refusal, "IDS_TESSALY_NAME_LONG");
    // An empty name has its own refusal rather than being sent as a blank.
    EXPECT_EQ(renameBlock("").refusal, "IDS_TESSALY_NAME_EMPTY");
    // The new password and its repeat differ ("b" and "c"), so the change is refused before
    // anything is sent.
    EXPECT_EQ(passwordBlock("admin", "a", "b", "c").refusal, "IDS_TESSALY_PASSWORD_MISMATCH");
    // Matching copies are still refused at 64 bytes.
    EXPECT_EQ(passwordBlock("admin", "a", std::string(64, 'b'), std::string(64, 'b')).refusal,
              "IDS_TESSALY_PASSWORD_LONG");
    // An accepted password change is a fixed 192-byte block.
    EXPECT_EQ(passwordBlock("admin", "a", "b", "b").block.size(), 192u);
    // The two encodings differ only in the fifth field: 99 there is refused, and 1500 builds one
    // 24-byte entry.
    EXPECT_EQ(encodingBlock(StreamEncoding{1, 640, 360, 25, 99, 50}).refusal, "IDS_TESSALY_ENCODING_BAD");
    EXPECT_EQ(encodingBlock(StreamEncoding{1, 640, 360, 25, 1500, 50}).block.size(), 24u);
    EXPECT_EQ(timeBlock(DeviceTime{2026, 2, 30, 0, 0, 0, 0}).block.size(), 28u)
        << "the device judges the day";
    // Month 13 is refused while February 30 above builds a block, so the builder checks the
    // month's range and leaves the day to the device.
    EXPECT_EQ(timeBlock(DeviceTime{2026, 13, 1, 0, 0, 0, 0}).refusal, "IDS_TESSALY_TIME_BAD");
    // Each row maps a request's status, the device's result and whether the request was a password
    // change to the message key shown.
    const struct {
        int status, result;
        bool password;
        const char* key;
    } outcomes[] = {{0, 0, false, "IDS_TESSALY_DONE"},       {0, 1, false, "IDS_TESSALY_UNSUPPORTED"},
                    {0, 2, false, "IDS_TESSALY_REFUSED"},    {0, 2, true, "IDS_TESSALY_WRONG_PASSWORD"},
                    {-1, 0, false, "IDS_TESSALY_NO_ANSWER"}, {-2, 0, false, "IDS_TESSALY_NOT_CONNECTED"}};
    // With status 0 the result picks done (0), unsupported (1) or refused (2), and a refusal of a
    // password change becomes the wrong-password key. Status -1, no answer in time, and -2, no
    // connection, win whatever the result.
    for (const auto& o : outcomes) {
        EXPECT_EQ(outcomeKey(o.status, o.result, o.password), o.key) << o.key;
    }
}

class Dialog : public vs::test::ConnectedDevsimTest {
protected:
    // devsim gets one device and the first connection is made. The stall_ms option goes to devsim
    // for the stall fault used in the closing test.
    void SetUp() override { connectFirst(vs::test::devsimOptions(1), true, ";stall_ms=4500"); }
    static bool says(ParameterDialog& d, const char* text) {
        // Pumps Qt events for up to 8 s, which leaves room beyond the dialog's 5-second answer
        // limit.
        return pumpUntil([&] { return d.status() == text; }, 8s);
    }
};

// The live client's own reply handler is registered first. The dialog must neither feed it its
// answers nor take it off the connection.
TEST_F(Dialog, PagesReadWriteAndSayWhatCameOfIt) {
    struct Replies {
        std::atomic<int> count{0};
        // Counts only. It is called on the library's thread, hence the atomic.
        static void callback(unsigned short, const unsigned char*, unsigned short, void* user) {
            ++static_cast<Replies*>(user)->count;
        }
    } live;
    device_net_work_param_callback(handle_, &Replies::callback, nullptr, &live);

    // The dialog works on the live connection's own handle, the same one the live handler is on.
    CParmaConfigDlg config(handle_, nullptr);
    auto& d = *static_cast<ParameterDialog*>(config.window());
    d.show();
    auto* device = static_cast<DevicePage*>(d.page(0));
    // The device page reads when shown, and devsim names its first device "Camera 1", so this
    // waits for that read to land.
    ASSERT_TRUE(pumpUntil([&] { return device->name()->text() == "Camera 1"; }, 5s));
    device->name()->setText("Gate");
    d.applyButton()->click();
    EXPECT_FALSE(d.applyButton()->isEnabled()) << "not again before the answer";
    EXPECT_TRUE(says(d, "Done."));
    EXPECT_TRUE(d.applyButton()->isEnabled());
    // devsim's own record of the device shows that the rename reached it.
    EXPECT_EQ(server().device(0).name(), "Gate");
    // 48 bytes is one past renameBlock's limit. The status comes from the refusal at once, with no
    // request and no wait.
    device->name()->setText(QString(48, 'x'));
    d.applyButton()->click();
    EXPECT_EQ(d.status(), "The name is too long: at most 47 bytes.") << "refused before anything is sent";

    // Showing the video tab starts its read, which fills four rows from devsim.
    d.pages()->setCurrentIndex(3);
    auto* video = static_cast<VideoPage*>(d.page(3));
    ASSERT_TRUE(pumpUntil([&] { return video->rows() == 4; }, 5s));
    // The second row's bitrate becomes 1500, a value encodingBlock accepts.
    video->bitrate(1)->setValue(1500);
    d.applyButton()->click();
    EXPECT_TRUE(says(d, "Done."));
    // A fresh read replaces the table. The wait needs Apply enabled again, which marks the read as
    // finished, and the device's value in the row.
    video->read();
    ASSERT_TRUE(pumpUntil(
        [&] {
            return d.applyButton()->isEnabled() && video->rows() == 4 && video->bitrate(1)->value() == 1500;
        },
        5s))
        << "read back from the device";

    // The password fields are typed while the user page is still reading. The wait makes sure that
    // read is done, with the status empty and Apply enabled, before the click.
    d.pages()->setCurrentIndex(2);
    auto* user = static_cast<UserPage*>(d.page(2));
    user->field(0)->setText("wrong");
    user->field(1)->setText("new");
    user->field(2)->setText("new");
    ASSERT_TRUE(pumpUntil([&] { return d.status().isEmpty() && d.applyButton()->isEnabled(); }, 5s))
        << "the user name read";
    d.applyButton()->click();
    // devsim refuses the old password "wrong", and outcomeKey turns a refusal of a password change
    // into this text.
    EXPECT_TRUE(says(d, "The old password is wrong."));

    // The device's time zone: a time set by hand keeps it, this computer's time brings its own.
    const Bytes zone555 = timeBlock(DeviceTime{2030, 1, 2, 3, 4, 5, 555}).block;
    // The time is set through the library directly, not through the dialog, with a zone of 555
    // minutes so that the checks below can tell the device's zone from the computer's.
    ASSERT_EQ(
        device_net_work_set_param(handle_, kDeviceTime, zone555.data(), static_cast<int>(zone555.size())), 0);
    ASSERT_TRUE(pumpUntil([&] { return server().device(0).zoneMinutes() == 555; }, 5s));
    d.pages()->setCurrentIndex(1);
    auto* time = static_cast<TimePage*>(d.page(1));
    // The time page must have read first, so that the zone it sends back is the device's 555.
    ASSERT_TRUE(pumpUntil([&] { return d.applyButton()->isEnabled(); }, 5s)) << "read first";
    const auto setByHand = [&](int year) {
        // A fixed UTC time set by hand, then applied; each call waits for "Done.".
        time->time()->setDateTime(QDateTime(QDate(year, 1, 2), QTime(3, 4, 5), Qt::UTC));
        d.applyButton()->click();
        EXPECT_TRUE(says(d, "Done."));
    };
    setByHand(2031);
    EXPECT_EQ(server().device(0).zoneMinutes(), 555);
    // Setting from the computer applies at once, without Apply, and carries this computer's offset
    // from UTC.
    time->setToComputerTime();
    EXPECT_TRUE(says(d, "Done."));
    // offsetFromUtc is in seconds, and the device keeps minutes: for example +3600 s gives 60.
    const int computerZone = QDateTime::currentDateTime().offsetFromUtc() / 60;
    EXPECT_EQ(server().device(0).zoneMinutes(), computerZone);
    // A hand-set time after that keeps the zone the device now holds, the computer's.
    setByHand(2032);
    EXPECT_EQ(server().device(0).zoneMinutes(), computerZone);
    EXPECT_EQ(live.count, 0) << "the live client's handler got none of the dialog's answers";
    // A request of the live client's own now reaches its handler exactly once, so the dialog left
    // the handler in place.
    ASSERT_EQ(device_net_work_get_param(handle_, 0x2011), 0);
    EXPECT_TRUE(pumpUntil([&] { return live.count == 1; }, 5s)) << "and still gets its own";
}

TEST_F(Dialog, ClosingWhileARequestWaitsOrTheDeviceIsSilentIsSafe) {
    {
        CParmaConfigDlg config(handle_, nullptr); // the first page asks at once
        config.window()->show();
    } // gone with its request on the way
    // The reply to the destroyed dialog's request comes within these 300 ms, with no dialog left
    // to take it.
    vs::test::pumpFor(300ms);

    std::string message;
    ASSERT_EQ(devsim::sendControl(port(0), "fault mute", message), 0); // answers pings, not requests
    CParmaConfigDlg config(handle_, nullptr);
    auto& d = *static_cast<ParameterDialog*>(config.window());
    d.show();
    // The dialog gives up at its 5-second limit; the message is printed on failure to show what it
    // said instead.
    EXPECT_TRUE(says(d, "No answer from the device within 5 seconds.")) << d.status().toStdString();
    EXPECT_FALSE(d.applyButton()->isEnabled())
        << "nothing read, so nothing to write over the device's values";
    // Page 4 is chosen while Apply is still disabled from the failed read.
    d.pages()->setCurrentIndex(4);
    ASSERT_EQ(devsim::sendControl(port(0), "fault stall", message), 0);
    // Waits up to 10 s for event 101 from the library once the stall starts.
    ASSERT_TRUE(events_.waitFor(101, 10s)) << "the silent device is lost";
    // page(4)->apply() is called directly because the button is disabled. With no connection it
    // ends in the not-connected message (status -2).
    d.page(4)->apply();
    EXPECT_TRUE(says(d, "The device is not connected."));
    // The fault is cleared for the fixture; the result is not checked.
    devsim::sendControl(port(0), "fault none", message);
}

TEST_F(Dialog, AConnectionDestroyedUnderTheDialogEndsItsReadingInTime) {
    std::string message;
    ASSERT_EQ(devsim::sendControl(port(0), "fault mute", message), 0);
    CParmaConfigDlg config(handle_, nullptr);
    auto& d = *static_cast<ParameterDialog*>(config.window());
    d.show();
    // 200 ms is well inside the answer limit, so the request is still waiting.
    vs::test::pumpFor(200ms);
    EXPECT_EQ(d.status(), "Reading from the device…");
    // The live client closed the window: the library ends the requests without a word.
    device_net_work_destroyInstance(handle_);
    // The handle no longer names a connection once destroyed.
    handle_ = 0;
    // Nothing ends the request but the dialog's own limit, kLimitMs, so the wait allows that plus
    // 2 s.
    EXPECT_TRUE(pumpUntil([&] { return d.status() == "No answer from the device within 5 seconds."; },
                          std::chrono::milliseconds(ParameterChannel::kLimitMs + 2000)));
    // The channel keeps no request after giving up.
    EXPECT_EQ(d.channel().waiting(), 0u);
}

} // namespace
