#pragma once

// A file system of a few kilobytes, mounted for one test, that can be filled up or made read-only:
// what a full disk or a read-only card does to a save, on this machine. Mounting needs root; a test
// that cannot mount says so and skips.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kelvane {

class SmallFileSystem {
public:
    SmallFileSystem()
    {
        std::string name = (std::filesystem::temp_directory_path() / "kelvane-small-fs-XXXXXX").string();
        if (!mkdtemp(name.data()))
            return;
        path_ = name;
        if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=4k") == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
        if (!path_.empty())
            std::filesystem::remove_all(path_);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    // Why it could not be mounted.
    const std::string& error() const { return error_; }
    std::string file(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }

    // Fills what is left with one file, until the system says it is full.
    bool fill()
    {
        const int fd = ::open(file("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const std::vector<char> block(512, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }
    bool makeReadOnly() { return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=4k") == 0; }

    // The names in it, to show that a failed save left nothing behind.
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            found.insert(entry.path().filename().string());
        return found;
    }

private:
    std::string path_;
    bool mounted_ = false;
    std::string error_;
};

}  // namespace kelvane
