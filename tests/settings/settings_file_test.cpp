/*
 * Pins down the settings record on disk: the bytes writeSettings produces, the lines and numbers
 * readSettings accepts, and what both do when the path, the kind of file or the disk gets in the
 * way. Tables of cases drive the byte-level tests, which set up and inspect the file through the
 * fixture's putFile and fileBytes, so neither settings function is checked only against the other.
 * Failures come from real system conditions such as a named pipe, a file-size limit in a forked
 * child or a small mounted file system. Some tests are skipped where the machine cannot provide
 * the condition.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <fstream>
#include <iterator>
#include <set>

#include "settings.h"
#include "settings_test_support.h"
#include "small_file_system.h"

namespace kelvane {
namespace {

using namespace std::string_view_literals;

using SettingsFile = InFreshDirectory;

bool resetPeakMemory()
{
    // Writing 5 here makes Linux reset the process's peak resident size (VmHWM) to its current
    // size.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // Without the flush the byte would leave the buffer only in the destructor, after the result
    // was taken, and a refusal by the kernel would go unnoticed.
    clear.flush();
    return bool(clear);
}

long peakMemoryKib()
{
    std::ifstream status("/proc/self/status");
    // The line looks like "VmHWM:    5120 kB": substr(6) drops the label, and stol skips the
    // blanks and stops before the unit. With no such line the result is -1.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return -1;
}

struct RecordCase {
    const char* name;
    Settings values;
    std::string_view bytes;
};

// Some literals are split after \x0A because a hex escape takes in every hex digit that follows:
// unsplit, the next "0" would become part of the escape.
const RecordCase WRITTEN_RECORDS[] = {
    {"example", {301, 301, 15, 0}, "\x33\x30\x31\x0D\x0A\x33\x30\x31\x0D\x0A\x31\x35\x0D\x0A\x30\x0D\x0A"},
    {"zeros", {0, 0, 0, 0}, "0\r\n0\r\n0\r\n0\r\n"},
    {"largest written by the calibrator", {800, 600, 359, 1}, "800\r\n600\r\n359\r\n1\r\n"},
    {"negative", {-90, 0, 0, 0}, "\x2D\x39\x30\x0D\x0A" "0\r\n0\r\n0\r\n"},
    {"extremes", {INT32_MIN, INT32_MAX, -1, 2}, "-2147483648\r\n2147483647\r\n-1\r\n2\r\n"},
};

TEST_F(SettingsFile, WritesFourDecimalLinesEndedByCrLfToANewFile)
{
    for (const RecordCase& c : WRITTEN_RECORDS) {
        SCOPED_TRACE(c.name);
        // A save does not shorten an existing file, so each case needs a new one. Otherwise the 14
        // bytes of "negative" would be followed by the last 4 of the 18-byte record before it.
        std::filesystem::remove(SETTINGS_FILE);
        EXPECT_TRUE(writeSettings(c.values));
        EXPECT_EQ(fileBytes(), c.bytes);
    }
}

TEST_F(SettingsFile, ReplacesAShorterOrEqualRecordWhole)
{
    const std::string_view example = WRITTEN_RECORDS[0].bytes;
    // These are 3, 17 and 0 bytes long against the 17 of the new record, so no old byte can
    // remain.
    for (std::string_view older : {"1\r\n"sv, "999\r\n999\r\n99\r\n1\r\n"sv, ""sv}) {
        SCOPED_TRACE(testing::PrintToString(std::string(older)));
        putFile(older);
        EXPECT_TRUE(writeSettings({301, 301, 15, 0}));
        EXPECT_EQ(fileBytes(), example);
    }
}

TEST_F(SettingsFile, LeavesTheTailOfALongerRecordAndReadsOnlyFourLines)
{
    putFile("800\r\n600\r\n359\r\n1\r\n");
    EXPECT_TRUE(writeSettings({0, 0, 0, 0}));
    // The old record has 18 bytes and the new one 12, written over it from the start. The last 6
    // old bytes stay, "9\r\n1\r\n", the 9 being the end of 359. They form lines five and six,
    // which reading never reaches.
    EXPECT_EQ(fileBytes(), "\x30\x0D\x0A\x30\x0D\x0A\x30\x0D\x0A\x30\x0D\x0A\x39\x0D\x0A\x31\x0D\x0A"sv);
    EXPECT_EQ(readSettings(), (Settings{0, 0, 0, 0}));
}

TEST_F(SettingsFile, RoundTripsEveryValueAsWritten)
{
    const Settings records[] = {
        {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {-1, -90, -359, -2},
        {900, 0, 360, 2},
        {INT32_MIN, INT32_MAX, -1, 1},
    };
    for (const Settings& record : records) {
        SCOPED_TRACE(testing::PrintToString(record));
        ASSERT_TRUE(writeSettings(record));
        EXPECT_EQ(readSettings(), record);
    }
}

struct ReadCase {
    const char* name;
    std::string_view bytes;
    Settings values;
};

// CR LF is one line end, while a CR, LF or zero byte otherwise ends a line alone; missing lines
// and lines without a number give 0. A lead byte of a multi-byte character claims the bytes after
// it even when they look like line ends: \xC3 takes the CR, so the first line runs on through the
// 5 and gives 0, and 7 is the second. If the file ends inside such a character, the rest is lost,
// as in "1\n\xF0\n7", where the 7 is not read.
const ReadCase READ_RECORDS[] = {
    {"CR LF", "301\r\n301\r\n15\r\n0\r\n", {301, 301, 15, 0}},
    {"LF alone", "301\n301\n15\n0\n", {301, 301, 15, 0}},
    {"CR alone", "301\r301\r15\r0\r", {301, 301, 15, 0}},
    {"no final line end", "301\r\n301\r\n15\r\n0", {301, 301, 15, 0}},
    {"mixed line ends", "301\n301\r15\r\n0\r", {301, 301, 15, 0}},
    {"zero bytes as line ends", "301\0" "301\0" "15\0" "0\0"sv, {301, 301, 15, 0}},
    {"LF CR is two line ends", "301\n\r301\n15\n0\n", {301, 0, 301, 15}},
    {"CR CR LF is two line ends", "301\r\r\n301\r\n15\r\n0\r\n", {301, 0, 301, 15}},
    {"blank line ended by LF alone", "1\n\n2\n3\n", {1, 0, 2, 3}},
    {"empty file", "", {0, 0, 0, 0}},
    {"two lines", "301\r\n301\r\n", {301, 301, 0, 0}},
    {"CR as the last byte", "301\r", {301, 0, 0, 0}},
    {"blank and wordy lines", "\r\nwidth\r\n  -15 degrees\r\n$1\r\n", {0, 0, -15, 1}},
    {"fifth line and more", "1\r\n2\r\n3\r\n4\r\n5\r\n\xFF\xC3\0garbage"sv, {1, 2, 3, 4}},
    {"values as read, unchecked", "900\r\n0\r\n-90\r\n-1\r\n", {900, 0, -90, -1}},
    {"byte-order mark", "\xEF\xBB\xBF" "301\r\n301\r\n15\r\n0\r\n", {0, 301, 15, 0}},
    {"CR inside a two-byte character", "\xC3\r" "5\r\n7\r\n8\r\n9\r\n", {0, 7, 8, 9}},
    {"LFs inside a four-byte character", "\xF0\n\n\n" "\n1\n2\n3\n", {0, 1, 2, 3}},
    {"zero byte inside a three-byte character", "\xE2\0" "9\n1\n2\n3\n"sv, {0, 1, 2, 3}},
    {"multi-byte character after the digits", "12\xE2\x82\xAC\n34\xC3\xA9\n5\n6\n", {12, 34, 5, 6}},
    {"stray continuation byte stands alone", "\xBF\n5\n6\n7\n", {0, 5, 6, 7}},
    {"bytes from F8 stand alone", "\xF8\n5\n6\n7\n", {0, 5, 6, 7}},
    {"stray bytes belong to their line", "\x80" "5\n\xFF" "6\n7\n8\n", {0, 0, 7, 8}},
    {"character cut short ends the file", "1\n\xF0\n7", {1, 0, 0, 0}},
    {"character cut short after digits", "1\n2\n3\n4\xE2\x82", {1, 2, 3, 4}},
};

TEST_F(SettingsFile, ReadsFourLinesByTheLineAndNumberRules)
{
    for (const ReadCase& c : READ_RECORDS) {
        SCOPED_TRACE(c.name);
        putFile(c.bytes);
        EXPECT_EQ(readSettings(), c.values);
        EXPECT_EQ(fileBytes(), c.bytes) << "reading changed the file";
    }
}

TEST_F(SettingsFile, ReadsALineOfAnyLength)
{
    std::string bytes(300000, ' ');
    // The bulk sits in turn before the number, in its leading zeros and after its digits. In the
    // third line the x is no hex digit, so "-$1F" ends there as -31, and the rest must still be
    // skipped to find the 1 on the fourth.
    bytes += "42\r\n" + std::string(300000, '0') + "7\r\n-$1F" + std::string(300000, 'x') + "\r\n1";
    putFile(bytes);
    EXPECT_EQ(readSettings(), (Settings{42, 7, -31, 1}));
}

TEST_F(SettingsFile, ReadingAMissingFileLeavesAnEmptyOneWithDefaultPermissions)
{
    // A fixed umask makes the expected mode independent of who runs the test: 0666 less 022 is
    // 0644. It is restored before any assertion can leave the test early.
    const mode_t previous = umask(022);
    const Settings read = readSettings();
    umask(previous);

    EXPECT_EQ(read, (Settings{0, 0, 0, 0}));
    struct stat st {};
    ASSERT_EQ(stat(SETTINGS_FILE, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(readSettings(), (Settings{0, 0, 0, 0}));
}

// Only a plain file is a record. A named pipe would hold the open or the read until someone writes
// to it and a device such as /dev/zero never ends, so each counts as a file that cannot be opened:
// at once, and without touching what is there.
TEST_F(SettingsFile, AnythingButAPlainFileIsNeitherWrittenNorRead)
{
    const struct {
        const char* kind;
        bool (*make)(const char* path);
        std::filesystem::file_type type;
    } notPlainFiles[] = {
        {"a folder", [](const char* path) { return std::filesystem::create_directory(path); },
         std::filesystem::file_type::directory},
        {"a named pipe", [](const char* path) { return mkfifo(path, 0600) == 0; },
         std::filesystem::file_type::fifo},
        {"a link to /dev/zero", [](const char* path) { return symlink("/dev/zero", path) == 0; },
         std::filesystem::file_type::character},
    };
    for (const auto& odd : notPlainFiles) {
        SCOPED_TRACE(odd.kind);
        std::filesystem::remove_all(SETTINGS_FILE);
        ASSERT_TRUE(odd.make(SETTINGS_FILE));
        EXPECT_FALSE(writeSettings({301, 301, 15, 0}));
        EXPECT_EQ(readSettings(), (Settings{0, 0, 0, 0}));
        // status() follows links, so an untouched link shows the character device behind it,
        // whereas a plain file put in its place would show as regular.
        EXPECT_EQ(std::filesystem::status(SETTINGS_FILE).type(), odd.type);
    }
}

// Peak memory is measured from a reset of the high-water mark, so the test's own file writing does
// not count.
TEST_F(SettingsFile, AHugeFileIsReadInLittleMemory)
{
    // 300 MiB of zeros followed by "42" make up a single first line, whose value is 42. A reader
    // that held the line whole would far exceed the 8 MiB allowed below.
    constexpr std::size_t LINE_BYTES = 300u << 20;
    {
        std::ofstream out(SETTINGS_FILE, std::ios::binary);
        const std::string zeros(1 << 20, '0');
        for (std::size_t written = 0; written < LINE_BYTES; written += zeros.size())
            out.write(zeros.data(), zeros.size());
        out << "42\r\n7\r\n";
    }
    if (!resetPeakMemory())
        GTEST_SKIP() << "the peak memory cannot be reset here";
    const long before = peakMemoryKib();
    EXPECT_EQ(readSettings(), (Settings{42, 7, 0, 0}));
    EXPECT_LT(peakMemoryKib() - before, 8 * 1024) << "KiB more at the peak";
}

TEST_F(SettingsFile, APathThatCannotBeCreatedFailsBothWays)
{
    EXPECT_FALSE(writeSettings({1, 2, 3, 4}, "no-such-folder/Default.cfg"));
    EXPECT_EQ(readSettings("no-such-folder/Default.cfg"), (Settings{0, 0, 0, 0}));
    EXPECT_FALSE(std::filesystem::exists("no-such-folder"));
}

TEST(SettingsWrite, ReportsAFullDevice)
{
    if (access("/dev/full", R_OK | W_OK) != 0)
        GTEST_SKIP() << "/dev/full is not available here";
    EXPECT_FALSE(writeSettings({301, 301, 15, 0}, "/dev/full"));
}

// The file-size limit cuts the first write() short and fails the next one with EFBIG, as a disk
// filling up part-way through the record would. The limit is set in a child so this process keeps
// its own.
TEST_F(SettingsFile, ReportsAWriteCutShortAfterWritingWhatFitted)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ kills a process that writes past the limit; ignored, it lets write()
        // return the error to writeSettings.
        signal(SIGXFSZ, SIG_IGN);
        // Five bytes are exactly "301\r\n", so the first line fits and nothing of the second does.
        const rlimit limit{5, 5};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(2);
        // The exit code is inverted: 0 means the save reported its failure. _exit also keeps the
        // child from going on to run the remaining tests.
        _exit(writeSettings({301, 301, 15, 0}) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the cut-short save was reported as done; 2: no limit";
    EXPECT_EQ(fileBytes(), "301\r\n");
}

// A save onto a full disk or a read-only one fails with the system's reason, and leaves the folder
// as it was: no empty Default.cfg that was not there, an old record untouched.
TEST(SettingsWrite, OnAFullOrReadOnlyFileSystemSaysWhyAndLeavesTheFilesAsTheyWere)
{
    struct Case {
        const char* name;
        const char* oldRecord;  // null: no Default.cfg before the save
        bool readOnly;          // otherwise full
        const char* reason;
    } cases[] = {
        {"full, no file before", nullptr, false, "No space left on device"},
        {"read-only, no file before", nullptr, true, "Read-only file system"},
        {"read-only, a record before", "401\r\n401\r\n0\r\n0\r\n", true, "Read-only file system"},
    };
    for (const Case& c : cases) {
        SmallFileSystem disk;
        if (!disk.mounted())
            GTEST_SKIP() << "cannot mount a small file system here: " << disk.error();
        const std::string path = disk.file(SETTINGS_FILE);
        // The old record has to be in place before the disk is filled or made read-only, since it
        // could not be written afterwards.
        if (c.oldRecord)
            std::ofstream(path, std::ios::binary) << c.oldRecord;
        ASSERT_TRUE(c.readOnly ? disk.makeReadOnly() : disk.fill()) << c.name;
        // Taken after the disk is prepared, so that anything fill() leaves there counts as present
        // before the save.
        const std::set<std::string> before = disk.names();

        std::string why;
        EXPECT_FALSE(writeSettings({301, 301, 15, 0}, path.c_str(), &why)) << c.name;
        EXPECT_EQ(why, c.reason) << c.name;
        EXPECT_EQ(disk.names(), before) << c.name;
        if (c.oldRecord) {
            // Equal names would not reveal a record that was emptied or partly overwritten, so its
            // bytes are compared too.
            std::ifstream kept(path, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.oldRecord) << c.name;
        }
    }
}

}  // namespace
}  // namespace kelvane
