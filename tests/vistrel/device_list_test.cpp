// The device list without windows: its file and its notices, the add/modify form's checks, and
// the LAN search's answers arriving from the library's thread.
#include "Vistrel/devices/device_form.h"
#include "Vistrel/devices/device_list_model.h"
#include "Vistrel/devices/lan_search.h"
#include "common/device_list_file.h"
#include "platform/qt/window_messages.h"
#include "platform/text_convert.h"
#include "tests/support/library_double.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace vistrel;
using namespace std::chrono_literals;

vs::DeviceRecord record(const char* name, int p2p = 0) {
    // Builds the record through the form, the way the add dialog does, so recordOf's rules apply.
    DeviceForm f;
    f.name = name;
    f.host = "10.0.0.5";
    f.port = "9000";
    f.user = "admin";
    f.did = "VSIM0007";
    // Only p2p == 1 turns P2P on; any other value leaves the device reached at its address.
    f.p2p = p2p == 1;
    f.videoType = 2;
    return recordOf(f);
}

TEST(DeviceList, EveryChangeIsSavedAndToldWithItsRecord) {
    vs::test::TempFolder dir;
    const std::string path = dir.file("list.dat");
    DeviceListModel list;
    // Opening a path with no file creates an empty list file, as the read back confirms.
    ASSERT_TRUE(list.open(path)) << "a missing file is created empty";
    EXPECT_TRUE(vs::readDeviceListFile(path).empty());
    std::vector<std::pair<DeviceNotice, std::uint32_t>> notices;
    // Each notice checks the save state as it fires, so a notice told before its save finished
    // would show here.
    list.setNotify([&](DeviceNotice n, const vs::DeviceRecord& r) {
        // The file holds the change by the time it is told.
        EXPECT_FALSE(list.lastSaveFailed());
        notices.emplace_back(n, r.id);
    });
    // Both adds pass the same 5000; the ids must still differ, so the model makes them unique on
    // its own.
    const std::size_t gate = list.add(record("Gate"), 5000);
    const std::size_t yard = list.add(record("Yard", 1), 5000);
    const std::uint32_t gateId = list.at(gate).id;
    EXPECT_NE(list.at(yard).id, gateId) << "two devices added in the same tick get different ids";
    list.modify(gate, record("Front gate"));
    EXPECT_EQ(list.at(gate).id, gateId) << "a modified device keeps its id";
    auto file = vs::readDeviceListFile(path);
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(platform::fieldText(file[0].name), "Front gate");
    // rowTexts gives the list's five columns: name, host, port, user and video type, as text.
    EXPECT_EQ(DeviceListModel::rowTexts(file[0]),
              (std::array<std::string, 5>{"Front gate", "10.0.0.5", "9000", "admin", "2"}));
    EXPECT_EQ(DeviceListModel::rowTexts(file[1]),
              (std::array<std::string, 5>{"Yard", "VSIM0007", "", "admin", "2"}))
        << "a P2P device shows its ID and no port";

    // Shed becomes row 2. The selection {2, 0} is removed with one notice per row.
    list.add(record("Shed"), 6000);
    list.remove({2, 0});
    file = vs::readDeviceListFile(path);
    ASSERT_EQ(file.size(), 1u);
    // Only Yard, which was row 1, is left in the file.
    EXPECT_EQ(platform::fieldText(file[0].name), "Yard");
    const std::vector<DeviceNotice> kinds = {kDeviceAdded, kDeviceAdded,   kDeviceModified,
                                             kDeviceAdded, kDeviceRemoved, kDeviceRemoved};
    ASSERT_EQ(notices.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(notices[i].first, kinds[i]) << i;
    }
    // Given as {2, 0}, the removal still tells row 0 (Gate) first, so the notices follow row
    // order, not the order given.
    EXPECT_EQ(notices[4].second, gateId) << "the first selected row goes first";

    // A folder that refuses the file: the change stays in memory, the failure is known.
    DeviceListModel unsaved;
    // The folder does not exist. The result of open is not checked, and the add still lands in
    // memory.
    unsaved.open(dir.file("missing-folder/list.dat"));
    unsaved.add(record("Gate"), 1);
    EXPECT_TRUE(unsaved.lastSaveFailed());
    EXPECT_EQ(unsaved.size(), 1u);
}

