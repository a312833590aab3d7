#pragma once

// A fresh working folder with reticle pictures of chosen sizes, entered for the length of a test.

#include <unistd.h>

#include <filesystem>
#include <string>

#include "png_writer.h"
#include "reticle.h"

namespace kelvane::testing {

class WorkingFolder {
public:
    WorkingFolder()
        : previous_(std::filesystem::current_path()),
          folder_(std::filesystem::temp_directory_path() / ("kelvane-apps-" + std::to_string(getpid())))
    {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "Pics");
        std::filesystem::current_path(folder_);
    }
    ~WorkingFolder()
    {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }

    // An opaque picture of that size as the normal or the mirror image.
    void picture(const char* file, int width, int height)
    {
        RgbaImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4, 200)};
        writeFile(file, encodeRgba(image));
    }
    void pictures(int width, int height, int mirrorWidth, int mirrorHeight)
    {
        picture(RETICLE_FILE, width, height);
        picture(RETICLE_MIRROR_FILE, mirrorWidth, mirrorHeight);
    }

    const std::filesystem::path& path() const { return folder_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path folder_;
};

}  // namespace kelvane::testing
