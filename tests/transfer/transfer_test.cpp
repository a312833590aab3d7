#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "constants.h"
#include "frame_transfer.h"

namespace kelvane {
namespace {

using Frame = std::vector<uint32_t>;

// Wider than any vector store, so that a store running past either end of the image lands here.
constexpr ptrdiff_t GUARD_BYTES = 256;

// The display image inside guard zones, every byte filled with a pattern that no frame below
// produces by chance, so a byte the transfer must leave alone shows whether it was touched.
class DisplayImage {
public:
    explicit DisplayImage(ptrdiff_t rowBytes)
        : rowBytes_(rowBytes), bytes_(2 * GUARD_BYTES + PICTURE_HEIGHT * rowBytes)
    {
        for (size_t i = 0; i < bytes_.size(); ++i)
            bytes_[i] = static_cast<uint8_t>(i * 131 + 7 + i / 251);
    }

    uint8_t* pixels() { return bytes_.data() + GUARD_BYTES; }
    ptrdiff_t rowBytes() const { return rowBytes_; }

    // Pixel (r, c) of the picture, top row 0: rows are stored bottom row first.
    uint8_t* at(int r, int c) { return pixels() + (PICTURE_HEIGHT - 1 - r) * rowBytes_ + 3 * c; }
    uint32_t colourAt(int r, int c)
    {
        const uint8_t* p = at(r, c);
        return p[0] | p[1] << 8 | p[2] << 16;
    }

    std::string firstDifference(const DisplayImage& expected) const
    {
        for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(bytes_.size()); ++i) {
            if (bytes_[i] == expected.bytes_[i])
                continue;
            const ptrdiff_t offset = i - GUARD_BYTES;
            const std::string where =
                offset < 0 ? "guard before the image, offset " + std::to_string(offset)
                : offset >= PICTURE_HEIGHT * rowBytes_
                    ? "guard after the image, offset " + std::to_string(offset - PICTURE_HEIGHT * rowBytes_)
                    : "picture row " + std::to_string(PICTURE_HEIGHT - 1 - offset / rowBytes_) + ", byte " +
                          std::to_string(offset % rowBytes_) + " of the row";
            return where + ": got " + std::to_string(bytes_[i]) + ", want " + std::to_string(expected.bytes_[i]);
        }
        return {};
    }

private:
    ptrdiff_t rowBytes_;
    std::vector<uint8_t> bytes_;
};

// The rule as written down, pixel by pixel, to hold every code path against.
void referenceTransfer(const Frame& frame, DisplayImage& display, bool trailRecording)
{
    for (int r = 0; r < PICTURE_HEIGHT; ++r) {
        for (int c = 0; c < PICTURE_WIDTH; ++c) {
            const uint32_t word = frame[r * PICTURE_WIDTH + c];
            const uint32_t red = (word >> 16) & 0xFF;
            const uint32_t green = (word >> 8) & 0xFF;
            const uint32_t blue = word & 0xFF;
            if (trailRecording && red + 256 * green + 65536 * blue <= TRAIL_THRESHOLD)
                continue;
            uint8_t* p = display.at(r, c);
            p[0] = static_cast<uint8_t>(blue);
            p[1] = static_cast<uint8_t>(green);
            p[2] = static_cast<uint8_t>(red);
        }
    }
}

Frame uniformFrame(uint32_t word) { return Frame(CAPTURE_BUFFER_WORDS, word); }

// Half the pixels random words, half built from channel values at and around the key's 64, so
// that every lane of every vector meets the compare's edge cases.
Frame randomFrame(std::mt19937& random)
{
    static constexpr uint32_t EDGE_VALUES[] = {0, 1, 63, 64, 65, 127, 128, 255};
    Frame frame(CAPTURE_BUFFER_WORDS);
    for (uint32_t& word : frame) {
        word = random();
        if (word & 0x80000000) {
            const uint32_t channels = random();
            word = (word & 0x7F000000) | EDGE_VALUES[channels & 7] | EDGE_VALUES[(channels >> 3) & 7] << 8 |
                   EDGE_VALUES[(channels >> 6) & 7] << 16;
        }
    }
    return frame;
}

// A word whose key is at most the threshold, with red and green free wherever blue allows it
// and the unused top byte set at random.
uint32_t darkWord(std::mt19937& random)
{
    const uint32_t blue = random() % 65;
    const uint32_t green = blue < 64 ? random() % 256 : random() % 65;
    const uint32_t red = blue < 64 || green < 64 ? random() % 256 : random() % 65;
    return (random() & 0xFF000000) | red << 16 | green << 8 | blue;
}

Frame darkFrame(std::mt19937& random)
{
    Frame frame(CAPTURE_BUFFER_WORDS);
    for (uint32_t& word : frame)
        word = darkWord(random);
    return frame;
}

struct PathUnderTest {
    std::string name;
    bool available;
    TransferFunction transfer;
};

std::vector<PathUnderTest> pathsUnderTest()
{
    std::vector<PathUnderTest> paths;
    for (const TransferPath& path : transferPaths())
        paths.push_back({path.name, path.available(), path.transfer});
    paths.push_back({"dispatched", true, transferFrame});
    return paths;
}

void PrintTo(const PathUnderTest& path, std::ostream* out) { *out << path.name; }

class TransferPathTest : public ::testing::TestWithParam<PathUnderTest> {
protected:
    void SetUp() override
    {
        if (!GetParam().available)
            GTEST_SKIP() << "this CPU cannot run the " << GetParam().name << " path";
    }