TEST(DeviceForm, ChecksEveryFieldAgainstItsPlace) {
    const auto with = [](auto change) {
        // Every case starts from a found device with P2P off, so the address fields are checked
        // unless the case turns P2P on.
        DeviceForm f = DeviceForm::ofSearchResult("Gate", "10.0.0.5", "81", "VSIM0001");
        f.p2p = false;
        change(f);
        return checkForm(f);
    };
    const std::string cjk = "\xE5\xA4\xA7"; // 3 bytes of UTF-8
    const struct {
        const char* what;
        std::function<void(DeviceForm&)> change;
        FormCheck::Problem problem;
        FormField field;
    } cases[] = {
        {"a good device", [](DeviceForm&) {}, FormCheck::Good, FormField::None},
        {"47 bytes of name", [](DeviceForm& f) { f.name = std::string(47, 'n'); }, FormCheck::Good,
         FormField::None},
        {"48 bytes of name", [](DeviceForm& f) { f.name = std::string(48, 'n'); }, FormCheck::TooLong,
         FormField::Name},
        {"16 wide characters",
         [&](DeviceForm& f) {
             // Sixteen 3-byte characters are 48 bytes, one over the 47-byte name limit, although
             // they are only 16 characters.
             f.name = "";
             for (int i = 0; i < 16; ++i)
                 f.name += cjk;
         },
         FormCheck::TooLong, FormField::Name},
        {"63 bytes of host", [](DeviceForm& f) { f.host = std::string(63, 'h'); }, FormCheck::Good,
         FormField::None},
        {"a host a connection cannot carry", [](DeviceForm& f) { f.host = std::string(64, 'h'); },
         FormCheck::TooLong, FormField::Host},
        {"64 bytes of password", [](DeviceForm& f) { f.password = std::string(64, 'p'); }, FormCheck::TooLong,
         FormField::Password},
        {"32 bytes of device ID", [](DeviceForm& f) { f.did = std::string(32, 'd'); }, FormCheck::TooLong,
         FormField::Did},
        {"port 0", [](DeviceForm& f) { f.port = "0"; }, FormCheck::PortRange, FormField::Port},
        {"port 65535", [](DeviceForm& f) { f.port = "65535"; }, FormCheck::PortRange, FormField::Port},
        {"port 65534", [](DeviceForm& f) { f.port = "65534"; }, FormCheck::Good, FormField::None},
        {"port not a number", [](DeviceForm& f) { f.port = "8o"; }, FormCheck::PortRange, FormField::Port},
        {"no name", [](DeviceForm& f) { f.name.clear(); }, FormCheck::Missing, FormField::Name},
        {"no user", [](DeviceForm& f) { f.user.clear(); }, FormCheck::Missing, FormField::User},
        {"no host", [](DeviceForm& f) { f.host.clear(); }, FormCheck::Missing, FormField::Host},
        {"P2P without ID",
         [](DeviceForm& f) {
             // With P2P on, the device ID becomes required.
             f.p2p = true;
             f.did.clear();
         },
         FormCheck::Missing, FormField::Did},
        {"P2P without host",
         [](DeviceForm& f) {
             // With P2P on, the host is not required.
             f.p2p = true;
             f.host.clear();
         },
         FormCheck::Good, FormField::None},
        {"no password", [](DeviceForm& f) { f.password.clear(); }, FormCheck::Good, FormField::None},
        {"a host name", [](DeviceForm& f) { f.host = "cam-1.site.example"; }, FormCheck::Good,
         FormField::None},
        {"an IPv6 address", [](DeviceForm& f) { f.host = "fe80::1"; }, FormCheck::Good, FormField::None},
        {"a space in the host", [](DeviceForm& f) { f.host = "10.0.0.5 x"; }, FormCheck::BadAddress,
         FormField::Host},
        {"a wide character in the host", [&](DeviceForm& f) { f.host = "cam" + cjk; }, FormCheck::BadAddress,
         FormField::Host},
        {"a port in the host", [](DeviceForm& f) { f.host = "10.0.0.5:81"; }, FormCheck::BadAddress,
         FormField::Host},
        {"a P2P device's greyed host is not checked",
         [](DeviceForm& f) {
             // A P2P form keeps whatever host it had. Its greyed host is not checked, even with a
             // space in it.
             f.p2p = true;
             f.host = "old host";
         },
         FormCheck::Good, FormField::None},
    };
    // The bounds pinned here: names up to 47 bytes, hosts up to 63, passwords refused at 64 bytes
    // and device IDs at 32, ports 1 to 65534 in digits only. The field is checked as well as the
    // problem, so a check that fails for another reason shows.
    for (const auto& c : cases) {
        const FormCheck check = with(c.change);
        EXPECT_EQ(check.problem, c.problem) << c.what;
        EXPECT_EQ(check.field, c.field) << c.what;
    }
    // A record made from a form and read back into one is the same form.
    DeviceForm f = DeviceForm::ofSearchResult("Gate " + cjk, "10.0.0.5", "9000", "VSIM0001");
    f.password = "secret";
    f.videoType = 3;
    const vs::DeviceRecord r = recordOf(f);
    // A record made from a form has id 0; ids are given by the list when it adds.
    EXPECT_EQ(r.id, 0u);
    EXPECT_EQ(r.port, 9000);
    EXPECT_EQ(r.p2p, 0) << "a found device is reached at the address it answered from";
    EXPECT_EQ(platform::fieldText(r.host), "10.0.0.5");
    EXPECT_EQ(platform::fieldText(r.did), "VSIM0001");
    // Read back, the name, the password and the video type are the form's own.
    const DeviceForm back = DeviceForm::ofRecord(r);
    EXPECT_EQ(back.name, f.name);
    EXPECT_EQ(back.password, "secret");
    EXPECT_EQ(back.videoType, 3);
    EXPECT_EQ(DeviceForm{}.port, "81") << "a new device starts at port 81";
}

