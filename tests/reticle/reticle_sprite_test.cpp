/*
 * Drives ReticleSprite from the outside, with real PNG files as input and a recording renderer as
 * output. The fixture gives each test its own working folder; a test writes image files there,
 * loads one by its mirror choice, adjusts angle and size, and draws. What reached the renderer is
 * then compared with the source pixels or with a quad from reticleQuad. The last two tests check
 * centreReticle and reticleQuad directly, without files or a sprite.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "png_writer.h"
#include "reticle.h"

namespace kelvane {

// Found by argument-dependent lookup from inside gtest and std::optional.
inline bool operator==(const Quad& a, const Quad& b)
{
    // Exact comparison suits quads that come from the same calculation with the same arguments. A
    // tolerance would hide a sprite that passes slightly different values.
    for (int i = 0; i < 4; ++i) {
        if (a.x[i] != b.x[i] || a.y[i] != b.y[i]) {
            return false;
        }
    }
    return true;
}

inline void PrintTo(const Quad& quad, std::ostream* out)
{
    for (int i = 0; i < 4; ++i) {
        *out << "(" << quad.x[i] << ", " << quad.y[i] << ")" << (i < 3 ? " " : "");
    }
}

namespace {

namespace fs = std::filesystem;

// Stands in for the graphics device. Tests set the area size and failUploads, then read the two
// lists, whose last entry is the newest call.
class RecordingRenderer : public ReticleRenderer {
public:
    struct Upload {
        std::vector<uint8_t> rgba;
        int width;
        int height;
    };

    bool uploadReticleTexture(const uint8_t* rgba, int width, int height) override
    {
        // The bytes are copied, so a later comparison does not depend on the caller's buffer. A
        // refused upload is recorded as well.
        uploads.push_back({std::vector<uint8_t>(rgba, rgba + size_t(width) * height * 4), width, height});
        return !failUploads;
    }
    void drawReticleQuad(const Quad& corners) override { quads.push_back(corners); }
    int screenAreaWidth() const override { return areaWidth; }
    int screenAreaHeight() const override { return areaHeight; }

    // One more than 800 x 600 in each direction, so column 800 and row 600 are still visible to
    // the tests at the edges.
    int areaWidth = 801;
    int areaHeight = 601;
    bool failUploads = false;
    std::vector<Upload> uploads;
    std::vector<Quad> quads;
};

RgbaImage opaqueImage(int32_t width, int32_t height, uint8_t shade)
{
    RgbaImage image{width, height, {}};
    for (int32_t i = 0; i < width * height; ++i) {
        // Green counts the pixels modulo 256, so swapped or shifted pixels show up in a
        // comparison; shade tells one image from another.
        image.pixels.insert(image.pixels.end(), {shade, uint8_t(i), 0x30, 0xff});
    }
    return image;
}

// Each test runs in a fresh working folder with an empty Pics/ in it.
class ReticleSpriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kept before the folder changes, because TearDown has to return there.
        previous_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "kelvane-reticle-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable string, and the
        // folder's real name is read from it afterwards. A failed assertion here keeps the test
        // body from running.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fs::create_directory(folder_ / "Pics");
        fs::current_path(folder_);
    }
    void TearDown() override
    {
        // Leave the folder before deleting it, so the process never stands in a removed directory.
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }

    static void writeNormal(const RgbaImage& image) { testing::writeFile(RETICLE_FILE, testing::encodeRgba(image)); }
    static void writeMirror(const RgbaImage& image)
    {
        testing::writeFile(RETICLE_MIRROR_FILE, testing::encodeRgba(image));
    }

    // The quad the sprite sent for one draw at (x, y); none when it drew nothing.
    std::optional<Quad> drawnAt(int32_t x, int32_t y)
    {
        // The count is compared because the list keeps quads from earlier draws; back() alone
        // could return an old one.
        const size_t before = renderer.quads.size();
        sprite.drawReticle(x, y);
        if (renderer.quads.size() == before) {
            return std::nullopt;
        }
        EXPECT_EQ(renderer.quads.size(), before + 1);
        return renderer.quads.back();
    }

    // Must be declared ahead of `sprite`, which takes it in its initialiser: members are built in
    // order of declaration.
    RecordingRenderer renderer;
    ReticleSprite sprite{renderer};

private:
    fs::path previous_;
    fs::path folder_;
};

TEST_F(ReticleSpriteTest, MirrorChoiceSelectsTheFileAndTheUploadIsItsPixels)
{
    const RgbaImage normal = opaqueImage(3, 2, 0x10);
    const RgbaImage mirror = opaqueImage(5, 4, 0x20);
    writeNormal(normal);
    writeMirror(mirror);

    // Anything other than 0 selects the mirror file, negative values included. The final 0 checks
    // that the choice can be switched back.
    for (const auto& [choice, expected] :
         {std::pair{0, &normal}, {1, &mirror}, {-1, &mirror}, {INT32_MIN, &mirror}, {0, &normal}}) {
        ASSERT_TRUE(sprite.loadReticle(choice)) << choice;
        EXPECT_EQ(sprite.getReticleNaturalSize(), (ReticleSize{expected->width, expected->height}));
        EXPECT_EQ(renderer.uploads.back().width, expected->width);
        EXPECT_EQ(renderer.uploads.back().height, expected->height);
        EXPECT_EQ(renderer.uploads.back().rgba, expected->pixels) << choice;
    }
}

// At night the picture shows each pixel's brightness in red; the reticle's lines go up to the
// brightness of their strongest channel, with alpha untouched, and come back exactly by day. A
// mirror loaded at night comes night-legible too, and the fit (angle, size) is kept across.
TEST_F(ReticleSpriteTest, NightLegibleLiftsEachPixelToItsStrongestChannelAndDayGivesTheImageBack)
{
    // The first pixel's strongest channel is 0xC8 and the second's is 0x40, so at night their
    // three colours become those values. The half-transparent alpha 0x80 shows whether alpha is
    // left alone.
    RgbaImage normal{2, 1, {0xC8, 0x00, 0x00, 0x80, /**/ 0x10, 0x40, 0x20, 0xFF}};
    const RgbaImage mirror = opaqueImage(2, 1, 0x90);
    writeNormal(normal);
    writeMirror(mirror);
    ASSERT_TRUE(sprite.loadReticle(0));
    sprite.setReticleSize(20, 10);
    sprite.setReticleAngle(30);
    const Quad dayQuad = *drawnAt(5, 5);

    sprite.setNightLegible(true);
    EXPECT_EQ(renderer.uploads.back().rgba, (std::vector<uint8_t>{0xC8, 0xC8, 0xC8, 0x80, 0x40, 0x40, 0x40, 0xFF}));
    // Switching to night replaces the texture but must keep the size and angle set above.
    EXPECT_EQ(*drawnAt(5, 5), dayQuad);
    const size_t uploads = renderer.uploads.size();
    sprite.setNightLegible(true);  // once a pass: no upload while nothing changes
    EXPECT_EQ(renderer.uploads.size(), uploads);

    ASSERT_TRUE(sprite.loadReticle(1));
    EXPECT_EQ(renderer.uploads.back().rgba, (std::vector<uint8_t>{0x90, 0x90, 0x90, 0xFF, 0x90, 0x90, 0x90, 0xFF}));
    // Loaded while night is still on, so the switch back to day has to recover colours from an
    // image that was first uploaded in its night form.
    ASSERT_TRUE(sprite.loadReticle(0));
    sprite.setNightLegible(false);
    EXPECT_EQ(renderer.uploads.back().rgba, normal.pixels);
}