    void transfer(const Frame& frame, DisplayImage& display, bool trailRecording)
    {
        GetParam().transfer(frame.data(), display.pixels(), display.rowBytes(), trailRecording);
    }
};

TEST_P(TransferPathTest, MatchesTheRuleOnRandomFramesLeavingGuardsAlone)
{
    std::mt19937 random(20240611);
    for (ptrdiff_t rowBytes : {ptrdiff_t{DISPLAY_ROW_BYTES}, ptrdiff_t{DISPLAY_ROW_BYTES + 52}}) {
        for (bool trailRecording : {false, true}) {
            DisplayImage display(rowBytes);
            DisplayImage expected(rowBytes);
            for (int pass = 0; pass < 3; ++pass) {
                const Frame frame = randomFrame(random);
                transfer(frame, display, trailRecording);
                referenceTransfer(frame, expected, trailRecording);
                ASSERT_EQ(display.firstDifference(expected), "")
                    << "row bytes " << rowBytes << ", trail recording " << trailRecording << ", pass " << pass;
            }
        }
    }
}

struct KeyCase {
    uint32_t word;
    bool copied;
};

TEST_P(TransferPathTest, TrailKeyComparesBlueFirst)
{
    const KeyCase cases[] = {
        {0x00404040, false},  // exactly the key
        {0x00000041, true},   // blue 65 wins over anything in red and green
        {0x00FFFF41, true},
        {0x00004140, true},   // blue 64, green 65
        {0x00FF3F40, false},  // blue 64, green 63: red cannot make up for it
        {0x00414040, true},   // blue and green 64, red 65
        {0x00FFFF3F, false},  // blue 63
        {0x00FF0000, false},  // pure red
        {0x00FFFFFF, true},   // white
        {0xFF000000, false},  // only the unused top byte: black
        {0xFF404040, false},
        {0x7F404041, true},
    };
    for (const KeyCase& keyCase : cases) {
        DisplayImage display(DISPLAY_ROW_BYTES);
        DisplayImage expected(DISPLAY_ROW_BYTES);
        const Frame frame = uniformFrame(keyCase.word);
        if (keyCase.copied)
            referenceTransfer(frame, expected, false);
        transfer(frame, display, true);
        EXPECT_EQ(display.firstDifference(expected), "") << std::hex << "word 0x" << keyCase.word;
    }
}

TEST_P(TransferPathTest, TopByteIsNeverWrittenWithRecordingOff)
{
    DisplayImage display(DISPLAY_ROW_BYTES);
    DisplayImage expected(DISPLAY_ROW_BYTES);
    const Frame frame = uniformFrame(0xFF000000);
    transfer(frame, display, false);
    referenceTransfer(frame, expected, false);
    EXPECT_EQ(display.firstDifference(expected), "");
    EXPECT_EQ(display.colourAt(0, 0), 0u);
}

TEST_P(TransferPathTest, PictureStaysUprightAndUnmirrored)
{
    Frame frame(CAPTURE_BUFFER_WORDS);
    for (int r = 0; r < PICTURE_HEIGHT; ++r)
        for (int c = 0; c < PICTURE_WIDTH; ++c)
            frame[r * PICTURE_WIDTH + c] = static_cast<uint32_t>(r << 12 | c);
    DisplayImage display(DISPLAY_ROW_BYTES);
    transfer(frame, display, false);

    const uint8_t* lastStoredRow = display.pixels() + (PICTURE_HEIGHT - 1) * DISPLAY_ROW_BYTES;
    EXPECT_EQ(lastStoredRow[0], 0);  // capture row 0, column 0: blue first
    EXPECT_EQ(lastStoredRow[3], 1);  // column 1 follows to its right
    const uint8_t* firstStoredRow = display.pixels();
    EXPECT_EQ(firstStoredRow[2] << 16 | firstStoredRow[1] << 8 | firstStoredRow[0], 599 << 12);
    for (int r = 0; r < PICTURE_HEIGHT; ++r)
        for (int c = 0; c < PICTURE_WIDTH; ++c)
            ASSERT_EQ(display.colourAt(r, c), static_cast<uint32_t>(r << 12 | c)) << "row " << r << " column " << c;
}

TEST_P(TransferPathTest, DarkSceneLeavesTheLastPictureStanding)
{
    std::mt19937 random(7);
    DisplayImage display(DISPLAY_ROW_BYTES);
    transfer(randomFrame(random), display, false);
    DisplayImage frozen = display;

    for (int pass = 0; pass < 20; ++pass) {
        transfer(darkFrame(random), display, true);
        ASSERT_EQ(display.firstDifference(frozen), "") << "dark pass " << pass;
    }
}

TEST_P(TransferPathTest, MovingBrightPointLeavesATrail)
{
    std::mt19937 random(11);
    DisplayImage display(DISPLAY_ROW_BYTES);
    transfer(randomFrame(random), display, false);
    DisplayImage expected = display;

    // The point walks down a diagonal that meets every column phase of the vector loops, with a
    // mirror image reaching the other end of each row; each step has its own colour.
    const int steps = 120;
    auto row = [](int step) { return step * 5; };
    auto column = [](int step) { return (step * 7 + step / 3) % PICTURE_WIDTH; };
    auto star = [](int step) { return static_cast<uint32_t>(step) << 16 | 0x00D0E0; };
    const Frame darkScenes[] = {darkFrame(random), darkFrame(random), darkFrame(random)};
    for (int step = 0; step < steps; ++step) {
        Frame frame = darkScenes[step % 3];
        frame[row(step) * PICTURE_WIDTH + column(step)] = star(step);
        frame[row(step) * PICTURE_WIDTH + PICTURE_WIDTH - 1 - column(step)] = star(step);
        transfer(frame, display, true);
        referenceTransfer(frame, expected, true);
    }
    ASSERT_EQ(display.firstDifference(expected), "");
    for (int step = 0; step < steps; ++step) {
        EXPECT_EQ(display.colourAt(row(step), column(step)), star(step)) << "step " << step;
        EXPECT_EQ(display.colourAt(row(step), PICTURE_WIDTH - 1 - column(step)), star(step)) << "step " << step;
    }
}

// The CPU composition's sprite takes the frame as words; what it shows must be exactly what the
// display image holds, trails and padded rows included, and nothing outside the picture is written.
TEST(WordsTransfer, HoldsWhatTheDisplayImageHoldsLeavingGuardsAlone)
{
    constexpr uint32_t GUARD = 0xDEADBEEF;
    constexpr ptrdiff_t GUARD_WORDS = 64;
    std::mt19937 random(20261215);
    for (ptrdiff_t stride : {ptrdiff_t{PICTURE_WIDTH}, ptrdiff_t{PICTURE_WIDTH + 13}}) {
        DisplayImage display(DISPLAY_ROW_BYTES);
        std::fill_n(display.pixels(), PICTURE_HEIGHT * DISPLAY_ROW_BYTES, uint8_t{0});
        std::vector<uint32_t> words(2 * GUARD_WORDS + PICTURE_HEIGHT * stride, GUARD);
        uint32_t* picture = words.data() + GUARD_WORDS;
        for (int r = 0; r < PICTURE_HEIGHT; ++r)
            std::fill_n(picture + r * stride, PICTURE_WIDTH, 0u);
        // Bright frames, then dark ones and random ones under the trail rule, over what came before.
        const Frame frames[] = {randomFrame(random), randomFrame(random), darkFrame(random), randomFrame(random)};
        const bool trails[] = {false, true, true, true};
        for (int pass = 0; pass < 4; ++pass) {
            referenceTransfer(frames[pass], display, trails[pass]);
            transferFrameToWords(frames[pass].data(), picture, stride, trails[pass]);
            for (int r = 0; r < PICTURE_HEIGHT; ++r)
                for (int c = 0; c < PICTURE_WIDTH; ++c)
                    ASSERT_EQ(picture[r * stride + c], display.colourAt(r, c))
                        << "stride " << stride << ", pass " << pass << ", row " << r << ", column " << c;
            for (ptrdiff_t i = 0; i < ptrdiff_t(words.size()); ++i) {
                const ptrdiff_t offset = i - GUARD_WORDS;
                const bool inPicture = offset >= 0 && offset < PICTURE_HEIGHT * stride && offset % stride < PICTURE_WIDTH;
                if (!inPicture) {
                    ASSERT_EQ(words[size_t(i)], GUARD) << "stride " << stride << ", word " << offset;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, TransferPathTest, ::testing::ValuesIn(pathsUnderTest()),
                         [](const ::testing::TestParamInfo<PathUnderTest>& info) { return info.param.name; });

}  // namespace
}  // namespace kelvane
