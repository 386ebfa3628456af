/*
 * Checks the fixed binary layout of DeviceRecord and the code built on it: the display helpers,
 * the copy into ConnectParams, and the list file that stores records back to back with no header.
 * Every fixture comes from makeRecord, which fills a zeroed record so that any byte the tests do
 * not set is known. The file tests cover the byte-for-byte round trip and dropping a trailing
 * partial record. They also cover owner-only permissions and truncation on save, keeping the old
 * file when a save fails, creating a missing file on load, and how free ids are chosen.
 */
#include "common/connect_params.h"
#include "common/device_list_file.h"
#include "platform/file_system.h"
#include "platform/text_convert.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace vs;
using vs::test::readBytes;
using vs::test::TempFolder;
using vs::test::writeBytes;

// Starts from zeroRecord so unset bytes and string tails are zero, then fixes user, password and
// videoType so callers vary only id, name, host, port, p2p and did.
DeviceRecord makeRecord(std::uint32_t id, const char* name, const char* host, std::uint16_t port, int p2p,
                        const char* did) {
    DeviceRecord r = zeroRecord();
    r.id = id;
    platform::copyUtf8ToField(r.name, name);
    platform::copyUtf8ToField(r.host, host);
    r.port = port;
    platform::copyUtf8ToField(r.user, "admin");
    platform::copyUtf8ToField(r.password, "secret");
    r.videoType = 3;
    r.p2p = p2p;
    platform::copyUtf8ToField(r.did, did);
    return r;
}

// Reads the record's raw memory, so a moved or resized field shows up as a wrong byte at the
// expected offset: id at 0, name at 4, host at 52, port at 180, user at 182, password at 246,
// videoType at 312, p2p at 316, did at 320.
TEST(DeviceRecord, FieldsSitAtTheirFileOffsets) {
    const DeviceRecord r = makeRecord(0x11223344, "Gate", "10.0.0.7", 0x5566, 1, "VSIM0001");
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    EXPECT_EQ(bytes[0], 0x44) << "id little-endian at 0";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 4)), "Gate");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 52)), "10.0.0.7");
    // Port 0x5566 is stored little-endian, so the low byte 0x66 sits at 180 and 0x55 at 181, with
    // no padding before the user text at 182.
    EXPECT_EQ(bytes[180], 0x66);
    EXPECT_EQ(bytes[181], 0x55);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 182)), "admin");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 246)), "secret");
    EXPECT_EQ(bytes[312], 3);
    EXPECT_EQ(bytes[316], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 320)), "VSIM0001");
}

// With p2p set, the did stands in for the address, the port is shown blank and the tree label gets
// " (p2p)" appended; a LAN record shows host, port and plain name.
TEST(DeviceRecord, ShownAddressPortAndTreeLabel) {
    const DeviceRecord lan = makeRecord(1, "Gate", "10.0.0.7", 81, 0, "VSIM0001");
    const DeviceRecord p2p = makeRecord(2, "Yard", "", 81, 1, "VSIM0002");
    EXPECT_EQ(shownAddress(lan), "10.0.0.7");
    EXPECT_EQ(shownPort(lan), "81");
    EXPECT_EQ(treeLabel(lan), "Gate");
    EXPECT_EQ(shownAddress(p2p), "VSIM0002");
    EXPECT_EQ(shownPort(p2p), "");
    EXPECT_EQ(treeLabel(p2p), "Yard (p2p)");
}

TEST(ConnectParams, TextsAreCopiedByLengthAndTheHostMustFit) {
    DeviceRecord r = makeRecord(1, "Gate", "cam.example", 8000, 0, "VSIM0001");
    ConnectParams p;
    ASSERT_TRUE(buildConnectParams(r, p));
    // Only "admin" is copied and byte 5 is a terminator, so nothing past the text leaks into the
    // slot.
    EXPECT_EQ(std::string(p.user, 5), "admin");
    EXPECT_EQ(p.user[5], '\0');
    EXPECT_EQ(std::string(p.host), "cam.example");
    EXPECT_EQ(p.port, 8000u);
    EXPECT_EQ(std::string(p.did), "VSIM0001");

    // 63 characters with the terminator at index 63 is the longest host that still passes.
    platform::copyUtf8ToField(r.host, std::string(63, 'h'));
    ASSERT_TRUE(buildConnectParams(r, p));
    EXPECT_EQ(std::string(p.host, 63), std::string(63, 'h'));
    EXPECT_EQ(p.host[63], '\0');

    platform::copyUtf8ToField(r.host, std::string(64, 'h'));
    EXPECT_FALSE(buildConnectParams(r, p)) << "a 64-byte host would lose its end";
    // The plain-string check applies the same bound as buildConnectParams.
    EXPECT_FALSE(hostFitsConnectParams(std::string(64, 'h')));

    // A damaged record with no terminators anywhere still gives bounded slots.
    std::memset(&r, 'z', sizeof r);
    // Ending the host inside its limit lets the host check pass, while every other field stays
    // unterminated.
    r.host[10] = '\0';
    ASSERT_TRUE(buildConnectParams(r, p));
    // Without terminators, user is cut at 64 bytes and did at 32 bytes followed by a terminator,
    // so the copy is bounded by slot size and not by a search for '\0'.
    EXPECT_EQ(std::string(p.user, 64), std::string(64, 'z'));
    EXPECT_EQ(std::string(p.did, 32), std::string(32, 'z'));
    EXPECT_EQ(p.did[32], '\0');
}

