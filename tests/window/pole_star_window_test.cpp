// Kelvane Main's pole-star target end to end: on the simulated sky with the real sidereal rate, a
// site and a mount whose pole lies on the clock's centre, the target ring the program draws sits on
// the simulated pole star that kelvane-probe --sky-truth reports; and with the target box unchecked
// again the picture is what it was without it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "desktop.h"
#include "png_image.h"
#include "program_driver.h"
#include "reticle.h"
#include "sky_match.h"
#include "working_folders.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Program;
using testing::RgbImage;

const fs::path bin = KELVANE_BIN_DIR;
constexpr int POLE_STAR_TARGET[] = {825, 80};
// The reticle picture's pole-star ring radius in its own pixels (Pics/polar-clock.svg).
constexpr double RING_RADIUS_ART_PIXELS = 150.0;
constexpr int RETICLE_NATURAL_SIZE = 401;

fs::path freshFolder(const std::string& name) { return testing::freshWorkingFolder("kelvane-polestar", name, bin); }

void putFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// kelvane-probe --sky-truth's name: value lines for that sky's frame 0.
std::map<std::string, std::string> skyTruth(const std::string& camera)
{
    const std::string command = "KELVANE_CAMERA='" + camera + "' " + (bin / "kelvane-probe").string() + " --sky-truth";
    std::map<std::string, std::string> values;
    FILE* pipe = popen(command.c_str(), "r");
    std::array<char, 256> line{};
    while (pipe && std::fgets(line.data(), line.size(), pipe)) {
        std::string text(line.data());
        const size_t colon = text.find(": ");
        if (colon != std::string::npos)
            values[text.substr(0, colon)] = text.substr(colon + 2, text.find_last_not_of('\n') - colon - 1);
    }
    if (pipe)
        pclose(pipe);
    return values;
}

// The target ring's pixels (its own green, which neither the red reticle nor the sky's stars have)
// near a point, and their centroid: the ring's centre.
struct FoundRing {
    long pixels = 0;
    double x = 0, y = 0;
};
FoundRing findTargetRing(const RgbImage& screen, double nearX, double nearY, int reach)
{
    FoundRing ring;
    double sumX = 0, sumY = 0;
    for (int y = std::max(0, int(nearY) - reach); y < std::min(screen.height, int(nearY) + reach); ++y)
        for (int x = std::max(0, int(nearX) - reach); x < std::min(screen.width, int(nearX) + reach); ++x) {
            const uint32_t rgb = screen.at(x, y);
            if ((rgb >> 8 & 0xFF) > 200 && (rgb >> 16) < 150 && (rgb & 0xFF) < 150) {
                ++ring.pixels;
                sumX += x + 0.5;  // pixel x covers x to x + 1 on the screen area
                sumY += y + 0.5;
            }
        }
    ring.x = ring.pixels ? sumX / ring.pixels : -1;
    ring.y = ring.pixels ? sumY / ring.pixels : -1;
    return ring;
}

long targetGreenPixels(const RgbImage& screen) { return findTargetRing(screen, 400, 300, 1000).pixels; }

class PoleStarWindowTest : public ::testing::Test, protected testing::ProgramDriver {
protected:
    void SetUp() override
    {
        if (!desktop.ok())
            GTEST_SKIP() << "no X display";
    }
    std::unique_ptr<Program> start(const fs::path& folder, const std::string& camera)
    {
        markStarted();
        return std::make_unique<Program>((bin / "kelvane-main").string(), std::vector<std::string>{},
                                         std::map<std::string, std::string>{{"KELVANE_CAMERA", camera},
                                                                            {"DISPLAY", desktop.name()}},
                                         folder.string());
    }
};

struct AlignedMount {
    const char* name;
    const char* site;  // LAT,LON
    int zenithDegrees;
    int mirror;
};

