// Kelvane installed into a throwaway prefix and started as a desktop menu starts it: through the
// Exec line of its menu entry, with a fresh home, on the simulated sky.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "desktop.h"
#include "program_driver.h"
#include "png_image.h"
#include "reticle.h"
#include "sky_match.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Desktop;
using testing::Program;
using testing::RgbImage;
using namespace testing::calibrate;
using Environment = std::map<std::string, std::string>;

// Spaces, quotes and a dollar sign: the menu entries and the launchers must hand the prefix on as it is.
const fs::path prefix = fs::temp_directory_path() / ("kelvane prefix \"$HOME\" " + std::to_string(getpid()));

// A file that is missing or cannot be read gives an empty string, the same as an empty file.
// Polling loops can therefore call this before the file exists.
std::string bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A file that is missing or does not decode gives an empty image instead of an error, so callers
// have to check the size.
RgbaImage decodeFile(const fs::path& file)
{
    const std::string bytes = bytesOf(file);
    auto image = decodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return image ? *image : RgbaImage{};
}

// Turns \s, \n, \t and \r into their characters and drops the backslash before any other. It is a
// single pass: four backslashes become two, which the argument quoting then halves again.
std::string unescapeEntryString(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and stays as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char c = value[++i];
        out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// The words of an Exec value as a desktop launcher reads them: the entry file's string escapes
// first, then the quoting of arguments; %% is a literal percent sign.
std::vector<std::string> execWords(const std::string& value)
{
    // The order of the two passes matters. A dollar sign written as \\$ in the file is \$ after
    // this one, and inside quotes that becomes a plain $.
    const std::string line = unescapeEntryString(value);
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word being empty, so that a pair of quotes with nothing between them still
    // counts as an argument.
    bool inWord = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Tested before the quotes, so that %% shrinks to one percent sign inside them too. Any
        // other field code passes through as ordinary text.
        if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
            word += line[++i];
            inWord = true;
        } else if (quoted) {
            if (c == '"')
                quoted = false;
            else
                word += c == '\\' && i + 1 < line.size() ? line[++i] : c;
        } else if (c == '"') {
            // A quote may also open in the middle of a word: a"b c" is the one word ab c.
            quoted = inWord = true;
        } else if (c == ' ') {
            // Several spaces in a row end one word and add no empty ones.
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no space after it to end it.
    if (inWord)
        words.push_back(word);
    return words;
}

// Takes the first line that begins with Exec= and drops those five characters. A missing file or a
// file without such a line gives no words.
std::vector<std::string> execLineOf(const std::string& entry)
{
    std::ifstream in(prefix / "share/applications" / entry);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("Exec="))
            return execWords(line.substr(5));
    return {};
}

// The sky with the reticle centred at that size and unturned, as the reference draws it.
testing::ReticleOnSky centredReticle(const RgbaImage& reticle, int32_t width, int32_t height)
{
    // The result points at the caller's reticle, which has to outlive it.
    const ReticlePosition centre = centreReticle(width, height);
    return {&reticle, width, height, 0.0, centre.x, centre.y};
}

// Installs once for each test suite, as that takes long, and gives each test a fresh home. A suite
// derived from this one runs the install again, after the earlier suite's prefix has been removed.
class InstalledKelvane : public ::testing::Test {
protected:
    // The install writes its list of files into the build folder: the list of a real install made
    // from that folder is put back afterwards.
    static void SetUpTestSuite()
    {
        const fs::path manifest = fs::path(KELVANE_BUILD_DIR) / "install_manifest.txt";
        const bool hadManifest = fs::exists(manifest);
        // Read before the install runs, because the install overwrites the file.
        const std::string previousManifest = bytesOf(manifest);
        // Leftovers under the same name would show up as extra files in the comparison with
        // INSTALLED_FILES.
        fs::remove_all(prefix);
        Program install(KELVANE_CMAKE, {"--install", KELVANE_BUILD_DIR, "--prefix", prefix.string()}, {}, "/");
        installExit = install.waitForExit(120s);
        installErrors = install.standardError();
        installManifest = bytesOf(manifest);
        // Without an earlier list the new one is deleted, so the build folder ends as it began.
        if (hadManifest)
            std::ofstream(manifest, std::ios::binary) << previousManifest;
        else
            fs::remove(manifest);
    }
    static void TearDownTestSuite() { fs::remove_all(prefix); }

