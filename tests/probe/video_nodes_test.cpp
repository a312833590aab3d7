// The probe's own look at the video nodes, through a fake device folder and an open function that
// fails as the real one fails for a user outside the video group or for a node another program holds.
#include "video_nodes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each node's failure by file name; a node not named here opens.
const std::map<std::string, int> REFUSALS = {{"video0", EACCES}, {"video2", EBUSY}, {"video10", ENOENT}};

int openAsRefused(const char* path)
{
    auto found = REFUSALS.find(fs::path(path).filename().string());
    if (found != REFUSALS.end()) {
        errno = found->second;
        return -1;
    }
    return open(path, O_RDONLY | O_CLOEXEC);
}

TEST(ProbeVideoNodes, NamesEachNodeThatCannotBeOpenedInNumberOrderWithWhatToDo)
{
    const fs::path folder = fs::temp_directory_path() / ("kelvane-probe-dev-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const char* name : {"video10", "video2", "video1", "video0", "videoX", "video", "media0"})
        std::ofstream(folder / name) << "";

    const std::vector<std::string> reasons = unopenableVideoNodes(folder.string(), openAsRefused);
    fs::remove_all(folder);

    ASSERT_EQ(reasons.size(), 3u);
    EXPECT_EQ(reasons[0].rfind((folder / "video0").string() + ": ", 0), 0u) << reasons[0];
    EXPECT_NE(reasons[0].find("video group"), std::string::npos) << reasons[0];
    EXPECT_EQ(reasons[1].rfind((folder / "video2").string() + ": ", 0), 0u) << reasons[1];
    EXPECT_NE(reasons[1].find("Another program"), std::string::npos) << reasons[1];
    EXPECT_EQ(reasons[2].rfind((folder / "video10").string() + ": ", 0), 0u) << "video10 after video2";
    const std::string missing = whyVideoNodeCannotBeOpened("/no/such/video7", openAsRefused);
    EXPECT_EQ(missing.rfind("/no/such/video7: ", 0), 0u) << missing;
    EXPECT_EQ(missing.find("video group"), std::string::npos) << "a node that is not there is not a matter of the group";
}

}  // namespace
