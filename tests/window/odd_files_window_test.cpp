// Every file the programs read, replaced by something that is no plain file or by a huge one: the
// program still starts, shows its picture, answers the close box with exit 0, and its memory stays
// near what it takes with the usual files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "desktop.h"
#include "program_driver.h"
#include "reticle.h"
#include "settings.h"
#include "sky_match.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Program;

const fs::path bin = KELVANE_BIN_DIR;

// Reading any of these whole costs far more than this; the programs' own memory varies by less.
constexpr long MEMORY_MARGIN_KIB = 60 * 1024;
constexpr std::size_t HUGE_LINE_BYTES = 300u << 20;

enum class Reach { AtStart, AfterMirrorClick };

struct ReadFile {
    const char* program;
    const char* title;
    const char* file;
    const char* settings;  // what Default.cfg holds when it is not the file under test
    Reach reach;
};

void PrintTo(const ReadFile& read, std::ostream* out) { *out << read.program << " reading " << read.file; }

const ReadFile READ_FILES[] = {
    {"kelvane-main", "Kelvane Main", SETTINGS_FILE, nullptr, Reach::AtStart},
    {"kelvane-main", "Kelvane Main", RETICLE_FILE, "301\r\n301\r\n0\r\n0\r\n", Reach::AtStart},
    {"kelvane-main", "Kelvane Main", RETICLE_MIRROR_FILE, "301\r\n301\r\n0\r\n1\r\n", Reach::AtStart},
    {"kelvane-calibrate", "Kelvane Calibrate", RETICLE_FILE, nullptr, Reach::AtStart},
    {"kelvane-calibrate", "Kelvane Calibrate", RETICLE_MIRROR_FILE, nullptr, Reach::AfterMirrorClick},
};

// One 300 MB file with no line end, shared by every case through hard links and removed at exit.
class HugeLineFile {
public:
    HugeLineFile() : path_(fs::temp_directory_path() / ("kelvane-huge-line-" + std::to_string(getpid())))
    {
        std::ofstream out(path_, std::ios::binary);
        const std::string digits(1 << 20, '7');
        for (std::size_t written = 0; written < HUGE_LINE_BYTES; written += digits.size())
            out.write(digits.data(), digits.size());
    }
    ~HugeLineFile() { fs::remove(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

const fs::path& hugeLineFile()
{
    static const HugeLineFile file;
    return file.path();
}

struct OddFile {
    const char* kind;
    bool (*make)(const fs::path& path);
};

const OddFile ODD_FILES[] = {
    {"a named pipe", [](const fs::path& path) { return mkfifo(path.c_str(), 0600) == 0; }},
    {"a link to /dev/zero", [](const fs::path& path) { return symlink("/dev/zero", path.c_str()) == 0; }},
    {"a folder", [](const fs::path& path) { return fs::create_directory(path); }},
    {"a 300 MB single line", [](const fs::path& path) { return link(hugeLineFile().c_str(), path.c_str()) == 0; }},
};

long peakMemoryKib(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return -1;
}

class OddFilesWindowTest : public ::testing::TestWithParam<ReadFile>, protected testing::ProgramDriver {
protected:
    void SetUp() override
    {
        if (!desktop.ok())
            GTEST_SKIP() << "no X display";
        folder_ = fs::temp_directory_path() / ("kelvane-odd-files-" + std::to_string(getpid()));
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A fresh folder with the usual files, the one under test replaced by odd (or left as it is).
    void prepareFolder(const ReadFile& read, const OddFile* odd)
    {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::copy(bin / "Pics", folder_ / "Pics");
        if (read.settings)
            std::ofstream(folder_ / SETTINGS_FILE, std::ios::binary) << read.settings;
        if (odd) {
            fs::remove(folder_ / read.file);
            ASSERT_TRUE(odd->make(folder_ / read.file)) << odd->kind;
        }
    }

    // Runs the program until it has read the file, and gives its peak memory.
    long runAndClose(const ReadFile& read)
    {
        Program program((bin / read.program).string(), {}, {{"KELVANE_CAMERA", "sky"}, {"DISPLAY", desktop.name()}},
                        folder_.string());
        const auto window = desktop.findWindow(read.title, 15s);
        EXPECT_TRUE(window) << program.standardError();
        if (!window)
            return -1;
        testing::grabOnceTheSkyShows(desktop, *window, 800, 600);
        if (read.reach == Reach::AfterMirrorClick) {
            click(*window, testing::calibrate::CLOCK_VISIBLE);
            click(*window, testing::calibrate::MIRROR);
            // The sky still turns: the loop has come past the click. Two changes in a row, since one
            // could be a picture already on its way when the click was taken.
            for (int change = 0; change < 2; ++change) {
                const testing::RgbImage before = desktop.grabClient(*window, 800, 600);
                const testing::RgbImage after = desktop.grabClientWhen(
                    *window, 800, 600, [&](const testing::RgbImage& now) { return now.pixels != before.pixels; });
                EXPECT_NE(after.pixels, before.pixels) << "change " << change;
            }
        }
        const long peak = peakMemoryKib(program.pid());
        closeAndExpectZero(program, *window);
        return peak;
    }

    fs::path folder_;
};

TEST_P(OddFilesWindowTest, StartsAnswersTheCloseBoxAndKeepsItsMemory)
{
    const ReadFile& read = GetParam();
    prepareFolder(read, nullptr);
    const long usual = runAndClose(read);
    ASSERT_GT(usual, 0);
    for (const OddFile& odd : ODD_FILES) {
        SCOPED_TRACE(std::string(read.file) + " is " + odd.kind);
        prepareFolder(read, &odd);
        const long peak = runAndClose(read);
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, usual + MEMORY_MARGIN_KIB) << "KiB at the peak, against " << usual << " with the usual files";
    }
}

std::string caseName(const ::testing::TestParamInfo<ReadFile>& info)
{
    std::string name = std::string(info.param.program) + "_" + info.param.file;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EachFileRead, OddFilesWindowTest, ::testing::ValuesIn(READ_FILES), caseName);

}  // namespace
}  // namespace kelvane
