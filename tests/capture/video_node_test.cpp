// The scan of video nodes through a fake device folder and an open function that fails as the real
// one fails for a user outside the video group or for a node another program holds.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

#include <fcntl.h>
#include <unistd.h>

#include "device_list.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// Each node's failure by file name; a node not named here opens (a plain file: no V4L2 device).
std::map<std::string, int>& refusals()
{
    static std::map<std::string, int> byName;
    return byName;
}

int openAsRefused(const char* path)
{
    auto found = refusals().find(fs::path(path).filename().string());
    if (found != refusals().end()) {
        errno = found->second;
        return -1;
    }
    return open(path, O_RDONLY | O_CLOEXEC);
}

TEST(VideoNodeScan, NamesNodesThatCannotBeOpenedWithTheReasonAndWhatToDo)
{
    const fs::path folder = fs::temp_directory_path() / ("kelvane-fake-dev-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const char* name : {"video0", "video1", "video2", "video10", "videoX", "vbi0"})
        std::ofstream(folder / name) << "";
    refusals() = {{"video0", EACCES}, {"video1", EBUSY}, {"video10", EACCES}, {"videoX", EACCES}, {"vbi0", EACCES}};

    const VideoNodeScan scan = scanVideoNodes(folder.string(), openAsRefused);

    EXPECT_TRUE(scan.cameras.empty());
    // In the order of their numbers; video2 opens but captures nothing, so it is no camera and no
    // problem; videoX and vbi0 are not video nodes at all.
    ASSERT_EQ(scan.unusable.size(), 3u);
    const std::string group = "Add your user to the video group (sudo usermod -aG video $USER)";
    EXPECT_EQ(scan.unusable[0].path, (folder / "video0").string());
    EXPECT_NE(scan.unusable[0].reason.find("video0: Permission denied"), std::string::npos) << scan.unusable[0].reason;
    EXPECT_NE(scan.unusable[0].reason.find(group), std::string::npos) << scan.unusable[0].reason;
    EXPECT_EQ(scan.unusable[1].path, (folder / "video1").string());
    EXPECT_NE(scan.unusable[1].reason.find("Device or resource busy. Another program is using the camera."),
              std::string::npos)
        << scan.unusable[1].reason;
    EXPECT_EQ(scan.unusable[1].reason.find("video group"), std::string::npos);
    EXPECT_EQ(scan.unusable[2].path, (folder / "video10").string());
    EXPECT_NE(scan.unusable[2].reason.find(group), std::string::npos);
    fs::remove_all(folder);
}

TEST(VideoNodeScan, AMissingFolderHasNoNodes)
{
    const VideoNodeScan scan = scanVideoNodes("/nonexistent/dev", openAsRefused);
    EXPECT_TRUE(scan.cameras.empty());
    EXPECT_TRUE(scan.unusable.empty());
}

}  // namespace
}  // namespace kelvane
