/*
 * Reads a small file whole within a byte limit, and replaces one by way of a temporary file beside
 * it. Both hold their file in a FileDescriptor, which closes it on every way out, and both turn
 * errno into text for the user. A reading tells a missing file from a refused one. A replacement
 * touches the old file only at the final rename, once the new bytes are written, synced and
 * closed.
 */
#include "small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

namespace {

constexpr unsigned NEW_FILE_MODE = 0666;

// Owns one descriptor and closes it once; a negative one, from a failed open, is left alone. Not
// copyable, since two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, for a caller that must know whether the close succeeded.
    bool close()
    {
        const int fd = fd_;
        // Forgotten before the close, so that the destructor cannot close a number the system may
        // have given out again.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // write may take only part of the bytes; the next pass offers the rest.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

}  // namespace

SmallFileReading readSmallFile(const char* path, size_t maxBytes, const char* tooLargeWhat)
{
    const auto refused = [](std::string problem) { return SmallFileReading{true, {}, std::move(problem)}; };
    // O_NONBLOCK: a FIFO put in the file's place must not hold the program at the open.
    const FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return errno == ENOENT ? SmallFileReading{} : refused(std::string("it cannot be read: ") + std::strerror(errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return refused(std::string("it cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return refused("it is not a plain file");
    const std::string tooLarge =
        std::string("it is larger than ") + tooLargeWhat + " can be (" + std::to_string(maxBytes) + " bytes)";
    if (status.st_size > static_cast<off_t>(maxBytes))
        return refused(tooLarge);
    // One byte more than allowed tells a file at the limit from a larger one: with maxBytes 100, a
    // 100-byte file ends at the next read, while one that yields byte 101 is refused.
    std::vector<char> bytes(maxBytes + 1);
    size_t size = 0;
    for (;;) {
        const ssize_t got = ::read(file.get(), bytes.data() + size, bytes.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refused(std::string("it cannot be read: ") + std::strerror(errno));
        if (got == 0)
            break;
        size += static_cast<size_t>(got);
        if (size > maxBytes)  // grew since fstat
            return refused(tooLarge);
    }
    return {true, std::string(bytes.data(), size), {}};
}

bool replaceFile(const char* path, const std::string& bytes, std::string* failureReason)
{
    const auto fail = [&](int error) {
        if (failureReason)
            *failureReason = error != 0 ? std::strerror(error) : "the file was written only in part";
        return false;
    };
    const std::string temporaryPath = std::string(path) + ".new";
    FileDescriptor file(::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, NEW_FILE_MODE));
    if (file.get() < 0)
        return fail(errno);
    // Cleared so that a write that takes nothing and sets no error is told as a partial write.
    errno = 0;
    const bool written = writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
    // Kept now, because close and unlink may overwrite errno.
    int error = errno;
    const bool closed = file.close();
    if (closed && written && ::rename(temporaryPath.c_str(), path) == 0)
        return true;
    if (written && error == 0)
        error = errno;
    ::unlink(temporaryPath.c_str());
    return fail(error);
}

}  // namespace kelvane
