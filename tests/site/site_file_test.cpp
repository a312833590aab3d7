#include "site_file.h"

#include <gtest/gtest.h>

#include "small_file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// The programs find Site.cfg in their working folder; each test gets a fresh, empty one.
class SiteFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = (fs::temp_directory_path() / "kelvane-site-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        directory_ = name;
        previous_ = fs::current_path();
        fs::current_path(directory_);
    }
    void TearDown() override
    {
        fs::current_path(previous_);
        fs::permissions(directory_, fs::perms::owner_all);
        fs::remove_all(directory_);
    }
    static void putFile(const std::string& bytes)
    {
        std::ofstream(SITE_FILE, std::ios::binary) << bytes;
    }
    static std::string fileBytes()
    {
        std::ifstream in(SITE_FILE, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path directory_;
    fs::path previous_;
};

TEST_F(SiteFileTest, ReadsAValidFile)
{
    putFile("52.1\n4.3\n");
    EXPECT_EQ(readSiteFile(), (astro::Site{52.1, 4.3}));
    putFile("-33.87\r\n151.21\r\n");
    EXPECT_EQ(readSiteFile(), (astro::Site{-33.87, 151.21}));
}

TEST_F(SiteFileTest, NoSiteYetForWhatIsNoSiteFile)
{
    EXPECT_FALSE(readSiteFile()) << "missing";
    putFile("");
    EXPECT_FALSE(readSiteFile()) << "empty";
    putFile("52.1\nfour\n");
    EXPECT_FALSE(readSiteFile()) << "not a number";
    putFile("52.1\n4.3\n" + std::string(2000, '\n'));
    EXPECT_FALSE(readSiteFile()) << "larger than a site file can be";
    fs::remove(SITE_FILE);
    fs::create_directory(SITE_FILE);
    EXPECT_FALSE(readSiteFile()) << "a folder";
    fs::remove(SITE_FILE);
    // A FIFO with no writer would hold a blocking open for ever.
    ASSERT_EQ(mkfifo(SITE_FILE, 0600), 0);
    EXPECT_FALSE(readSiteFile()) << "a FIFO";
}

TEST_F(SiteFileTest, UnreadableFileIsNoSiteYet)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads a file whatever its mode";
    putFile("52.1\n4.3\n");
    fs::permissions(SITE_FILE, fs::perms::none);
    EXPECT_FALSE(readSiteFile());
}

TEST_F(SiteFileTest, WritesAWholeFileThatReadsBack)
{
    putFile("1\n2\nsomething much longer than the new site\n");
    ASSERT_TRUE(writeSiteFile({-33.87, 151.21}));
    EXPECT_EQ(fileBytes(), "-33.87\n151.21\n");
    EXPECT_EQ(readSiteFile(), (astro::Site{-33.87, 151.21}));
    EXPECT_FALSE(fs::exists(std::string(SITE_FILE) + ".new"));
}

TEST_F(SiteFileTest, FailedWriteKeepsTheOldSite)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    putFile("52.1\n4.3\n");
    fs::permissions(directory_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(writeSiteFile({-33.87, 151.21}));
    EXPECT_EQ(fileBytes(), "52.1\n4.3\n");
}

TEST_F(SiteFileTest, FailedWriteLeavesTheOldSiteEvenForRoot)
{
    putFile("52.1\n4.3\n");
    fs::create_directory(std::string(SITE_FILE) + ".new");  // the new file cannot be made
    EXPECT_FALSE(writeSiteFile({-33.87, 151.21}));
    EXPECT_EQ(fileBytes(), "52.1\n4.3\n");
}

TEST_F(SiteFileTest, FailedWriteIntoAFolderInTheWayKeepsIt)
{
    // Works for root too: a folder cannot be replaced by a file.
    fs::create_directory(SITE_FILE);
    EXPECT_FALSE(writeSiteFile({52.1, 4.3}));
    EXPECT_TRUE(fs::is_directory(SITE_FILE));
    EXPECT_FALSE(fs::exists(std::string(SITE_FILE) + ".new"));
}

// Onto a full disk or a read-only one: the system's reason, the old site untouched, and neither a
// half-written new file nor an empty Site.cfg left behind.
TEST(SiteFileWrite, OnAFullOrReadOnlyFileSystemSaysWhyAndLeavesTheFilesAsTheyWere)
{
    struct Case {
        const char* name;
        const char* oldSite;  // null: no Site.cfg before the save
        bool readOnly;        // otherwise full
        const char* reason;
    } cases[] = {
        {"full, no file before", nullptr, false, "No space left on device"},
        {"full, a site before", "52.1\n4.3\n", false, "No space left on device"},
        {"read-only, no file before", nullptr, true, "Read-only file system"},
        {"read-only, a site before", "52.1\n4.3\n", true, "Read-only file system"},
    };
    for (const Case& c : cases) {
        SmallFileSystem disk;
        if (!disk.mounted())
            GTEST_SKIP() << "cannot mount a small file system here: " << disk.error();
        const std::string path = disk.file(SITE_FILE);
        if (c.oldSite)
            std::ofstream(path, std::ios::binary) << c.oldSite;
        ASSERT_TRUE(c.readOnly ? disk.makeReadOnly() : disk.fill()) << c.name;
        const std::set<std::string> before = disk.names();

        std::string why;
        EXPECT_FALSE(writeSiteFile({-33.87, 151.21}, path.c_str(), false, &why)) << c.name;
        EXPECT_EQ(why, c.reason) << c.name;
        EXPECT_EQ(disk.names(), before) << c.name;
        if (c.oldSite) {
            std::ifstream kept(path, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.oldSite) << c.name;
        }
    }
}

// The box "Use GPS when it has a fix" checked, as it starts, writes the file as it always was;
// unchecked adds one line, which reads back.
TEST_F(SiteFileTest, TheGpsChoiceIsALineOnlyWhenGpsIsOff)
{
    ASSERT_TRUE(writeSiteFile({52.1, 4.3}, SITE_FILE, true));
    EXPECT_EQ(fileBytes(), "52.1\n4.3\n");
    EXPECT_TRUE(readSiteFileExplained().contents->useGps);
    ASSERT_TRUE(writeSiteFile({52.1, 4.3}, SITE_FILE, false));
    EXPECT_EQ(fileBytes(), "52.1\n4.3\ngps off\n");
    const SiteFileReading reading = readSiteFileExplained();
    ASSERT_TRUE(reading.contents) << reading.problem;
    EXPECT_FALSE(reading.contents->useGps);
    EXPECT_EQ(reading.contents->site, (astro::Site{52.1, 4.3}));
}

}  // namespace
}  // namespace kelvane
