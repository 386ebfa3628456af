// The pinned device keys: names that keep P2P devices and hosts apart, a file that cannot be read
// (never trusted, never written over), a folder that cannot take the file (pins kept in memory),
// and a missing folder (made, private).
#include "known_devices.h"
#include "platform/file_system.h"
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using hl::KnownDevices;
using Verdict = KnownDevices::Verdict;

const std::string kKey = "sha256:" + std::string(64, 'a');
const std::string kOther = "sha256:" + std::string(64, 'b');

// A file of pinned keys of a test's own.
class PinFile : public testing::Test {
protected:
    vs::test::TempFolder folder;
    const std::string path = folder.file("known_devices");
};

TEST(KnownDevices, NamesKeepP2pDevicesAndHostsApart) {
    const struct {
        bool p2p;
        const char* did;
        const char* host;
        int port;
        const char* name;
    } cases[] = {
        {true, "VSIM0001", "", 0, "did/VSIM0001"},
        {false, "", "127.0.0.1", 9000, "127.0.0.1:9000"},
        {true, "5", "", 0, "did/5"},
        {false, "", "did", 5, "did:5"},
        {false, "", "did/5", 0, "did%2F5:0"},
        {true, "a b\n%", "", 0, "did/a%20b%0A%25"},
        {false, "", "caf\xc3\xa9", 80, "caf%C3%A9:80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KnownDevices::deviceName(c.p2p, c.did, c.host, c.port), c.name) << c.name;
    }
}

TEST_F(PinFile, PinnedOnceThenHeldAndForgottenOnlyOnRequest) {
    KnownDevices known(path);
    EXPECT_EQ(known.check("127.0.0.1:9000", kKey), Verdict::New);
    EXPECT_EQ(known.check("127.0.0.1:9000", kKey), Verdict::Known);
    EXPECT_EQ(known.check("127.0.0.1:9000", kOther), Verdict::Changed);
    // Another program pinned a device meanwhile: its pin counts here too.
    KnownDevices other(path);
    EXPECT_EQ(other.check("did/VSIM0002", kKey), Verdict::New);
    EXPECT_EQ(known.check("did/VSIM0002", kOther), Verdict::Changed);
    EXPECT_EQ(known.forget("127.0.0.1:9000"), 0);
    EXPECT_EQ(known.forget("127.0.0.1:9000"), 1);
    EXPECT_EQ(known.check("127.0.0.1:9000", kOther), Verdict::New);
    EXPECT_EQ(platform::readWholeFile(path).value_or(""),
              "127.0.0.1:9000 " + kOther + "\ndid/VSIM0002 " + kKey + "\n");
}

TEST_F(PinFile, AFileThatCannotBeReadIsNeitherTrustedNorWrittenOver) {
    // Too large, or not a file at all.
    vs::test::writeBytes(path, std::string(KnownDevices::kMaxFileBytes + 1, 'x'));
    KnownDevices known(path);
    EXPECT_EQ(known.check("127.0.0.1:9000", kKey), Verdict::Unreadable);
    EXPECT_EQ(known.forget("127.0.0.1:9000"), -1);
    EXPECT_EQ(std::filesystem::file_size(path), KnownDevices::kMaxFileBytes + 1) << "not written over";
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_EQ(known.check("127.0.0.1:9000", kKey), Verdict::Unreadable);
}

TEST(KnownDevices, AFolderThatCannotTakeTheFileKeepsThePinsInMemory) {
    vs::test::TempFolder folder;
    const std::string path = folder.file("blocked/known_devices");
    vs::test::writeBytes(folder.file("blocked"), "a file where the folder would be");
    KnownDevices known(path);
    EXPECT_EQ(known.check("127.0.0.1:9000", kKey), Verdict::New);
    EXPECT_EQ(known.check("127.0.0.1:9000", kOther), Verdict::Changed) << "while the program runs";
    EXPECT_EQ(known.forget("127.0.0.1:9000"), 0);
    EXPECT_EQ(known.check("127.0.0.1:9000", kOther), Verdict::New);
    // The folder comes, and another program pins the same device there: the file's entry wins,
    // and forgetting it takes it out of the file.
    std::filesystem::remove(folder.file("blocked"));
    std::filesystem::create_directory(folder.file("blocked"));
    KnownDevices other(path);
    EXPECT_EQ(other.check("127.0.0.1:9000", kKey), Verdict::New);
    EXPECT_EQ(known.check("127.0.0.1:9000", kKey), Verdict::Known);
    EXPECT_EQ(known.forget("127.0.0.1:9000"), 0);
    EXPECT_EQ(platform::readWholeFile(path).value_or("?"), "");
}

TEST(KnownDevices, AMissingFolderIsMadeForTheFileAndKeptPrivate) {
    vs::test::TempFolder folder;
    const std::string path = folder.file("config/vistrel/known_devices");
    KnownDevices known(path);
    EXPECT_EQ(known.check("127.0.0.1:9000", kKey), Verdict::New);
    EXPECT_TRUE(platform::pathExists(path));
    EXPECT_EQ(vs::test::permissionsOf(folder.file("config/vistrel")), 0700);
}

TEST_F(PinFile, RemovingTheFileForgetsWhatItHeld) {
    KnownDevices known(path);
    EXPECT_EQ(known.check("127.0.0.1:9000", kKey), Verdict::New);
    EXPECT_EQ(known.check("127.0.0.1:9000", kKey), Verdict::Known);
    std::filesystem::remove(path);
    EXPECT_EQ(known.check("127.0.0.1:9000", kOther), Verdict::New);
}

} // namespace
