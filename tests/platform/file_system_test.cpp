/*
 * Tests the platform file helpers against what a real folder can hold: path joining, folder
 * creation, atomic replace and create with their modes, removal of stale temporaries, bounded
 * whole-file reads and log appends. Each test works in its own TempFolder. One test swaps the
 * folder sync for a failing function and then resets it with nullptr, so the real sync is back in
 * place afterwards.
 */
#include "platform/file_system.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

TEST(FileSystem, JoinsWithExactlyOneSlash) {
    EXPECT_EQ(platform::joinPath("/a", "b"), "/a/b");
    // Slashes on both sides of the join collapse into one, and an empty first part adds no slash.
    EXPECT_EQ(platform::joinPath("/a/", "/b"), "/a/b");
    EXPECT_EQ(platform::joinPath("", "b"), "b");
    EXPECT_EQ(platform::joinPath("/", "b"), "/b");
}

TEST(FileSystem, ProgramFolderIsTheFolderOfTheExecutable) {
    // Relies on the test executable being named platform_tests.
    EXPECT_TRUE(platform::pathExists(platform::programFolder() + "/platform_tests"));
}

TEST(FileSystem, CreatesMissingParentsAndFailsOnAFileInTheWay) {
    vs::test::TempFolder dir;
    EXPECT_TRUE(platform::createFolders(dir.file("a/b/c")));
    EXPECT_TRUE(platform::isFolder(dir.file("a/b/c")));
    vs::test::writeBytes(dir.file("file"), "x");
    // A regular file on the path makes creation fail instead of being replaced.
    EXPECT_FALSE(platform::createFolders(dir.file("file/sub")));
}

TEST(FileSystem, AtomicReplaceSetsTheModeOfNewFilesAndKeepsOldOnes) {
    vs::test::TempFolder dir;
    const std::string path = dir.file("f");
    ASSERT_TRUE(platform::replaceFileAtomically(path, "one", 0600));
    EXPECT_EQ(vs::test::permissionsOf(path), 0600);
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(platform::replaceFileAtomically(path, "two", 0600));
    // An existing file keeps its own mode, 0640, across a replace; the 0600 passed applies only to
    // new files.
    EXPECT_EQ(vs::test::permissionsOf(path), 0640);
    // The trailing true forces the given mode onto the existing file as well.
    ASSERT_TRUE(platform::replaceFileAtomically(path, "three", 0600, true));
    EXPECT_EQ(vs::test::permissionsOf(path), 0600);
    EXPECT_EQ(vs::test::readBytes(path), "three");
    // A replace does not create a missing parent folder.
    EXPECT_FALSE(platform::replaceFileAtomically(dir.file("missing/f"), "x"));
}

TEST(FileSystem, AtomicCreateTakesOnlyANameThatIsFree) {
    vs::test::TempFolder dir;
    const std::string path = dir.file("f");
    ASSERT_TRUE(platform::createFileAtomically(path, "one", 0600));
    EXPECT_EQ(vs::test::permissionsOf(path), 0600);
    EXPECT_FALSE(platform::createFileAtomically(path, "two", 0600));
    EXPECT_EQ(vs::test::readBytes(path), "one");
    const std::string link = dir.file("link");
    ASSERT_EQ(symlink(dir.file("away").c_str(), link.c_str()), 0);
    EXPECT_FALSE(platform::createFileAtomically(link, "x")) << "a link, even a broken one, is a file there";
    EXPECT_FALSE(platform::pathExists(dir.file("away")));
    // A negative age makes every temporary stale, so a count of zero shows that the failed create
    // left no temporary behind.
    EXPECT_EQ(platform::removeStaleTemporaries(path, std::chrono::seconds(-1)), 0) << "no temporary left";
}