TEST_F(ReticleSpriteTest, WithoutAnImageNothingIsHeldOrDrawn)
{
    EXPECT_FALSE(sprite.loadReticle(0));
    EXPECT_FALSE(sprite.held());
    // The setters must be harmless with no image present and must not make anything drawable.
    sprite.setReticleSize(40, 40);
    sprite.setReticleAngle(30);
    EXPECT_EQ(sprite.getReticleNaturalSize(), (ReticleSize{0, 0}));
    EXPECT_FALSE(drawnAt(10, 10));
    EXPECT_TRUE(renderer.uploads.empty());
}

TEST_F(ReticleSpriteTest, LoadShowsNaturalSizeUnturnedAndDrawsWithoutUploading)
{
    writeNormal(opaqueImage(7, 3, 0x10));
    ASSERT_TRUE(sprite.loadReticle(0));
    EXPECT_EQ(drawnAt(100, 50), reticleQuad(100, 50, 7, 3, 0));
    EXPECT_EQ(drawnAt(-3, 2), reticleQuad(-3, 2, 7, 3, 0));
    // Two draws at different places still leave the single upload made by the load.
    EXPECT_EQ(renderer.uploads.size(), 1u);
}

TEST_F(ReticleSpriteTest, AngleIsReplacedAndSizeMinusOneMeansNatural)
{
    writeNormal(opaqueImage(7, 3, 0x10));
    ASSERT_TRUE(sprite.loadReticle(0));
    sprite.setReticleAngle(30);
    // The new angle replaces the old one; adding them would give -15.5.
    sprite.setReticleAngle(-45.5);
    sprite.setReticleSize(-1, 50);
    EXPECT_EQ(drawnAt(10, 20), reticleQuad(10, 20, 7, 50, -45.5));
    // Each direction is resolved separately: (-1, 50) shows 7 x 50 and (60, -1) shows 60 x 3. The
    // height goes back to the natural 3 instead of staying at 50.
    sprite.setReticleSize(60, -1);
    EXPECT_EQ(drawnAt(10, 20), reticleQuad(10, 20, 60, 3, -45.5));
    EXPECT_EQ(sprite.getReticleNaturalSize(), (ReticleSize{7, 3}));
}

