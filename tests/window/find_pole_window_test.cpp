// Kelvane Main's Find Pole on the simulated sky, with no option telling it how fast that sky turns:
// the frames carry the sky's own time. Judged by where the program draws its pole marker against
// the sky's own pole (kelvane-probe --sky-truth), not by anything the finder says of itself.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>

#include "desktop.h"
#include "program_driver.h"
#include "working_folders.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Program;
using testing::RgbImage;

const fs::path bin = KELVANE_BIN_DIR;
constexpr int FIND_POLE[] = {860, 241};
// The demonstration sky turns a degree a second; a busy machine analyses fewer of its frames.
constexpr auto POLE_LIMIT = 120s;

// kelvane-probe --sky-truth's value of name for that sky's frame 0.
double skyTruth(const std::string& camera, const std::string& name)
{
    const std::string command = "KELVANE_CAMERA='" + camera + "' " + (bin / "kelvane-probe").string() + " --sky-truth";
    double value = -1;
    FILE* pipe = popen(command.c_str(), "r");
    std::array<char, 256> line{};
    const std::string prefix = name + ": ";
    while (pipe && std::fgets(line.data(), line.size(), pipe))
        if (std::string(line.data()).rfind(prefix, 0) == 0)
            value = std::atof(line.data() + prefix.size());
    if (pipe)
        pclose(pipe);
    return value;
}

bool poleCyan(uint32_t rgb) { return (rgb >> 16) < 140 && (rgb >> 8 & 0xFF) > 180 && (rgb & 0xFF) > 220; }

// The pole marker is an upright cross (with a small ring and a line to the clock's centre): the
// column and the row near the sky's pole with the most marker pixels are its arms.
struct Marker {
    int pixels = 0;
    int column = -1;
    int row = -1;
};
Marker findMarker(const RgbImage& picture, int nearX, int nearY, int reach)
{
    Marker marker;
    int bestColumn = 0, bestRow = 0;
    for (int x = nearX - reach; x <= nearX + reach; ++x) {
        int inColumn = 0;
        for (int y = nearY - reach; y <= nearY + reach; ++y)
            inColumn += poleCyan(picture.at(x, y));
        marker.pixels += inColumn;
        if (inColumn > bestColumn)
            bestColumn = inColumn, marker.column = x;
    }
    for (int y = nearY - reach; y <= nearY + reach; ++y) {
        int inRow = 0;
        for (int x = nearX - reach; x <= nearX + reach; ++x)
            inRow += poleCyan(picture.at(x, y));
        if (inRow > bestRow)
            bestRow = inRow, marker.row = y;
    }
    return marker;
}

// Below the finder's two status lines: the lines of the offset to the clock's centre, which the
// panel writes only once the pole is found (while measuring it shows the two lines alone).
constexpr int OFFSET_LINES[] = {812, 294, 196, 24};

long inkIn(const RgbImage& client, const int (&area)[4])
{
    long ink = 0;
    for (int y = area[1]; y < area[1] + area[3]; ++y)
        for (int x = area[0]; x < area[0] + area[2]; ++x)
            ink += (client.at(x, y) & 0xFF) < 0x80;
    return ink;
}

class FindPoleWindowTest : public ::testing::Test, protected testing::ProgramDriver {
protected:
    void SetUp() override
    {
        if (!desktop.ok())
            GTEST_SKIP() << "no X display";
    }
};

TEST_F(FindPoleWindowTest, OnTheDemonstrationSkyThePoleIsMarkedWhereTheSkyTurns)
{
    const std::string camera = "sky";
    const double poleX = skyTruth(camera, "pole_x");
    const double poleY = skyTruth(camera, "pole_y");
    ASSERT_GT(poleX, 20);
    ASSERT_GT(poleY, 20);
    const fs::path folder = testing::freshWorkingFolder("kelvane-find-pole", "demonstration", bin);
    markStarted();
    Program main((bin / "kelvane-main").string(), {},
                 {{"KELVANE_CAMERA", camera}, {"DISPLAY", desktop.name()}}, folder.string());
    const auto window = desktop.findWindow("Kelvane Main", 10s);
    ASSERT_TRUE(window) << main.standardError();
    // Before Find Pole: the panel painted, no offset lines and no marker.
    const RgbImage before = desktop.grabClientWhen(
        *window, 1020, 600, [](const RgbImage& client) { return inkIn(client, OFFSET_LINES) == 0; });
    ASSERT_EQ(inkIn(before, OFFSET_LINES), 0);
    EXPECT_EQ(findMarker(before, int(poleX), int(poleY), 15).pixels, 0);

    click(*window, FIND_POLE);
    // The arms are two pixels wide: the brightest column and row lie on the pole to a pixel.
    Marker marker;
    long offsetInk = 0;
    desktop.grabClientWhen(
        *window, 1020, 600,
        [&](const RgbImage& client) {
            marker = findMarker(client, int(poleX), int(poleY), 15);
            offsetInk = inkIn(client, OFFSET_LINES);
            return offsetInk > 0 && marker.pixels > 30 && std::abs(marker.column + 0.5 - poleX) <= 1.5 &&
                   std::abs(marker.row + 0.5 - poleY) <= 1.5;
        },
        POLE_LIMIT);
    testing::writePng(desktop.grabClient(*window, 1020, 600), "/tmp/kelvane-main-find-pole.png");
    EXPECT_GT(offsetInk, 0) << "the panel never said the pole was found";
    EXPECT_GT(marker.pixels, 30) << main.standardError();
    EXPECT_NEAR(marker.column + 0.5, poleX, 1.5);
    EXPECT_NEAR(marker.row + 0.5, poleY, 1.5);
    closeAndExpectZero(main, *window);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kelvane