    void SetUp() override
    {
        // The install's result is only stored in SetUpTestSuite and is checked here, so each test
        // of a failed install fails with its error output. An installExit without a value fails
        // too, since it does not equal 0.
        ASSERT_EQ(installExit, 0) << installErrors;
        fs::remove_all(home);
        fs::create_directories(home);
    }
    void TearDown() override { fs::remove_all(home); }

    // Static because SetUpTestSuite fills them before any fixture object exists.
    static std::optional<int> installExit;
    static std::string installErrors;
    static std::string installManifest;
    // The process ID keeps parallel runs apart, and the space puts the launchers' quoting to the
    // test once more.
    const fs::path home = fs::temp_directory_path() / ("kelvane home " + std::to_string(getpid()));
};

std::optional<int> InstalledKelvane::installExit;
std::string InstalledKelvane::installErrors;
std::string InstalledKelvane::installManifest;

class InstalledKelvaneOnTheDesktop : public InstalledKelvane, protected testing::ProgramDriver {
protected:
    void SetUp() override
    {
        // Comes before the base SetUp, so that a machine without a display skips the test whatever
        // the install did. GTEST_SKIP returns from here, and the test body does not run.
        if (!desktop.ok())
            GTEST_SKIP() << "no X display";
        InstalledKelvane::SetUp();
    }

    // Starts the program of a menu entry as the menu does, from the home folder.
    std::unique_ptr<Program> startFromMenu(const std::string& entry, const std::string& xdgDataHome)
    {
        const std::vector<std::string> words = execLineOf(entry);
        EXPECT_FALSE(words.empty()) << "no Exec line in " << entry;
        markStarted();
        const Environment environment = {{"HOME", home.string()},
                                         {"XDG_DATA_HOME", xdgDataHome},
                                         {"KELVANE_CAMERA", "sky"},
                                         {"DISPLAY", desktop.name()}};
        // The failed expectation above does not stop the function, so an empty list must be
        // harmless here: !words.empty() adds 1 to skip the program's name, or 0 when there is
        // nothing to skip.
        return std::make_unique<Program>(words.empty() ? "" : words[0],
                                         std::vector<std::string>(words.begin() + !words.empty(), words.end()),
                                         environment, home.string());
    }
};

// The process is the installed program itself, in the user's Kelvane folder.
void expectInstalledProgramIn(const Program& program, const std::string& name, const fs::path& folder)
{
    // The exe link names the file that the process runs now. A launcher script that stayed as the
    // parent would show its interpreter, so the launcher has to replace itself with the program.
    const fs::path proc = "/proc/" + std::to_string(program.pid());
    EXPECT_EQ(fs::read_symlink(proc / "exe"), fs::canonical(prefix / "lib/kelvane" / name));
    EXPECT_EQ(fs::read_symlink(proc / "cwd"), fs::canonical(folder));
}

void expectPicturesLinked(const fs::path& folder)
{
    // With an error code, a missing link or a real folder gives an empty path and a failed
    // comparison with the reason, where the other overload would throw.
    std::error_code notALink;
    EXPECT_EQ(fs::read_symlink(folder / "Pics", notALink), fs::canonical(prefix / "share/kelvane/Pics"))
        << notALink.message();
}

bool waitForFile(const fs::path& file, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    // Looked up once more after the loop, so a file that appears during the last sleep still
    // counts.
    return fs::exists(file);
}

// Client-area points inside the controls.