TEST(DeviceListFile, RecordsRoundTripByteForByte) {
    TempFolder dir;
    const std::string path = dir.file("list.dat");
    std::vector<DeviceRecord> records = {makeRecord(7, "Gate", "10.0.0.7", 81, 0, ""),
                                         makeRecord(8, "\xE5\xA4\xA7\xE9\x97\xA8", "", 81, 1, "VSIM0002")};
    // Bytes the writer keeps even when they break the rules (nothing is validated).
    std::memset(records[1].password, 'p', sizeof records[1].password);
    records[1].reserved = 0xBEEF;
    ASSERT_TRUE(saveDeviceListFile(path, records));
    const std::string bytes = readBytes(path);
    // Two records give exactly two record sizes, so the file has no header, count or padding.
    ASSERT_EQ(bytes.size(), 2 * kDeviceRecordSize);
    // The file image equals the in-memory vector, including the out-of-rule password and reserved
    // bytes.
    EXPECT_EQ(std::memcmp(bytes.data(), records.data(), bytes.size()), 0);
    const auto back = readDeviceListFile(path);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(std::memcmp(back.data(), records.data(), bytes.size()), 0);
}

TEST(DeviceListFile, ATrailingShortPieceIsIgnored) {
    for (std::size_t n : {0, 1, 3}) {
        for (std::size_t k : {0, 1, 351}) {
            // For example, n=1 and k=351 must still parse as one record, and n=0 with any k gives
            // an empty list.
            const std::string bytes(n * kDeviceRecordSize + k, '\x01');
            EXPECT_EQ(parseDeviceList(bytes).size(), n) << n << " records + " << k;
        }
    }
}

TEST(DeviceListFile, SaveIsPrivateAndReplacesTheWholeFile) {
    TempFolder dir;
    const std::string path = dir.file("list.dat");
    // A larger 0644 file already there checks that saving both resets the mode and cuts off the
    // old tail.
    writeBytes(path, std::string(5 * kDeviceRecordSize, 'x'));
    chmod(path.c_str(), 0644);
    const std::vector<DeviceRecord> one = {makeRecord(1, "A", "h", 81, 0, "")};
    ASSERT_TRUE(saveDeviceListFile(path, one));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds passwords in clear";
    EXPECT_EQ(st.st_size, static_cast<off_t>(kDeviceRecordSize));
    // Saving an empty list leaves a zero-length file, not the previous contents.
    ASSERT_TRUE(saveDeviceListFile(path, {}));
    EXPECT_EQ(readBytes(path), "");
}

TEST(DeviceListFile, AFailedSaveLeavesTheOldListIntact) {
    TempFolder dir;
    const std::string path = dir.file("list.dat");
    const std::vector<DeviceRecord> two = {makeRecord(1, "A", "h", 81, 0, ""),
                                           makeRecord(2, "B", "h", 81, 0, "")};
    ASSERT_TRUE(saveDeviceListFile(path, two));
    const std::string before = readBytes(path);
    std::vector<DeviceRecord> many(10, makeRecord(3, "C", "h", 81, 0, ""));
    {
        // The size cap lasts only for this scope; ten records exceed 1000 bytes, so the write must
        // fail partway.
        vs::test::FileSizeLimit limit(1000);
        EXPECT_FALSE(saveDeviceListFile(path, many));
    }
    // The old bytes survive, so a save must not damage the target before the new content is fully
    // written.
    EXPECT_EQ(readBytes(path), before);
}

TEST(DeviceListFile, LiveLoadCreatesAMissingFileAndRefusesLongPaths) {
    TempFolder dir;
    // Starts with one element to show that loading an empty file clears the output vector.
    std::vector<DeviceRecord> records(1);
    const std::string path = dir.file("list.dat");
    ASSERT_TRUE(loadDeviceListFile(path, records));
    EXPECT_TRUE(records.empty());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The name pads the full path to 261 characters, which must be refused without creating
    // anything.
    const std::string longPath = dir.path() + "/" + std::string(260 - dir.path().size(), 'l');
    EXPECT_FALSE(loadDeviceListFile(longPath, records));
    EXPECT_FALSE(platform::pathExists(longPath));
    // A missing parent folder is not created, so the load fails.
    EXPECT_FALSE(loadDeviceListFile(dir.file("missing/list.dat"), records));
}

TEST(DeviceListFile, IdsAreUniqueWithinTheList) {
    const std::vector<DeviceRecord> records = {makeRecord(100, "A", "h", 81, 0, ""),
                                               makeRecord(101, "B", "h", 81, 0, ""),
                                               makeRecord(103, "C", "h", 81, 0, "")};
    // An unused seed is returned as is; a taken one moves up to the next free id, so 100 skips the
    // taken 101 and gives 102.
    EXPECT_EQ(uniqueRecordId(records, 50), 50u);
    EXPECT_EQ(uniqueRecordId(records, 100), 102u);
    EXPECT_EQ(uniqueRecordId(records, 103), 104u);
    EXPECT_EQ(uniqueRecordId({}, 0), 1u) << "0 means a record without id";
    const std::vector<DeviceRecord> top = {makeRecord(0xFFFFFFFF, "A", "h", 81, 0, "")};
    // From 0xFFFFFFFF the search wraps to 0, which is reserved, and lands on 1.
    EXPECT_EQ(uniqueRecordId(top, 0xFFFFFFFF), 1u) << "wraps past the top and skips 0";
}

} // namespace
