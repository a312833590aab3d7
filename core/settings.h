#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

// The reticle fit that Kelvane Calibrate saves and Kelvane Main reads back.
struct Settings {
    int32_t width = 0;
    int32_t height = 0;
    int32_t angle = 0;
    int32_t mirrored = 0;
    friend bool operator==(const Settings&, const Settings&) = default;
};

inline constexpr const char* SETTINGS_FILE = "Default.cfg";

// True only when the whole record reached the file. A failed save leaves no empty file where there
// was none, and says why in failureReason when given one (the system's words: "No space left on
// device", "Read-only file system"; or that another program holds the file).
bool writeSettings(const Settings& settings, const char* path = SETTINGS_FILE, std::string* failureReason = nullptr);
// Zeros for every value the file cannot give.
Settings readSettings(const char* path = SETTINGS_FILE);

// The record exactly as writeSettings lays it at the start of the file.
std::string formatSettings(const Settings& settings);
// What readSettings makes of a file holding these bytes; everything after the fourth line is ignored.
Settings parseSettings(std::string_view fileBytes);
// The value of one line's text, given without its line end.
int32_t parseSettingsValue(std::string_view line);

// Stands in for open(2). A test passes one that refuses the update open, because a user who may
// write anywhere (root) never meets a read-only file otherwise.
using FileOpener = int (*)(const char* path, int flags, unsigned mode);
Settings readSettings(const char* path, FileOpener openFile);

}  // namespace kelvane
