#pragma once

#include <cstdint>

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

// True only when the whole record reached the file.
bool writeSettings(const Settings& settings, const char* path = SETTINGS_FILE);
// Zeros for every value the file cannot give.
Settings readSettings(const char* path = SETTINGS_FILE);

}  // namespace kelvane
