#include "platform/file_system.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(FileSystem, JoinsWithExactlyOneSlash) {
    EXPECT_EQ(platform::joinPath("/a", "b"), "/a/b");
    EXPECT_EQ(platform::joinPath("/a/", "/b"), "/a/b");
    EXPECT_EQ(platform::joinPath("", "b"), "b");
    EXPECT_EQ(platform::joinPath("/", "b"), "/b");
}

TEST(FileSystem, ProgramFolderIsTheFolderOfTheExecutable) {
    EXPECT_TRUE(platform::pathExists(platform::programFolder() + "/platform_tests"));
}

TEST(FileSystem, CreatesMissingParentsAndFailsOnAFileInTheWay) {
    vs::test::TempFolder dir;
    EXPECT_TRUE(platform::createFolders(dir.file("a/b/c")));
    EXPECT_TRUE(platform::isFolder(dir.file("a/b/c")));
    vs::test::writeBytes(dir.file("file"), "x");
    EXPECT_FALSE(platform::createFolders(dir.file("file/sub")));
}

TEST(FileSystem, AtomicReplaceSetsTheModeOfNewFilesAndKeepsOldOnes) {
    vs::test::TempFolder dir;
    const std::string path = dir.file("f");
    ASSERT_TRUE(platform::replaceFileAtomically(path, "one", 0600));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(platform::replaceFileAtomically(path, "two", 0600));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_TRUE(platform::replaceFileAtomically(path, "three", 0600, true));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(vs::test::readBytes(path), "three");
    EXPECT_FALSE(platform::replaceFileAtomically(dir.file("missing/f"), "x"));
}

} // namespace