TEST_F(ReticleSpriteTest, EveryLoadResetsAngleAndSize)
{
    writeNormal(opaqueImage(7, 3, 0x10));
    writeMirror(opaqueImage(9, 5, 0x20));
    ASSERT_TRUE(sprite.loadReticle(0));
    // Loading 0 again comes first, so the reset is checked for the same image as well as for a
    // change of image.
    for (int32_t choice : {0, 1}) {
        sprite.setReticleAngle(30);
        sprite.setReticleSize(-1, 50);
        ASSERT_TRUE(sprite.loadReticle(choice));
        const ReticleSize natural = sprite.getReticleNaturalSize();
        EXPECT_EQ(drawnAt(4, 4), reticleQuad(4, 4, natural.width, natural.height, 0)) << choice;
    }
}

TEST_F(ReticleSpriteTest, EmptyOrWhollyOutsideRectangleIsNotDrawn)
{
    writeNormal(opaqueImage(7, 3, 0x10));
    ASSERT_TRUE(sprite.loadReticle(0));
    sprite.setReticleSize(10, 1000);
    sprite.setReticleAngle(90);
    // Turned, each of these rectangles would reach into the 801 x 601 screen area; unturned it
    // lies beside it.
    struct Case {
        int32_t x, y;
        bool drawn;
    };
    // The rectangle is 10 x 1000, so x = -10 and y = -1000 end just before the screen, and one
    // step further in shares a single column or row. The extreme positions would overflow if
    // position and size were added in 32 bits.
    const Case cases[] = {
        {-10, 0, false}, {-9, 0, true},   {801, 0, false}, {800, 0, true},
        {0, -1000, false}, {0, -999, true}, {0, 601, false}, {0, 600, true},
        {INT32_MIN, INT32_MIN, false}, {INT32_MAX, 0, false}, {0, INT32_MAX, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drawnAt(c.x, c.y).has_value(), c.drawn) << c.x << ", " << c.y;
    }
    // -5 is used instead of -1, because -1 means natural size and would be drawn. The image stays
    // held, so a later valid size can show it again.
    for (const auto& [width, height] : {std::pair{0, 10}, {10, 0}, {-5, 10}, {10, -5}}) {
        sprite.setReticleSize(width, height);
        EXPECT_FALSE(drawnAt(100, 100)) << width << " x " << height;
        EXPECT_TRUE(sprite.held());
    }
}

