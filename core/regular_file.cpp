#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kelvane {

int keepIfRegularFile(int fd)
{
    if (fd < 0)
        return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int reason = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        close(fd);
        errno = reason;
        return -1;
    }
    // Regular files ignore O_NONBLOCK today; taking it off keeps reads and writes plainly blocking
    // should a file system ever honour it.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK))
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int openRegularFile(const char* path, int flags, mode_t mode)
{
    return keepIfRegularFile(::open(path, flags | O_NONBLOCK | O_CLOEXEC, mode));
}

}  // namespace kelvane