TEST_F(InstalledKelvaneOnTheDesktop, ACalibrationSavedFromTheMenuIsWhatMainFromTheMenuShows)
{
    const std::string dataHome = (home / "my data").string();
    const fs::path folder = home / "my data" / "kelvane";
    const RgbaImage reticle = decodeFile(prefix / "share/kelvane" / RETICLE_FILE);
    ASSERT_GT(reticle.width, 0) << "the reticle pictures were not installed";
    // Three clicks on GROW below add 3 to each side, so the saved size differs from the natural
    // one.
    const int32_t savedWidth = reticle.width + 3;
    const int32_t savedHeight = reticle.height + 3;
    // Four lines, each ended by CR LF: a picture of 600 by 600 would give 603, 603, 0 and 0.
    const std::string savedBytes = std::to_string(savedWidth) + "\r\n" + std::to_string(savedHeight) + "\r\n0\r\n0\r\n";

    {
        auto calibrate = startFromMenu("org.kelvane.Calibrate.desktop", dataHome);
        const auto window = desktop.findWindow("Kelvane Calibrate", 10s);
        ASSERT_TRUE(window) << calibrate->standardError();
        expectInstalledProgramIn(*calibrate, "kelvane-calibrate", folder);
        expectPicturesLinked(folder);
        testing::grabOnceTheSkyShows(desktop, *window, 800, 600);

        click(*window, CLOCK_VISIBLE);
        click(*window, GROW, 3);
        click(*window, SAVE);
        // The click may return before the program has written the file, so this waits up to 5 s.
        // Comparing the whole content also sits out a half-written file.
        for (int attempt = 0; attempt < 50 && bytesOf(folder / "Default.cfg") != savedBytes; ++attempt)
            std::this_thread::sleep_for(100ms);
        EXPECT_EQ(bytesOf(folder / "Default.cfg"), savedBytes);
        closeAndExpectZero(*calibrate, *window);
    }
    {
        // The first program has closed by now, so the saved file is all that can carry the size
        // over.
        auto main = startFromMenu("org.kelvane.Main.desktop", dataHome);
        const auto window = desktop.findWindow("Kelvane Main", 10s);
        ASSERT_TRUE(window) << main->standardError();
        expectInstalledProgramIn(*main, "kelvane-main", folder);
        testing::grabOnceTheSkyShows(desktop, *window, 800, 600);

        click(*window, CLOCK_VISIBLE);
        // Gives the program time to draw the result of the click before the picture is taken.
        std::this_thread::sleep_for(300ms);
        const RgbImage shown = desktop.grabClient(*window, 800, 600);
        const testing::SkyMatch saved =
            testing::bestSkyMatch(shown, framesSinceStart(), centredReticle(reticle, savedWidth, savedHeight));
        EXPECT_LE(saved.differing, 50) << "frame " << saved.frame;
        // The same frame with the reticle at its natural size: the saved size is what made the match.
        EXPECT_GT(testing::differingFromSky(shown, saved.frame, centredReticle(reticle, reticle.width, reticle.height)),
                  1000);
        closeAndExpectZero(*main, *window);
        // Running and closing the main program must leave the saved calibration as it was.
        EXPECT_EQ(bytesOf(folder / "Default.cfg"), savedBytes);
    }
}

// What the user's Kelvane folder holds before the start, and where it is.
enum class Before { NOTHING, LINK_TO_AN_OLD_INSTALL, OWN_PICTURES };

// One start of the main program: the setting it is given, the folder it must then use, and what
// lies there beforehand.
struct FolderCase {
    const char* what;
    std::string xdgDataHome;  // taken under the home folder when it is absolute
    bool absolute;
    fs::path folderInHome;
    Before before;
};

