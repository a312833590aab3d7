/*
 * Tests the axis file at two levels: parseAxisFile() on bytes in memory, with the exact wording of
 * each complaint, and writeAxisFile() with readAxisFile() on a real file. The file tests run in a
 * fresh temporary folder made the working folder, because the file is found by its relative name.
 * The working folder belongs to the whole process, so the fixture puts it back after each test.
 */
#include "axis_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kelvane {
namespace {

namespace fs = std::filesystem;

class AxisFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = (fs::temp_directory_path() / "kelvane-axis-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so name holds the real folder only
        // after this call.
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        directory_ = name;
        previous_ = fs::current_path();
        fs::current_path(directory_);
    }
    void TearDown() override
    {
        // Leave the folder before deleting it, so the process is not left in a working folder that
        // no longer exists.
        fs::current_path(previous_);
        fs::remove_all(directory_);
    }
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next read.
    static void putFile(const std::string& bytes) { std::ofstream(AXIS_FILE, std::ios::binary) << bytes; }

    fs::path directory_;
    fs::path previous_;
};

TEST(AxisFileContents, ReadsFourLinesAndSaysWhatIsWrongOtherwise)
{
    // Carriage returns and blank lines after the fourth are accepted, as are a negative x and an
    // error of 0. An empty fourth line is reported as a bad time, while a missing one gives the
    // count of 3 lines.
    struct Case {
        const char* bytes;
        const char* problem;  // empty: an axis
    } cases[] = {
        {"412.5\n287.25\n0.12\n2026-12-15T21:00:00Z\n", ""},
        {"-35\r\n650.5\r\n0\r\n2026-12-15T21:00:00Z\r\n\n \n", ""},
        {"412.5\n287.25\n0.12\n\n", "line 4 ('') is not a time YYYY-MM-DDTHH:MM:SSZ"},
        {"412.5\n287.25\n0.12", "it holds 3 lines, not x, y, its error and the time"},
        {"412,5\n287.25\n0.12\n2026-12-15T21:00:00Z\n", "line 1 ('412,5') is not x"},
        {"412.5\nnan\n0.12\n2026-12-15T21:00:00Z\n", "line 2 ('nan') is not y"},
        {"412.5\n287.25\n-0.1\n2026-12-15T21:00:00Z\n", "line 3 ('-0.1') is not an error in pixels"},
        {"412.5\n287.25\n0.12\n2026-12-15 21:00\n", "line 4 ('2026-12-15 21:00') is not a time YYYY-MM-DDTHH:MM:SSZ"},
        {"412.5\n287.25\n0.12\n2026-12-15T21:00:00Z\n1\n", "line 5 is more than an axis file holds"},
    };
    for (const Case& c : cases) {
        const AxisFileReading reading = parseAxisFile(c.bytes);
        EXPECT_EQ(reading.problem, c.problem) << c.bytes;
        EXPECT_EQ(reading.axis.has_value(), *c.problem == '\0') << c.bytes;
    }
    const AxisFileReading first = parseAxisFile(cases[0].bytes);
    ASSERT_TRUE(first.axis);
    EXPECT_EQ(first.axis->axis.xPx, 412.5);
    EXPECT_EQ(first.axis->axis.yPx, 287.25);
    EXPECT_EQ(first.axis->sigmaPx, 0.12);
    EXPECT_EQ(astro::formatUtc(first.axis->measured), "2026-12-15T21:00:00Z");
}

TEST_F(AxisFileTest, WrittenAxisReadsBackAndNoPlainSmallFileIsNoAxis)
{
    // A missing file is no axis but also no problem, unlike a file that is there and cannot be
    // used.
    const AxisFileReading none = readAxisFile();
    EXPECT_FALSE(none.axis);
    EXPECT_EQ(none.problem, "");
    const MeasuredAxis measured{{401.125, 299.5}, 0.075, *astro::parseUtc("2026-12-16T01:02:03Z")};
    ASSERT_TRUE(writeAxisFile(measured));
    const AxisFileReading back = readAxisFile();
    ASSERT_TRUE(back.axis) << back.problem;
    EXPECT_EQ(back.axis->axis.xPx, 401.125);
    EXPECT_EQ(back.axis->axis.yPx, 299.5);
    EXPECT_EQ(back.axis->sigmaPx, 0.075);
    EXPECT_EQ(back.axis->measured.unixSeconds, measured.measured.unixSeconds);

    // Blank lines at the end are allowed, so it is the size alone that gets this otherwise valid
    // text refused.
    putFile(formatAxisFile(measured) + std::string(1100, '\n'));
    EXPECT_EQ(readAxisFile().problem, "it is larger than an axis can be (1024 bytes)");
    fs::remove(AXIS_FILE);
    fs::create_directory(AXIS_FILE);
    EXPECT_EQ(readAxisFile().problem, "it is not a plain file");
    fs::remove(AXIS_FILE);
    // Opening a FIFO for reading normally waits for a writer, so a reader that did so would hang
    // here instead of answering.
    ASSERT_EQ(mkfifo(AXIS_FILE, 0600), 0);
    EXPECT_EQ(readAxisFile().problem, "it is not a plain file");
}

}  // namespace
}  // namespace kelvane