TEST_F(ReticleSpriteTest, NothingIsDrawnBeforeTheScreenAreaIsOpen)
{
    writeNormal(opaqueImage(7, 3, 0x10));
    ASSERT_TRUE(sprite.loadReticle(0));
    renderer.areaWidth = 0;
    renderer.areaHeight = 0;
    EXPECT_FALSE(drawnAt(0, 0));
    // At (-3, -1) the 7 x 3 rectangle surrounds the origin, yet an area of 0 x 0 has no pixel to
    // share with it.
    EXPECT_FALSE(drawnAt(-3, -1));
}

TEST_F(ReticleSpriteTest, UnreadableFileChangesNothing)
{
    writeNormal(opaqueImage(7, 3, 0x10));
    ASSERT_TRUE(sprite.loadReticle(0));
    sprite.setReticleAngle(12);
    sprite.setReticleSize(70, 30);
    // Taken with a changed angle and size, so the comparison at the end also proves that failed
    // loads do not reset them.
    const std::optional<Quad> before = drawnAt(5, 6);

    EXPECT_FALSE(sprite.loadReticle(1)) << "the mirror file is missing";
    // None of these is a plain file; a pipe must not hold the load and a device must not feed it.
    const struct {
        const char* kind;
        bool (*make)(const char* path);
    } notPlainFiles[] = {
        {"a folder", [](const char* path) { return fs::create_directory(path); }},
        {"a named pipe", [](const char* path) { return mkfifo(path, 0600) == 0; }},
        {"a link to /dev/zero", [](const char* path) { return symlink("/dev/zero", path) == 0; }},
    };
    for (const auto& odd : notPlainFiles) {
        // Clears what the previous round made. For the link, this removes the link itself and not
        // its target.
        fs::remove_all(RETICLE_MIRROR_FILE);
        ASSERT_TRUE(odd.make(RETICLE_MIRROR_FILE)) << odd.kind;
        EXPECT_FALSE(sprite.loadReticle(1)) << "the mirror file is " << odd.kind;
    }

    EXPECT_TRUE(sprite.held());
    EXPECT_EQ(sprite.getReticleNaturalSize(), (ReticleSize{7, 3}));
    EXPECT_EQ(drawnAt(5, 6), before);
    // Still the upload of the first load: none of the failed ones got as far as the renderer.
    EXPECT_EQ(renderer.uploads.size(), 1u);
}

TEST_F(ReticleSpriteTest, UndecodableFileRemovesTheImageUntilAGoodLoad)
{
    writeNormal(opaqueImage(7, 3, 0x10));
    ASSERT_TRUE(sprite.loadReticle(0));
    sprite.setReticleAngle(12);
    // This file can be read but not decoded. Unlike a missing one, it costs the sprite the image
    // it held.
    testing::writeFile(RETICLE_MIRROR_FILE, {'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'});

    EXPECT_FALSE(sprite.loadReticle(1));
    EXPECT_FALSE(sprite.held());
    EXPECT_EQ(sprite.getReticleNaturalSize(), (ReticleSize{0, 0}));
    // Settings made while nothing is held must neither bring the image back nor carry over: the
    // load below starts at natural size and angle 0.
    sprite.setReticleSize(20, 20);
    sprite.setReticleAngle(40);
    EXPECT_FALSE(drawnAt(5, 6));

    ASSERT_TRUE(sprite.loadReticle(0));
    EXPECT_EQ(drawnAt(5, 6), reticleQuad(5, 6, 7, 3, 0));
}

