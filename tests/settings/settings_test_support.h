/*
 * Gives the settings tests a readable print of Settings for failure messages and a fixture that
 * runs each test in a temporary working directory of its own. SetUp creates the directory and
 * moves into it, and TearDown moves back and deletes it. In between, putFile and fileBytes handle
 * raw bytes without going through the settings code.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>

#include "settings.h"

namespace kelvane {

inline void PrintTo(const Settings& s, std::ostream* out)
{
    *out << '{' << s.width << ", " << s.height << ", " << s.angle << ", " << s.mirrored << '}';
}

// The programs find "Default.cfg" in their working directory, so every test gets a fresh, empty one.
class InFreshDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = (std::filesystem::temp_directory_path() / "kelvane-settings-XXXXXX").string();
        // mkdtemp replaces the six X in place, so name holds the real path afterwards.
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        directory_ = name;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(directory_);
    }

    void TearDown() override
    {
        // Leave before deleting, or the process would stand in a removed directory and the next
        // SetUp could not read its current path.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(directory_);
    }

    static void putFile(std::string_view bytes, const char* path = SETTINGS_FILE)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
    }

    static std::string fileBytes(const char* path = SETTINGS_FILE)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path directory_;
    std::filesystem::path previous_;
};

}  // namespace kelvane