// North, south and through a diagonal: the fit is made as the design notes say, from the sky's keys
// alone (size from the ring constant and the scale, angle from the zenith, mirror from mirror=1).
TEST_F(PoleStarWindowTest, TargetSitsOnTheSimulatedPoleStar)
{
    const double scaleArcsecPerPixel = 30.0;  // the scale=30 below
    for (const AlignedMount mount : {AlignedMount{"north", "52.1,4.3", 20, 0}, AlignedMount{"south", "-33.87,151.21", -35, 0},
                                     AlignedMount{"mirrored", "52.1,4.3", 200, 1}}) {
        SCOPED_TRACE(mount.name);
        // The program reads this machine's clock: the sky is the sky of now.
        const std::string sky = "sky speed=1 time=" + utcNow() + " site=" + mount.site +
                                " zenith=" + std::to_string(mount.zenithDegrees) + " scale=30 mirror=" +
                                std::to_string(mount.mirror);
        const double ringRadiusPixels =
            std::stod(skyTruth(sky).at("pole_star_distance_arcmin")) * 60.0 / scaleArcsecPerPixel;
        const int size = int(std::lround(RETICLE_NATURAL_SIZE * ringRadiusPixels / RING_RADIUS_ART_PIXELS));
        // A perfectly aligned mount: the pole on the centre of the clock as Kelvane Main centres it.
        // The sky puts pixel centres at whole numbers, the screen area at halves.
        const double clockCentre = centreReticle(size, size).x + size / 2.0;
        const double clockMiddleY = centreReticle(size, size).y + size / 2.0;
        std::ostringstream camera;
        camera << sky << " pole=" << clockCentre - 0.5 << "," << clockMiddleY - 0.5;
        const std::map<std::string, std::string> truth = skyTruth(camera.str());
        ASSERT_TRUE(truth.count("pole_star_x")) << camera.str();
        const double starX = std::stod(truth.at("pole_star_x")) + 0.5;
        const double starY = std::stod(truth.at("pole_star_y")) + 0.5;

        const fs::path folder = freshFolder(mount.name);
        putFile(folder / "Default.cfg", std::to_string(size) + "\r\n" + std::to_string(size) + "\r\n" +
                                            std::to_string(mount.zenithDegrees) + "\r\n" + std::to_string(mount.mirror) + "\r\n");
        const std::string site = mount.site;
        putFile(folder / "Site.cfg", site.substr(0, site.find(',')) + "\n" + site.substr(site.find(',') + 1) + "\n");

        auto main = start(folder, camera.str());
        const auto window = desktop.findWindow("Kelvane Main", 10s);
        ASSERT_TRUE(window) << main->standardError();
        testing::grabOnceTheSkyShows(desktop, *window, 800, 600);
        click(*window, testing::calibrate::CLOCK_VISIBLE);
        click(*window, POLE_STAR_TARGET);
        // The ring shows on the star; a ring elsewhere, or none, is what the last picture shows.
        const auto ringOnStar = [&](const RgbImage& client) {
            const FoundRing ring = findTargetRing(client, starX, starY, 25);
            return ring.pixels > 20 && std::hypot(ring.x - starX, ring.y - starY) < 1.5;
        };
        const RgbImage shot = desktop.grabClientWhen(*window, 1020, 600, ringOnStar);
        testing::writePng(shot, "/tmp/kelvane-main-pole-star-" + std::string(mount.name) + ".png");

        const FoundRing ring = findTargetRing(shot, starX, starY, 25);
        EXPECT_GT(ring.pixels, 20);
        const double miss = std::hypot(ring.x - starX, ring.y - starY);
        EXPECT_LT(miss, 1.5) << "ring at (" << ring.x << ", " << ring.y << "), star at (" << starX << ", " << starY << ")";
        std::printf("[ %s ] target ring (%.2f, %.2f), simulated pole star (%.2f, %.2f): %.2f px apart\n", mount.name,
                    ring.x, ring.y, starX, starY, miss);
        closeAndExpectZero(*main, *window);
        fs::remove_all(folder);
    }
}

// Kelvane Main on the demonstration sky with a fitted reticle: checking the target box adds the
// ring; unchecking it gives back exactly the picture of sky and reticle, as before the pole star.
TEST_F(PoleStarWindowTest, UncheckedTargetLeavesThePictureAsItWas)
{
    const fs::path folder = freshFolder("unchecked");
    putFile(folder / "Default.cfg", "301\r\n301\r\n7\r\n0\r\n");
    putFile(folder / "Site.cfg", "52.1\n4.3\n");
    const std::string bytes = [&] {
        std::ifstream in(folder / RETICLE_FILE, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const std::optional<RgbaImage> picture = decodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(picture);
    const ReticlePosition centre = centreReticle(301, 301);
    const testing::ReticleOnSky reticle{&*picture, 301, 301, 7.0, centre.x, centre.y};

    auto main = start(folder, "sky");
    const auto window = desktop.findWindow("Kelvane Main", 10s);
    ASSERT_TRUE(window) << main->standardError();
    testing::grabOnceTheSkyShows(desktop, *window, 800, 600);
    click(*window, testing::calibrate::CLOCK_VISIBLE);
    // Matching a picture against every frame since the start is slow where it fails: each picture
    // is matched once, and the wait goes on only while the reticle has not shown.
    long differingBefore = -1;
    const RgbImage before = desktop.grabClientWhen(*window, 800, 600, [&](const RgbImage& client) {
        differingBefore = testing::bestSkyMatch(client, framesSinceStart(), reticle).differing;
        return differingBefore <= 200;
    });
    EXPECT_LE(differingBefore, 200);
    EXPECT_EQ(targetGreenPixels(before), 0);

    click(*window, POLE_STAR_TARGET);
    const RgbImage checked =
        desktop.grabClientWhen(*window, 800, 600, [](const RgbImage& client) { return targetGreenPixels(client) > 20; });
    testing::writePng(desktop.grabClient(*window, 1020, 600), "/tmp/kelvane-main-pole-star-demonstration.png");
    EXPECT_GT(targetGreenPixels(checked), 20);

    click(*window, POLE_STAR_TARGET);
    const RgbImage after =
        desktop.grabClientWhen(*window, 800, 600, [](const RgbImage& client) { return targetGreenPixels(client) == 0; });
    testing::writePng(desktop.grabClient(*window, 1020, 600), "/tmp/kelvane-main-pole-star-unchecked.png");
    EXPECT_EQ(targetGreenPixels(after), 0);
    EXPECT_EQ(testing::bestSkyMatch(after, framesSinceStart(), reticle).differing, differingBefore);
    closeAndExpectZero(*main, *window);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kelvane