TEST(DeviceForm, ACameraOfTheStandardTransportIsStoredAsAUrl) {
    // Each form carries a leftover device ID, so the accepted cases also show that the record
    // drops it.
    const auto form = [](DeviceProtocol protocol, const std::string& host, const std::string& port) {
        DeviceForm f;
        f.protocol = protocol;
        f.name = "Gate";
        f.host = host;
        f.port = port;
        f.user = "admin";
        f.did = "left over";
        return f;
    };
    const struct {
        DeviceForm form;
        const char* stored; // the record's host; nullptr: refused
        FormCheck::Problem problem;
    } cases[] = {
        {form(DeviceProtocol::Onvif, "10.0.0.5", "80"), "onvif://10.0.0.5", FormCheck::Good},
        {form(DeviceProtocol::Onvif, " cam.example ", "8080"), "onvif://cam.example:8080", FormCheck::Good},
        {form(DeviceProtocol::Onvif, "fe80::1", "80"), "onvif://[fe80::1]", FormCheck::Good},
        {form(DeviceProtocol::Rtsp, "10.0.0.6/live/main", "554"), "rtsp://10.0.0.6/live/main",
         FormCheck::Good},
        {form(DeviceProtocol::Rtsp, "10.0.0.6", "8554"), "rtsp://10.0.0.6:8554", FormCheck::Good},
        // A URL typed or pasted is taken as it is, whatever the drop-down says.
        {form(DeviceProtocol::Ours, "rtsp://10.0.0.7:1554/s1", "81"), "rtsp://10.0.0.7:1554/s1",
         FormCheck::Good},
        {form(DeviceProtocol::Onvif, "onvif://10.0.0.8:81/dev", "80"), "onvif://10.0.0.8:81/dev",
         FormCheck::Good},
        {form(DeviceProtocol::Onvif, "", "80"), nullptr, FormCheck::Missing},
        {form(DeviceProtocol::Onvif, "10.0.0.5 /x", "80"), nullptr, FormCheck::BadAddress},
        {form(DeviceProtocol::Rtsp, "user:pw@10.0.0.6/live", "554"), nullptr, FormCheck::BadAddress},
        {form(DeviceProtocol::Ours, "http://10.0.0.9/", "81"), nullptr, FormCheck::BadAddress},
        {form(DeviceProtocol::Rtsp, "10.0.0.6/" + std::string(48, 'p'), "554"), nullptr,
         FormCheck::AddressTooLong},
        {form(DeviceProtocol::Rtsp, "10.0.0.6/" + std::string(47, 'p'), "554"), nullptr,
         FormCheck::Good}, // 63 bytes as a URL: fits
    };
    // Default ports are left out of the URL: ONVIF port 80 and RTSP port 554 are, while 8080 and
    // 8554 stay. Spaces around the host are trimmed, and an IPv6 address is bracketed.
    for (const auto& c : cases) {
        const FormCheck check = checkForm(c.form);
        EXPECT_EQ(check.problem, c.problem) << c.form.host;
        // Every refusal points at the host field. Only BadAddress carries an address problem;
        // Missing and AddressTooLong carry none.
        if (check.problem != FormCheck::Good) {
            EXPECT_EQ(check.field, FormField::Host) << c.form.host;
            EXPECT_EQ(check.problem == FormCheck::BadAddress, check.address != onvif::AddressProblem::None)
                << c.form.host;
            continue;
        }
        const vs::DeviceRecord r = recordOf(c.form);
        const std::string host = platform::fieldText(r.host);
        if (c.stored != nullptr) {
            EXPECT_EQ(host, c.stored);
        }
        EXPECT_LE(host.size(), 63u);
        EXPECT_EQ(r.p2p, 0) << "reached at its address";
        EXPECT_EQ(platform::fieldText(r.did), "");
        // Read back into the form, and stored again, it is the same camera.
        const DeviceForm back = DeviceForm::ofRecord(r);
        // The protocol read back comes from the URL's scheme, so it is never Ours for these hosts.
        EXPECT_NE(back.protocol, DeviceProtocol::Ours) << host;
        // Storing the read-back form again gives the same URL.
        EXPECT_EQ(platform::fieldText(recordOf(back).host), host);
    }
    // A plain RTSP stream needs no user; an ONVIF camera does.
    DeviceForm open = form(DeviceProtocol::Rtsp, "10.0.0.6/live", "554");
    // With no user, an RTSP form passes and the same form as ONVIF is Missing.
    open.user.clear();
    EXPECT_EQ(checkForm(open).problem, FormCheck::Good);
    open.protocol = DeviceProtocol::Onvif;
    EXPECT_EQ(checkForm(open).problem, FormCheck::Missing);

    // An ONVIF camera the LAN search found.
    const DeviceForm found = DeviceForm::ofSearchResult("Yard", "onvif://10.0.0.9:8080", "8080", "");
    EXPECT_EQ(found.protocol, DeviceProtocol::Onvif);
    EXPECT_EQ(found.host, "10.0.0.9");
    EXPECT_EQ(found.port, "8080");
    EXPECT_FALSE(found.p2p);
    EXPECT_EQ(platform::fieldText(recordOf(found).host), "onvif://10.0.0.9:8080");
}

