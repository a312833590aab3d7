#pragma once

// Throwaway working folders for the programs the window tests start, and the pictures in them.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "png_image.h"

namespace kelvane::testing {

// An empty folder named by the test and this process, with the build's reticle pictures in it when
// asked, so that tests running side by side never share one.
inline std::filesystem::path freshWorkingFolder(const std::string& prefix, const std::string& name,
                                                const std::filesystem::path& picturesFrom = {})
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / (prefix + "-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (!picturesFrom.empty())
        fs::copy(picturesFrom / "Pics", folder / "Pics");
    return folder;
}

// The decoded picture, or an empty one when the file is missing or no PNG.
inline RgbaImage decodePngFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    auto image = decodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return image ? *image : RgbaImage{};
}

}  // namespace kelvane::testing
