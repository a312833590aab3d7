/*
 * Builds PNG files in memory and checks that decodePng turns them into straight RGBA with eight
 * bits a channel, or gives no image. A PngFile describes the picture and encodePng makes its
 * bytes, which some tests then damage or make declare a false size. One parameterised test runs
 * through the table of formats, while others compare two encodings of the same samples. The memory
 * test decodes in forked children, so that the system reports a peak for each decode.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "png_image.h"
#include "png_writer.h"

namespace kelvane {
namespace {

using testing::PngFile;
using testing::declareSize;
using testing::encodePng;
using Bytes = std::vector<uint8_t>;

// The name also becomes the name of the generated test, so it must be unique and hold only letters
// and digits. The expected bytes are four a pixel, left to right.
struct DecodeCase {
    std::string name;
    PngFile file;
    int32_t width;
    int32_t height;
    Bytes rgba;
    friend void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }
};

// Makes a picture of a single row, with the samples packed as PNG stores them: below eight bits
// several pixels share a byte, the leftmost in the high bits, and at sixteen bits the high byte
// comes first.
PngFile fileOf(int colourType, int bitDepth, uint32_t width, Bytes samples)
{
    PngFile file;
    file.width = width;
    file.height = 1;
    file.colourType = colourType;
    file.bitDepth = bitDepth;
    file.samples = std::move(samples);
    return file;
}

// The alpha list may be shorter than the palette, and entries beyond its end are opaque: {0, 128}
// with three colours gives alphas 0, 128 and 255.
PngFile withPalette(PngFile file, std::vector<png_color> palette, Bytes alpha = {})
{
    file.palette = std::move(palette);
    file.paletteAlpha = std::move(alpha);
    return file;
}

// The fields of png_color_16 run index, red, green, blue, grey. So {0, 0, 0, 0, 7} names grey 7,
// and {0, 255, 48, 48, 0} names an RGB colour.
PngFile withTransparentColour(PngFile file, png_color_16 colour)
{
    file.transparentColour = colour;
    return file;
}

// The cases fix one rule about black: it becomes transparent only when the file carries no
// transparency of its own. With an alpha channel, palette alpha or a transparent colour, black
// keeps the alpha the file gives it.
std::vector<DecodeCase> decodeCases()
{
    // Low bit depths are scaled to the full range: the byte 0x5f holds the four-bit greys 5 and
    // 15, and times 17 they give 0x55 and 255. Sixteen-bit samples lose their low byte, so 0x12ff
    // gives 0x12 where rounding would give 0x13.
    return {
        {"PaletteWithoutTransparencyKeysBlack",
         withPalette(fileOf(PNG_COLOR_TYPE_PALETTE, 8, 3, {0, 1, 2}), {{255, 48, 48}, {0, 0, 0}, {0, 0, 1}}),
         3, 1, {255, 48, 48, 255, 0, 0, 0, 0, 0, 0, 1, 255}},
        {"PaletteTransparencyBecomesAlpha",
         withPalette(fileOf(PNG_COLOR_TYPE_PALETTE, 2, 3, {0b00'01'10'00}),
                     {{10, 20, 30}, {0, 0, 0}, {200, 100, 50}}, {0, 128}),
         3, 1, {10, 20, 30, 0, 0, 0, 0, 128, 200, 100, 50, 255}},
        {"GreyBecomesRgbAndKeysBlack", fileOf(PNG_COLOR_TYPE_GRAY, 8, 3, {0, 100, 255}), 3, 1,
         {0, 0, 0, 0, 100, 100, 100, 255, 255, 255, 255, 255}},
        {"OneBitGreyIsExpanded", fileOf(PNG_COLOR_TYPE_GRAY, 1, 3, {0b010'00000}), 3, 1,
         {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0}},
        {"FourBitGreyIsExpanded", fileOf(PNG_COLOR_TYPE_GRAY, 4, 2, {0x5f}), 2, 1,
         {0x55, 0x55, 0x55, 255, 255, 255, 255, 255}},
        {"GreyWithAlphaKeepsItsAlphaAndBlack", fileOf(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2, {100, 50, 0, 200}),
         2, 1, {100, 100, 100, 50, 0, 0, 0, 200}},
        {"GreyTransparencyColourBecomesAlpha",
         withTransparentColour(fileOf(PNG_COLOR_TYPE_GRAY, 8, 3, {0, 7, 9}), {0, 0, 0, 0, 7}), 3, 1,
         {0, 0, 0, 255, 7, 7, 7, 0, 9, 9, 9, 255}},
        {"SixteenBitGreyIsCutNotRounded", fileOf(PNG_COLOR_TYPE_GRAY, 16, 1, {0x12, 0xff}), 1, 1,
         {0x12, 0x12, 0x12, 255}},
        {"SixteenBitRgbaIsCut",
         fileOf(PNG_COLOR_TYPE_RGB_ALPHA, 16, 1, {0xab, 0xff, 0x01, 0x80, 0x00, 0xff, 0x7f, 0xff}), 1, 1,
         {0xab, 0x01, 0x00, 0x7f}},
        {"RgbWithoutAlphaKeysOnlyPureBlack",
         fileOf(PNG_COLOR_TYPE_RGB, 8, 4, {0, 0, 0, 0, 0, 1, 1, 0, 0, 255, 255, 255}), 4, 1,
         {0, 0, 0, 0, 0, 0, 1, 255, 1, 0, 0, 255, 255, 255, 255, 255}},
        {"RgbTransparencyColourLeavesBlackOpaque",
         withTransparentColour(fileOf(PNG_COLOR_TYPE_RGB, 8, 2, {0, 0, 0, 255, 48, 48}), {0, 255, 48, 48, 0}),
         2, 1, {0, 0, 0, 255, 255, 48, 48, 0}},
        {"RgbaAlphaStaysStraight", fileOf(PNG_COLOR_TYPE_RGB_ALPHA, 8, 2, {255, 48, 48, 10, 0, 0, 0, 255}),
         2, 1, {255, 48, 48, 10, 0, 0, 0, 255}},
    };
}

class DecodeFormats : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeFormats, GiveStraightRgba)
{
    const DecodeCase& c = GetParam();
    const Bytes png = encodePng(c.file);
    const std::optional<RgbaImage> image = decodePng(png.data(), png.size());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->pixels, c.rgba);
}

INSTANTIATE_TEST_SUITE_P(Png, DecodeFormats, ::testing::ValuesIn(decodeCases()),
                         [](const auto& info) { return info.param.name; });

// A 9 x 7 picture in which every pixel differs, so that a misplaced Adam7 pass shows.
PngFile distinctPixels(int colourType, int bitDepth)
{
    PngFile file;
    file.width = 9;
    file.height = 7;
    file.colourType = colourType;
    file.bitDepth = bitDepth;
    // Only RGBA, RGB and plain grey are told apart here, and the bit depth must be 8 or 16, since
    // a smaller one makes sampleBytes zero and leaves the picture without samples.
    const int channels = colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    const size_t sampleBytes = static_cast<size_t>(bitDepth / 8);
    for (uint32_t i = 0; i < file.width * file.height * channels * sampleBytes; ++i) {
        // As 37 is odd, the byte values repeat only after 256 steps, so the 63 bytes of the
        // eight-bit grey picture all differ.
        file.samples.push_back(static_cast<uint8_t>(i * 37 + 11));
    }
    return file;
}

TEST(Png, InterlacedDecodesLikeProgressive)
{
    for (const auto& [colourType, bitDepth] :
         {std::pair{PNG_COLOR_TYPE_RGB_ALPHA, 8}, {PNG_COLOR_TYPE_RGB, 16}, {PNG_COLOR_TYPE_GRAY, 8}}) {
        PngFile progressive = distinctPixels(colourType, bitDepth);
        PngFile interlaced = progressive;
        interlaced.interlaced = true;
        const Bytes plainBytes = encodePng(progressive);
        const Bytes adam7Bytes = encodePng(interlaced);
        // Equal bytes would mean the interlacing flag had no effect, and the comparison below
        // would prove nothing.
        ASSERT_NE(plainBytes, adam7Bytes);
        const auto plain = decodePng(plainBytes.data(), plainBytes.size());
        const auto adam7 = decodePng(adam7Bytes.data(), adam7Bytes.size());
        ASSERT_TRUE(plain && adam7) << "colour type " << colourType;
        EXPECT_EQ(adam7->width, 9);
        EXPECT_EQ(adam7->height, 7);
        EXPECT_EQ(adam7->pixels, plain->pixels) << "colour type " << colourType;
    }
}

TEST(Png, GammaAndSrgbChunksChangeNoSample)
{
    for (const PngFile& base : {distinctPixels(PNG_COLOR_TYPE_RGB_ALPHA, 16), distinctPixels(PNG_COLOR_TYPE_GRAY, 8),
                                distinctPixels(PNG_COLOR_TYPE_RGB, 8)}) {
        const Bytes plainBytes = encodePng(base);
        const auto plain = decodePng(plainBytes.data(), plainBytes.size());
        ASSERT_TRUE(plain);
        PngFile gamma = base;
        gamma.gamma = 0.2;
        PngFile srgb = base;
        srgb.srgb = true;
        for (const PngFile& tagged : {gamma, srgb}) {
            const Bytes bytes = encodePng(tagged);
            // Shows that the gamma or sRGB chunk really was written, so that equal pixels mean the
            // decoder ignored it.
            ASSERT_NE(bytes, plainBytes);
            const auto decoded = decodePng(bytes.data(), bytes.size());
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->pixels, plain->pixels) << "colour type " << base.colourType;
        }
    }
}

Bytes smallRgba()
{
    return encodePng(distinctPixels(PNG_COLOR_TYPE_RGB_ALPHA, 8));
}

TEST(Png, DataThatIsNoDecodablePngIsRefused)
{
    const Bytes good = smallRgba();
    const Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    const Bytes signatureOnly(good.begin(), good.begin() + 8);
    const std::string text = "this is not a picture at all, only some text.";
    // The file ends with the IEND chunk, which has no data and takes 12 bytes: length, type and
    // checksum, four each. The byte just before it therefore closes the checksum of the image
    // data.
    Bytes badDataChecksum = good;
    badDataChecksum[badDataChecksum.size() - 12 - 1] ^= 0x5a;  // last byte of IDAT's CRC
    Bytes notRgbaAtAll = good;
    testing::patchHeader(notRgbaAtAll, 9, 5);  // no such colour type

    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"truncated", truncated},
        {"signature only", signatureOnly},
        {"text", Bytes(text.begin(), text.end())},
        {"empty", {}},
        {"corrupt data checksum", badDataChecksum},
        {"unknown colour type", notRgbaAtAll},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(decodePng(bytes.data(), bytes.size()).has_value()) << name;
    }
    // The empty vector above may or may not hand over a null pointer, so null is tried explicitly.
    EXPECT_FALSE(decodePng(nullptr, 0).has_value());
}

// Colour type and bit depth stay at PngFile's defaults, which must mean eight-bit RGBA to match
// the four bytes a pixel filled in here.
PngFile blankRgba(uint32_t width, uint32_t height)
{
    PngFile file;
    file.width = width;
    file.height = height;
    file.samples.assign(size_t{width} * height * 4, 0x40);
    return file;
}

// The other side is a single pixel, so even the refused pictures hold only about 32 KiB of samples
// and it is the length of a side that decides, not the area.
TEST(Png, SidesUpTo8192AreAcceptedAndLargerOnesRefused)
{
    for (const auto& [width, height, accepted] :
         {std::tuple{8192u, 1u, true}, {1u, 8192u, true}, {8193u, 1u, false}, {1u, 8193u, false}}) {
        const Bytes png = encodePng(blankRgba(width, height));
        const auto image = decodePng(png.data(), png.size());
        EXPECT_EQ(image.has_value(), accepted) << width << " x " << height;
    }
}

// When ran is false, the fork or the wait failed or the child was killed by a signal, and the
// other two fields say nothing about the decode.
struct ChildDecode {
    bool ran = false;
    bool decoded = false;
    long peakKib = 0;
};

// Decodes in a child process, whose peak resident memory then tells what the decode took.
ChildDecode decodeInChild(const Bytes& png)
{
    const pid_t child = fork();
    if (child == 0) {
        // Leaving by _exit skips the exit handlers and output buffers copied from the parent,
        // which would otherwise run or print twice. Status 1 stands for a decoded image.
        _exit(decodePng(png.data(), png.size()).has_value() ? 1 : 0);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) {
        return {};
    }
    return {true, WEXITSTATUS(status) == 1, usage.ru_maxrss};
}

TEST(Png, HugeDeclaredSizeIsRefusedBeforeAllocating)
{
    // 12000 x 12000 lies within libpng's own default limits and would take 550 MiB as RGBA.
    Bytes huge = smallRgba();
    declareSize(huge, 12000, 12000);
    // A child starts out with memory taken over from the test program, so a peak alone says
    // little. The decode of a 9 x 7 picture gives the baseline to subtract.
    const ChildDecode small = decodeInChild(smallRgba());
    const ChildDecode refused = decodeInChild(huge);
    ASSERT_TRUE(small.ran && refused.ran);
    EXPECT_TRUE(small.decoded);
    EXPECT_FALSE(refused.decoded);
    EXPECT_LT(refused.peakKib - small.peakKib, 32 * 1024) << "KiB more than for a small image";
}

}  // namespace
}  // namespace kelvane
