#pragma once

#include <cstddef>
#include <string>

namespace kelvane {

// The bytes of one of the user's small files beside Default.cfg (the site, the axis), read only
// when it is a plain file of at most maxBytes.
struct SmallFileReading {
    bool exists = false;  // false: no file at all, which is nobody's mistake
    std::string bytes;
    std::string problem;  // when it exists but cannot be taken: why, in the system's words
};

// tooLargeWhat names what the file should hold ("a site"), for the message of a file too large.
SmallFileReading readSmallFile(const char* path, size_t maxBytes, const char* tooLargeWhat);

// Written whole to a new file that then takes the old one's name, so that a failed save leaves the
// old file as it was. True only when the new file is in place; otherwise failureReason, when
// given, says why in the system's words.
bool replaceFile(const char* path, const std::string& bytes, std::string* failureReason = nullptr);

}  // namespace kelvane