// A save that the disk did not make durable is a failed save; temporaries left by a process that
// died mid-save (they hold the list's passwords) are removed at the next start, and nothing else.
TEST(FileSystem, AtomicReplaceReportsAnUnsyncedFolderAndItsLeftoversGo) {
    vs::test::TempFolder dir;
    const std::string path = dir.file("list.dat");
    // Every folder sync fails with EIO, so the replace must report failure.
    platform::setFolderSyncForTests([](int) {
        errno = EIO;
        return -1;
    });
    EXPECT_FALSE(platform::replaceFileAtomically(path, "secret", 0600));
    platform::setFolderSyncForTests(nullptr);
    EXPECT_TRUE(platform::replaceFileAtomically(path, "secret", 0600));

    const auto make = [&](const std::string& name, std::time_t age) {
        vs::test::writeBytes(dir.file(name), "secret");
        // Both the access time and the modification time are set age seconds in the past.
        const struct timeval times[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
        utimes(dir.file(name).c_str(), times);
    };
    make("list.dat.tmp-Ab3xYz", 3600); // left by a crash
    make("list.dat.tmp-Qw9rT1", 0);    // another program saving right now
    make("list.dat.backup", 3600);     // not ours
    make("sys.ini.tmp-Ab3xYz", 3600);  // another file's
    // Only a temporary of list.dat with the .tmp- suffix and older than the default age is
    // removed; a fresh one may belong to a save in progress.
    EXPECT_EQ(platform::removeStaleTemporaries(path), 1);
    EXPECT_FALSE(platform::pathExists(dir.file("list.dat.tmp-Ab3xYz")));
    for (const char* kept : {"list.dat.tmp-Qw9rT1", "list.dat.backup", "sys.ini.tmp-Ab3xYz", "list.dat"}) {
        EXPECT_TRUE(platform::pathExists(dir.file(kept))) << kept;
    }
}

// What a program folder may hold in a file's place: a pipe, a device, a file of any size. A read
// takes only a regular file within its bound, and never waits.
TEST(FileSystem, WholeFileReadsTakeOnlyBoundedRegularFiles) {
    vs::test::TempFolder dir;
    vs::test::writeBytes(dir.file("small"), "12345");
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    EXPECT_EQ(platform::readWholeFile(dir.file("small")), "12345");
    // A bound of 4 bytes refuses the 5-byte file instead of cutting it.
    EXPECT_FALSE(platform::readWholeFile(dir.file("small"), 4));
    EXPECT_FALSE(platform::readWholeFile(dir.file("pipe")));
    // /dev/zero is a device with no end, and it is refused.
    EXPECT_FALSE(platform::readWholeFile("/dev/zero"));
    EXPECT_FALSE(platform::readWholeFile(dir.file("missing")));
}

TEST(FileSystem, LogLinesGoOnlyToRegularFilesWithoutWaiting) {
    vs::test::TempFolder dir;
    EXPECT_TRUE(platform::appendToLog(dir.file("log"), "one\n"));
    EXPECT_TRUE(platform::appendToLog(dir.file("log"), "two\n"));
    EXPECT_EQ(platform::readWholeFile(dir.file("log")), "one\ntwo\n");
    vs::test::writeBytes(dir.file("target"), "kept");
    ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    ASSERT_TRUE(platform::createFolders(dir.file("folder")));
    for (const char* name : {"link", "pipe", "folder"}) {
        EXPECT_FALSE(platform::appendToLog(dir.file(name), "line\n")) << name;
    }
    // With a reader open, a write to the pipe could go through, so a refusal here must come from
    // the file's type.
    const int reader = open(dir.file("pipe").c_str(), O_RDONLY | O_NONBLOCK); // a pipe someone reads
    EXPECT_FALSE(platform::appendToLog(dir.file("pipe"), "line\n"));
    char byte = 0;
    // A read of 0 bytes means the pipe holds nothing, so no line reached it.
    EXPECT_EQ(read(reader, &byte, 1), 0) << "nothing written into the pipe";
    close(reader);
    EXPECT_EQ(platform::readWholeFile(dir.file("target")), "kept") << "no link followed";
}

} // namespace
