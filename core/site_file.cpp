#include "site_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

namespace kelvane {

namespace {

// Two numbers and a few spaces; anything longer is no site file.
constexpr size_t MAX_SITE_FILE_BYTES = 1024;
constexpr unsigned NEW_FILE_MODE = 0666;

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
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

}  // namespace

std::optional<astro::Site> readSiteFile(const char* path)
{
    // O_NONBLOCK: a FIFO put in the file's place must not hold the program at the open.
    const FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > static_cast<off_t>(MAX_SITE_FILE_BYTES))
        return std::nullopt;
    std::array<char, MAX_SITE_FILE_BYTES + 1> bytes{};
    size_t size = 0;
    for (;;) {
        const ssize_t got = ::read(file.get(), bytes.data() + size, bytes.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        size += static_cast<size_t>(got);
        if (size > MAX_SITE_FILE_BYTES)  // grew since fstat
            return std::nullopt;
    }
    return astro::parseSiteFile(std::string_view(bytes.data(), size));
}

bool writeSiteFile(const astro::Site& site, const char* path)
{
    const std::string temporaryPath = std::string(path) + ".new";
    FileDescriptor file(::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, NEW_FILE_MODE));
    if (file.get() < 0)
        return false;
    const bool written = writeAll(file.get(), astro::formatSiteFile(site)) && ::fsync(file.get()) == 0;
    if (!file.close() || !written || ::rename(temporaryPath.c_str(), path) != 0) {
        ::unlink(temporaryPath.c_str());
        return false;
    }
    return true;
}

}  // namespace kelvane