// Answers come on the library's thread, many at once and more than once per device; the window's
// thread takes them when told, in order, within a bound.
TEST(LanSearch, AnswersReachTheWindowsThreadOnceEach) {
    // On the search-results message it takes everything waiting, counting how many times it was
    // told.
    class Receiver : public QObject, public platform::MessageHandler {
    public:
        std::intptr_t onMessage(const platform::WindowMessage& m) override {
            if (m.id == kMsgSearchResults && search != nullptr) {
                ++told;
                for (auto& d : search->take()) {
                    taken.push_back(std::move(d));
                }
            }
            return 0;
        }
        // Message events go to onMessage; anything else goes on to QObject.
        bool event(QEvent* e) override { return platform::handleMessageEvent(*this, e) || QObject::event(e); }
        LanSearch* search = nullptr;
        int told = 0;
        std::vector<FoundDevice> taken;
    } receiver;
    vs::test::LibraryDouble libs;
    LanSearch search(libs, &receiver);
    // Set after construction because the search needs the receiver first.
    receiver.search = &search;
    ASSERT_TRUE(search.start());
    ASSERT_NE(libs.searchCb, nullptr);
    // Thirty answers from another thread: ten address-and-port pairs, each sent in three rounds. i
    // % 5 gives five addresses with two ports each.
    std::thread library([&] {
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 10; ++i) {
                SearchResult r{};
                std::snprintf(r.ip, sizeof r.ip, "127.0.0.%d", i % 5 + 1); // two ports an address
                r.port = static_cast<std::uint16_t>(9000 + i);
                std::snprintf(r.did, sizeof r.did, "VSIM%04d", i + 1);
                std::memset(r.name, 'x', sizeof r.name); // a name without its NUL stays inside its field
                // Each answer calls the callback as the library would, with the user pointer given
                // at start.
                libs.searchCb(&r, libs.searchUser);
            }
        }
    });
    library.join();
    // The posted messages run during these 50 ms on this thread.
    vs::test::pumpFor(50ms);
    ASSERT_EQ(receiver.taken.size(), 10u) << "once per address and port";
    // Notices may be merged, so there are at most as many as the 30 answers.
    EXPECT_LE(receiver.told, 30);
    // The name with no NUL is read as exactly its field's size.
    EXPECT_EQ(receiver.taken[0].name, std::string(sizeof(SearchResult::name), 'x'));
    EXPECT_EQ(receiver.taken[9].did, "VSIM0010");

    // A new search lists them again; a flood of answers with ever new addresses waits only so
    // far, and only so many are listed.
    receiver.search = nullptr;
    ASSERT_TRUE(search.start());
    for (std::size_t i = 0; i < LanSearch::kMaxWaiting + 100; ++i) {
        SearchResult r{};
        std::snprintf(r.ip, sizeof r.ip, "10.%zu.%zu.1", i / 256, i % 256);
        libs.searchCb(&r, libs.searchUser);
    }
    EXPECT_EQ(search.take().size(), LanSearch::kMaxWaiting);
    // After take has emptied the queue, another new address is still not listed, so the bound
    // counts the devices found in this search, not only those waiting.
    SearchResult more{};
    std::snprintf(more.ip, sizeof more.ip, "10.99.0.1");
    libs.searchCb(&more, libs.searchUser);
    EXPECT_TRUE(search.take().empty()) << "the list is full";
}

} // namespace
