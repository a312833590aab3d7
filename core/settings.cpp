#include "settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>

namespace kelvane {
namespace {

// The umask takes away what the user's defaults deny, as for any other file they create.
constexpr unsigned NEW_FILE_MODE = 0666;
constexpr std::size_t READ_CHUNK_BYTES = 4096;

int openWithSystem(const char* path, int flags, unsigned mode)
{
    return ::open(path, flags, static_cast<mode_t>(mode));
}

// Calibrate and Main must never see each other's half-done work. A held lock makes the open fail
// at once instead of waiting, so a save never freezes the calibrator's window.
int lockOrClose(int fd)
{
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int openForUpdate(const char* path, FileOpener openFile)
{
    return lockOrClose(openFile(path, O_RDWR | O_CREAT, NEW_FILE_MODE));
}

// A record the user has made read-only is still theirs to use; only the update open is given up,
// never the lock.
int openForReading(const char* path, FileOpener openFile)
{
    int fd = openFile(path, O_RDWR | O_CREAT, NEW_FILE_MODE);
    if (fd < 0)
        fd = openFile(path, O_RDONLY, 0);
    return lockOrClose(fd);
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool readAll(int fd, std::string& bytes)
{
    std::array<char, READ_CHUNK_BYTES> chunk;
    for (;;) {
        ssize_t got = read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

void appendLine(std::string& record, int32_t value)
{
    std::array<char, 11> digits;  // "-2147483648" is the longest
    char* end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    record.append(digits.data(), end);
    record.append("\r\n");
}

// Bytes that cannot start a character (stray continuation bytes, 0xF8 and up) stand alone, as a
// question mark would; only the leads say how many bytes follow, whatever those bytes are.
std::size_t characterLength(unsigned char lead)
{
    if (lead < 0xC0 || lead > 0xF7)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return 4;
}

bool isLineEnd(unsigned char byte)
{
    return byte == '\n' || byte == '\r' || byte == '\0';
}

// Hands out the lines of a file's bytes as views into them, without their line ends. Once the
// bytes run out, every further line is empty.
class LineReader {
public:
    explicit LineReader(std::string_view bytes) : bytes_(bytes) {}

    std::string_view next()
    {
        const std::size_t start = pos_;
        while (pos_ < bytes_.size()) {
            const auto byte = static_cast<unsigned char>(bytes_[pos_]);
            if (isLineEnd(byte))
                return endLineAt(start, byte);
            const std::size_t length = characterLength(byte);
            if (length > bytes_.size() - pos_)
                return dropCutCharacter(start);
            pos_ += length;
        }
        return bytes_.substr(start, pos_ - start);
    }

private:
    std::string_view endLineAt(std::size_t start, unsigned char byte)
    {
        const std::size_t end = pos_++;
        if (byte == '\r' && pos_ < bytes_.size() && bytes_[pos_] == '\n')
            ++pos_;
        return bytes_.substr(start, end - start);
    }

    std::string_view dropCutCharacter(std::size_t start)
    {
        const std::size_t end = pos_;
        pos_ = bytes_.size();
        return bytes_.substr(start, end - start);
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
};

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

uint32_t baseAfterPrefix(std::string_view& text)
{
    if (text.starts_with('$')) {
        text.remove_prefix(1);
        return 16;
    }
    if (text.starts_with('%')) {
        text.remove_prefix(1);
        return 2;
    }
    return 10;
}

// Unsigned arithmetic gives the wrap modulo 2^32 that the values are defined by; signed overflow
// would be undefined.
uint32_t leadingDigits(std::string_view text, uint32_t base)
{
    uint32_t value = 0;
    for (char c : text) {
        const int digit = digitValue(c);
        if (digit < 0 || static_cast<uint32_t>(digit) >= base)
            break;
        value = value * base + static_cast<uint32_t>(digit);
    }
    return value;
}

}  // namespace

std::string formatSettings(const Settings& settings)
{
    std::string record;
    appendLine(record, settings.width);
    appendLine(record, settings.height);
    appendLine(record, settings.angle);
    appendLine(record, settings.mirrored);
    return record;
}

// Looking at single bytes is enough: every character the rules name is ASCII, and the scan stops at
// the first byte of anything else, before a multi-byte character's later bytes could be mistaken
// for digits.
int32_t parseSettingsValue(std::string_view line)
{
    while (line.starts_with(' ') || line.starts_with('\t'))
        line.remove_prefix(1);
    const bool negative = line.starts_with('-');
    if (negative || line.starts_with('+'))
        line.remove_prefix(1);
    const uint32_t base = baseAfterPrefix(line);
    const uint32_t magnitude = leadingDigits(line, base);
    return static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
}

Settings parseSettings(std::string_view fileBytes)
{
    LineReader lines(fileBytes);
    Settings settings;
    settings.width = parseSettingsValue(lines.next());
    settings.height = parseSettingsValue(lines.next());
    settings.angle = parseSettingsValue(lines.next());
    settings.mirrored = parseSettingsValue(lines.next());
    return settings;
}

bool writeSettings(const Settings& settings, const char* path)
{
    const int fd = openForUpdate(path, openWithSystem);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, formatSettings(settings));
    const bool closed = close(fd) == 0;
    return written && closed;
}

Settings readSettings(const char* path)
{
    return readSettings(path, openWithSystem);
}

Settings readSettings(const char* path, FileOpener openFile)
{
    const int fd = openForReading(path, openFile);
    if (fd < 0)
        return {};
    std::string bytes;
    const bool whole = readAll(fd, bytes);
    close(fd);
    return whole ? parseSettings(bytes) : Settings{};
}

}  // namespace kelvane