TEST_F(ReticleSpriteTest, TruncatedFileRemovesTheImage)
{
    writeNormal(opaqueImage(7, 3, 0x10));
    ASSERT_TRUE(sprite.loadReticle(0));
    std::vector<uint8_t> png = testing::encodeRgba(opaqueImage(9, 5, 0x20));
    // The closing IEND chunk takes 12 bytes, so the cut also removes the image data's checksum and
    // its last 4 bytes. Signature and header remain intact, which means that decoding starts and
    // then fails.
    png.resize(png.size() - 20);
    testing::writeFile(RETICLE_FILE, png);

    EXPECT_FALSE(sprite.loadReticle(0));
    EXPECT_EQ(sprite.getReticleNaturalSize(), (ReticleSize{0, 0}));
    EXPECT_FALSE(drawnAt(5, 6));
}

TEST_F(ReticleSpriteTest, RefusedUploadLeavesNoImage)
{
    writeNormal(opaqueImage(7, 3, 0x10));
    ASSERT_TRUE(sprite.loadReticle(0));
    // The file is the same good one, so the renderer's refusal alone makes this load fail, and the
    // earlier image must go too.
    renderer.failUploads = true;
    EXPECT_FALSE(sprite.loadReticle(0));
    EXPECT_FALSE(sprite.held());
    EXPECT_EQ(sprite.getReticleNaturalSize(), (ReticleSize{0, 0}));
    EXPECT_FALSE(drawnAt(5, 6));
}

TEST(CentreReticle, CentresOnThePictureWithHalvesAwayFromZero)
{
    struct Case {
        int32_t width, height;
        ReticlePosition expected;
    };
    // Half the size is rounded away from zero and then taken from (400, 300). 301 gives 150.5,
    // then 151, so x is 249; -1 gives -0.5, then -1, so x is 401. At INT32_MAX the half rounds up
    // to 1 << 30, so adding 1 before halving in 32 bits would overflow.
    const Case cases[] = {
        {301, 301, {249, 149}},
        {401, 301, {199, 149}},
        {400, 300, {200, 150}},
        {1, 1, {399, 299}},
        {0, 0, {400, 300}},
        {-1, -1, {401, 301}},
        {-301, -3, {551, 302}},
        {INT32_MAX, INT32_MAX, {400 - (1 << 30), 300 - (1 << 30)}},
        {INT32_MIN, INT32_MIN, {400 + (1 << 30), 300 + (1 << 30)}},
        {INT32_MIN + 1, INT32_MAX - 1, {400 + (1 << 30), 300 - ((1 << 30) - 1)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(centreReticle(c.width, c.height), c.expected) << c.width << " x " << c.height;
    }
}

TEST(ReticleQuadCorners, QuarterTurnPutsTheTopEdgeOnTheRight)
{
    const Quad quad = reticleQuad(100, 100, 200, 100, 90);
    // Corners run top-left, top-right, bottom-right, bottom-left of the image. The centre is (200,
    // 150), so the image's top edge goes from (250, 50) down to (250, 250).
    const float expectedX[4] = {250, 250, 150, 150};
    const float expectedY[4] = {50, 250, 250, 50};
    for (int corner = 0; corner < 4; ++corner) {
        EXPECT_FLOAT_EQ(quad.x[corner], expectedX[corner]) << corner;
        EXPECT_FLOAT_EQ(quad.y[corner], expectedY[corner]) << corner;
    }
    const Quad unturned = reticleQuad(-3, 7, 5, 4, 0);
    // Without a turn the corners are whole numbers that floats hold exactly, so plain equality is
    // right: x runs from -3 to 2 and y from 7 to 11.
    EXPECT_EQ(unturned, (Quad{{-3, 2, 2, -3}, {7, 7, 11, 11}}));
}

}  // namespace
}  // namespace kelvane
