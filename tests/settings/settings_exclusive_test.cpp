/*
 * Checks saving and reading settings while another process holds an flock on the file, and when
 * the file cannot be opened for writing. A forked child takes the lock, reports it through one
 * pipe and waits on a second until the parent closes its end, so the lock is known to be held
 * before the settings functions are called. Refusal to open for update is produced in two ways: by
 * an open function handed to readSettings, and by a file made read-only on disk.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "settings.h"
#include "settings_test_support.h"

namespace kelvane {
namespace {

constexpr std::string_view EXAMPLE_BYTES = "301\r\n301\r\n15\r\n0\r\n";
constexpr Settings EXAMPLE{301, 301, 15, 0};
constexpr Settings ZEROS{0, 0, 0, 0};

// A second program that opens the file the way ours do and keeps it open until released.
class OtherProgramHolding {
public:
    explicit OtherProgramHolding(const char* path)
    {
        // ready carries one byte from the child, saying whether it got the lock. release carries
        // no data: its end of file is the signal to let go.
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            return;
        child_ = fork();
        if (child_ == 0) {
            // The parent's ends must close here too, or the release never reads as the pipe's end.
            close(ready[0]);
            close(release[1]);
            holdUntilReleased(path, ready[1], release[0]);
        }
        // With this copy of the write end left open, a child that died before reporting would
        // block the read below forever instead of ending it with 0 bytes.
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char locked = 0;
        holding_ = child_ > 0 && read(ready[0], &locked, 1) == 1 && locked == 1;
        close(ready[0]);
    }

    ~OtherProgramHolding() { release(); }

    bool holding() const { return holding_; }

    void release()
    {
        // release_ is -1 once released, or if the pipes failed, which makes the destructor
        // harmless after an explicit release().
        if (release_ < 0)
            return;
        close(release_);
        release_ = -1;
        // The lock goes only when the child exits, so returning before that could let the caller's
        // next save or read still find the file held.
        waitpid(child_, nullptr, 0);
    }

private:
    [[noreturn]] static void holdUntilReleased(const char* path, int readyFd, int releaseFd)
    {
        const int fd = open(path, O_RDWR | O_CREAT, 0666);
        // LOCK_NB fails at once if someone else has the lock, which is how a lock left behind by a
        // save or read shows up as holding() == false.
        const char locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        char ignored;
        if (write(readyFd, &locked, 1) == 1)
            while (read(releaseFd, &ignored, 1) < 0 && errno == EINTR) {
            }
        // _exit keeps the forked copy from running the parent's exit handlers or flushing its
        // buffered output a second time; the kernel closes fd and so drops the lock.
        _exit(0);
    }

    pid_t child_ = -1;
    int release_ = -1;
    bool holding_ = false;
};

using SettingsExclusive = InFreshDirectory;

TEST_F(SettingsExclusive, WhileAnotherProgramHoldsTheFileASaveFailsAndAReadGivesZeros)
{
    ASSERT_TRUE(writeSettings(EXAMPLE));
    OtherProgramHolding other(SETTINGS_FILE);
    ASSERT_TRUE(other.holding()) << "the save kept the file locked after it returned";

    EXPECT_FALSE(writeSettings({1, 2, 3, 4}));
    EXPECT_EQ(fileBytes(), EXAMPLE_BYTES);
    EXPECT_EQ(readSettings(), ZEROS);

    other.release();
    EXPECT_EQ(readSettings(), EXAMPLE);
    EXPECT_TRUE(writeSettings({1, 2, 3, 4}));
    EXPECT_EQ(readSettings(), (Settings{1, 2, 3, 4}));
}

TEST_F(SettingsExclusive, AReadReleasesTheFileBeforeItReturns)
{
    putFile(EXAMPLE_BYTES);
    // putFile takes no flock, so a lock found by the child below could only be left over from this
    // read.
    ASSERT_EQ(readSettings(), EXAMPLE);
    OtherProgramHolding other(SETTINGS_FILE);
    EXPECT_TRUE(other.holding());
}

// As a read-only file or a read-only file system answers the update open.
int refuseUpdate(const char* path, int flags, unsigned mode)
{
    // O_RDONLY is 0 and cannot be tested as a bit, so the access mode is masked out and compared.
    if ((flags & O_ACCMODE) != O_RDONLY) {
        errno = EACCES;
        return -1;
    }
    return open(path, flags, static_cast<mode_t>(mode));
}

TEST_F(SettingsExclusive, ARecordThatCannotBeOpenedForUpdateIsReadAllTheSame)
{
    putFile(EXAMPLE_BYTES);
    EXPECT_EQ(readSettings(SETTINGS_FILE, refuseUpdate), EXAMPLE);
    EXPECT_EQ(fileBytes(), EXAMPLE_BYTES);
}

TEST_F(SettingsExclusive, TheReadOnlyOpenStillYieldsToAnotherHolder)
{
    putFile(EXAMPLE_BYTES);
    OtherProgramHolding other(SETTINGS_FILE);
    ASSERT_TRUE(other.holding());
    // Zeros, though the file holds the example, show that the read-only fallback also asks for the
    // lock.
    EXPECT_EQ(readSettings(SETTINGS_FILE, refuseUpdate), ZEROS);
}

TEST_F(SettingsExclusive, AMissingFileThatCannotBeCreatedReadsZeros)
{
    EXPECT_EQ(readSettings(SETTINGS_FILE, refuseUpdate), ZEROS);
}

bool openableForUpdate(const char* path)
{
    const int fd = open(path, O_RDWR);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

bool setImmutable(const char* path, bool immutable)
{
    const int fd = open(path, O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    // The present flags are read first so that only the immutable bit changes; if that fails,
    // nothing is set.
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
}

// The same file made read-only for real. Permission bits do not stop root, so the immutable
// attribute stands in where the bits are not enough and the file system and privileges allow it.
class SettingsReadOnlyFile : public InFreshDirectory {
protected:
    void TearDown() override
    {
        // An immutable file cannot be deleted, so the attribute must go before the base class
        // removes the directory.
        if (immutable_)
            setImmutable(SETTINGS_FILE, false);
        InFreshDirectory::TearDown();
    }

    bool makeReadOnly()
    {
        chmod(SETTINGS_FILE, 0444);
        if (!openableForUpdate(SETTINGS_FILE))
            return true;
        immutable_ = setImmutable(SETTINGS_FILE, true);
        return immutable_ && !openableForUpdate(SETTINGS_FILE);
    }

private:
    bool immutable_ = false;
};

TEST_F(SettingsReadOnlyFile, IsReadButNotChangedBySaving)
{
    putFile(EXAMPLE_BYTES);
    if (!makeReadOnly())
        GTEST_SKIP() << "no way to make a file read-only for this user here; "
                        "ARecordThatCannotBeOpenedForUpdateIsReadAllTheSame covers the reading path";

    EXPECT_EQ(readSettings(), EXAMPLE);
    EXPECT_FALSE(writeSettings({1, 2, 3, 4}));
    EXPECT_EQ(fileBytes(), EXAMPLE_BYTES);
}

}  // namespace
}  // namespace kelvane
