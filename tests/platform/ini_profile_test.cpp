#include "platform/ini_profile.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using platform::IniDocument;
using vs::test::readBytes;
using vs::test::TempFolder;
using vs::test::writeBytes;

TEST(IniProfile, NamesMatchWithoutCaseAndTheFirstMatchCounts) {
    const auto doc = IniDocument::parse("[Path]\n Record = /data/rec \nrecord=second\n[PATH]\nVIDEOMODE=1\n"
                                        "[other]\nquoted=\"a b\"\n");
    EXPECT_EQ(doc.value("path", "RECORD"), "/data/rec");
    EXPECT_EQ(doc.value("PATH", "videomode"), std::nullopt) << "only the first section of a name is read";
    EXPECT_EQ(doc.value("OTHER", "Quoted"), "a b");
    EXPECT_EQ(doc.value("missing", "x"), std::nullopt);
    EXPECT_EQ(doc.read("Path", "missing", "dflt"), "dflt");
}

TEST(IniProfile, ReadsAreCutTo259Characters) {
    const std::string longAscii(300, 'a');
    std::string longChinese;
    for (int i = 0; i < 300; ++i) {
        longChinese += "\xE5\xA4\xA7";
    }
    const auto doc = IniDocument::parse("[S]\nascii=" + longAscii + "\nwide=" + longChinese + "\n");
    EXPECT_EQ(doc.read("S", "ascii", ""), std::string(259, 'a'));
    EXPECT_EQ(doc.read("S", "wide", "").size(), 259u * 3) << "259 characters, not 259 bytes";
    EXPECT_EQ(doc.read("S", "none", longAscii), std::string(259, 'a')) << "the default is cut as well";
    EXPECT_EQ(doc.value("S", "ascii")->size(), 300u) << "the document itself keeps the whole value";
}

TEST(IniProfile, WriteKeepsEveryOtherLineAndAppendsAtTheEndOfTheSection) {
    IniDocument doc = IniDocument::parse("; comment\n[A]\nx=1\ny = 2\n\n[B]\nz=3\n");
    ASSERT_TRUE(doc.set("a", "Y", "20"));
    ASSERT_TRUE(doc.set("A", "new", "n"));
    ASSERT_TRUE(doc.set("C", "k", "v"));
    EXPECT_EQ(doc.serialize(), "; comment\n[A]\nx=1\nY=20\nnew=n\n\n[B]\nz=3\n[C]\nk=v\n");
}

TEST(IniProfile, RefusesWhatALineCannotHold) {
    IniDocument doc = IniDocument::parse("[A]\nx=1\n");
    EXPECT_FALSE(doc.set("A", "x", "two\nlines"));
    EXPECT_FALSE(doc.set("A", "a=b", "1"));
    EXPECT_FALSE(doc.set("A]", "k", "1"));
    EXPECT_FALSE(doc.set("A", "", "1"));
    EXPECT_EQ(doc.serialize(), "[A]\nx=1\n");
}

TEST(IniProfile, Utf16FileWithBomIsReadAndWrittenAsUtf16) {
    TempFolder dir;
    const std::string path = dir.file("lang.lng");
    const std::u16string text = u"[Vistrel]\r\nIDS_1=大门\r\n";
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    writeBytes(path, bytes);
    EXPECT_EQ(platform::readProfileString(path, "VISTREL", "ids_1", ""), "\xE5\xA4\xA7\xE9\x97\xA8");

    ASSERT_TRUE(platform::writeProfileString(path, "Vistrel", "IDS_2", "x"));
    const std::string after = readBytes(path);
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(after.substr(0, bytes.size()), bytes) << "existing lines and CR LF line ends are kept";
    EXPECT_EQ(platform::readProfileString(path, "Vistrel", "IDS_2", ""), "x");
}

TEST(IniProfile, MissingFileGivesDefaultsAndTheFirstWriteCreatesIt) {
    TempFolder dir;
    const std::string path = dir.file("sys.ini");
    EXPECT_EQ(platform::readProfileString(path, "PATH", "RECORD", "none"), "none");
    EXPECT_EQ(platform::readProfileInt(path, "PATH", "N", 4), 4);
    ASSERT_TRUE(platform::writeProfileString(path, "PATH", "N", "9abc"));
    EXPECT_EQ(platform::readProfileInt(path, "PATH", "N", 4), 9);
    EXPECT_EQ(readBytes(path), "[PATH]\nN=9abc\n");
}

TEST(IniProfile, AFailedWriteLeavesTheOldFileWhole) {
    TempFolder dir;
    const std::string path = dir.file("sys.ini");
    const std::string original = "[PATH]\nRECORD=/old\n";
    writeBytes(path, original);
    {
        vs::test::FileSizeLimit limit(16);
        EXPECT_FALSE(platform::writeProfileString(path, "PATH", "RECORD", std::string(100, 'n')));
    }
    EXPECT_EQ(readBytes(path), original);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "no temporary file is left behind";
}

TEST(IniProfile, AnUnreadableFileIsNeverOverwritten) {
    TempFolder dir;
    const std::string path = dir.file("folder.ini");
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0); // exists but cannot be read as a file
    EXPECT_FALSE(platform::writeProfileString(path, "A", "k", "v"));
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

} // namespace