TEST_F(InstalledKelvaneOnTheDesktop, MainFromTheMenuRunsInTheUsersFolderWithThePicturesThere)
{
    const FolderCase cases[] = {
        {"XDG_DATA_HOME empty", "", false, ".local/share/kelvane", Before::NOTHING},
        {"XDG_DATA_HOME relative, which is ignored", "data", false, ".local/share/kelvane",
         Before::LINK_TO_AN_OLD_INSTALL},
        {"XDG_DATA_HOME absolute", "data home", true, "data home/kelvane", Before::OWN_PICTURES},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left; two of the cases share a folder.
        fs::remove_all(home);
        const fs::path folder = home / c.folderInHome;
        // Also makes the home folder again, which the program is started from.
        fs::create_directories(folder);
        // The target does not exist, so fs::exists() would deny that there is anything here. The
        // link must still be replaced by one to the new install.
        if (c.before == Before::LINK_TO_AN_OLD_INSTALL)
            fs::create_directory_symlink("/nonexistent/old prefix/share/kelvane/Pics", folder / "Pics");
        if (c.before == Before::OWN_PICTURES) {
            fs::create_directory(folder / "Pics");
            std::ofstream(folder / "Pics/mine.png") << "the user's own";
        }

        // An absolute path can be made only here, since the table does not know the home folder.
        const std::string xdgDataHome = c.absolute ? (home / c.xdgDataHome).string() : c.xdgDataHome;
        auto main = startFromMenu("org.kelvane.Main.desktop", xdgDataHome);
        const auto window = desktop.findWindow("Kelvane Main", 10s);
        ASSERT_TRUE(window) << main->standardError();
        expectInstalledProgramIn(*main, "kelvane-main", folder);
        EXPECT_TRUE(waitForFile(folder / "Default.cfg", 5s));
        if (c.before == Before::OWN_PICTURES) {
            EXPECT_FALSE(fs::is_symlink(folder / "Pics"));
            EXPECT_EQ(bytesOf(folder / "Pics/mine.png"), "the user's own");
        } else {
            expectPicturesLinked(folder);
        }
        closeAndExpectZero(*main, *window);
        // bytesOf() gives an empty string for a missing file too; the wait above has shown that
        // this one exists.
        EXPECT_EQ(bytesOf(folder / "Default.cfg"), "");
    }
}

// What README.md's uninstall steps remove, and what uninstalling by the install's list removes.
const std::set<std::string> INSTALLED_FILES = {
    "bin/kelvane-calibrate",
    "bin/kelvane-main",
    "bin/kelvane-probe",
    "lib/kelvane/kelvane-calibrate",
    "lib/kelvane/kelvane-main",
    "lib/kelvane/kelvane-probe",
    "lib/kelvane/libescapi.so",
    "share/applications/org.kelvane.Calibrate.desktop",
    "share/applications/org.kelvane.Main.desktop",
    "share/icons/hicolor/scalable/apps/org.kelvane.Kelvane.svg",
    "share/kelvane/Pics/Polar-Clock-Mirror.png",
    "share/kelvane/Pics/Polar-Clock.png",
};

TEST_F(InstalledKelvane, PutsExactlyTheDocumentedFilesAndListsThemAll)
{
    std::set<std::string> put;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(prefix))
        if (!entry.is_directory())
            put.insert(fs::relative(entry.path(), prefix).string());
    // Comparing whole sets catches a file too many as well as one too few.
    EXPECT_EQ(put, INSTALLED_FILES);

    std::set<std::string> listed;
    std::istringstream lines(installManifest);
    // The list holds one full path a line; made relative to the prefix, they compare with the same
    // names.
    for (std::string line; std::getline(lines, line);)
        listed.insert(fs::relative(line, prefix).string());
    EXPECT_EQ(listed, INSTALLED_FILES);
}

TEST_F(InstalledKelvane, TheProbeRunsFromTheInstallAndSavesInTheCallersFolder)
{
    // Started through its launcher in bin with a bare file name, so the picture lands in the home
    // folder only if the launcher keeps the caller's working folder. The space checks that the
    // name stays one argument.
    Program probe((prefix / "bin/kelvane-probe").string(), {"--save", "0", "sky frame.png"},
                  Environment{{"KELVANE_CAMERA", "sky"}}, home.string());
    ASSERT_EQ(probe.waitForExit(20s), 0) << probe.standardError();
    // If nothing was saved, the image is empty and the size checks fail.
    const RgbaImage frame = decodeFile(home / "sky frame.png");
    EXPECT_EQ(frame.width, 800);
    EXPECT_EQ(frame.height, 600);
}

TEST_F(InstalledKelvane, TheMenuEntriesPassTheValidator)
{
    const fs::path validator = "/usr/bin/desktop-file-validate";
    // The validator is an optional tool, so its absence skips the test instead of failing it.
    if (!fs::exists(validator))
        GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
    for (const char* entry : {"org.kelvane.Calibrate.desktop", "org.kelvane.Main.desktop"}) {
        Program validate(validator.string(), {(prefix / "share/applications" / entry).string()}, {}, "/");
        EXPECT_EQ(validate.waitForExit(20s), 0) << entry << ": " << validate.standardError();
    }
}

}  // namespace
}  // namespace kelvane
