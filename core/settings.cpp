#include "settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <optional>

#include "regular_file.h"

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

// The open must not wait on a named pipe, and only a plain file is a record (see regular_file.h).
constexpr int UPDATE_FLAGS = O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC;
constexpr int READ_ONLY_FLAGS = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// A record the user has made read-only is still theirs to use; only the update open is given up,
// never the lock.
int openForReading(const char* path, FileOpener openFile)
{
    int fd = openFile(path, UPDATE_FLAGS, NEW_FILE_MODE);
    if (fd < 0)
        fd = openFile(path, READ_ONLY_FLAGS, 0);
    return lockOrClose(keepIfRegularFile(fd));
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

int digitValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value of one line, worked out character by character as the line goes by, so that no line
// has to be held however long it is. Only a character's first byte is given: every character the
// rules name is ASCII, and any other first byte ends the number.
class LineValue {
public:
    void take(unsigned char c)
    {
        switch (stage_) {
        case Stage::Blanks:
            if (c == ' ' || c == '\t')
                return;
            if (c == '-' || c == '+') {
                negative_ = c == '-';
                stage_ = Stage::Sign;
                return;
            }
            [[fallthrough]];
        case Stage::Sign:
            stage_ = Stage::Digits;
            if (c == '$' || c == '%') {
                base_ = c == '$' ? 16 : 2;
                return;
            }
            [[fallthrough]];
        case Stage::Digits:
            takeDigit(c);
            return;
        case Stage::Finished:
            return;
        }
    }

    // Unsigned arithmetic gives the wrap modulo 2^32 that the values are defined by; signed
    // overflow would be undefined.
    int32_t value() const { return static_cast<int32_t>(negative_ ? 0u - magnitude_ : magnitude_); }

private:
    enum class Stage { Blanks, Sign, Digits, Finished };

    void takeDigit(unsigned char c)
    {
        const int digit = digitValue(c);
        if (digit < 0 || static_cast<uint32_t>(digit) >= base_) {
            stage_ = Stage::Finished;  // the rest of the line is ignored
            return;
        }
        magnitude_ = magnitude_ * base_ + static_cast<uint32_t>(digit);
    }

    Stage stage_ = Stage::Blanks;
    bool negative_ = false;
    uint32_t base_ = 10;
    uint32_t magnitude_ = 0;
};

// Reads the record from the file's bytes as they come, in pieces of any size, by the line rules:
// lines end at LF, CR, CR LF or a zero byte, but only at the first byte of a character. Once the
// fourth line has ended, nothing more is needed.
class RecordReader {
public:
    // False once the record is complete.
    bool take(std::string_view bytes)
    {
        for (const char byte : bytes) {
            if (complete())
                return false;
            takeByte(static_cast<unsigned char>(byte));
        }
        return !complete();
    }

    // At the end of the file: a character cut short is dropped, which changes no value (its first
    // byte has already ended the number), and every further line is empty.
    Settings finish()
    {
        while (!complete())
            endLine();
        return {values_[0], values_[1], values_[2], values_[3]};
    }

private:
    static constexpr int FIELDS = 4;

    bool complete() const { return line_ == FIELDS; }

    void takeByte(unsigned char byte)
    {
        if (afterCarriageReturn_) {
            afterCarriageReturn_ = false;
            if (byte == '\n')
                return;
        }
        if (continuationBytes_ > 0) {
            --continuationBytes_;
            return;
        }
        if (isLineEnd(byte)) {
            afterCarriageReturn_ = byte == '\r';
            endLine();
            return;
        }
        current_.take(byte);
        continuationBytes_ = characterLength(byte) - 1;
    }

    void endLine()
    {
        values_[line_++] = current_.value();
        current_ = {};
        continuationBytes_ = 0;
    }

    int32_t values_[FIELDS] = {};
    int line_ = 0;
    LineValue current_;
    std::size_t continuationBytes_ = 0;
    bool afterCarriageReturn_ = false;
};

// The file is read in small pieces and only until its fourth line has ended, so a file of any size
// (even one that never ends) costs no more memory than one piece. Empty when a read fails.
std::optional<Settings> readRecord(int fd)
{
    std::array<char, READ_CHUNK_BYTES> chunk;
    RecordReader record;
    for (;;) {
        const ssize_t got = read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0 || !record.take({chunk.data(), static_cast<std::size_t>(got)}))
            return record.finish();
    }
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
    LineValue value;
    for (const char c : line)
        value.take(static_cast<unsigned char>(c));
    return value.value();
}

Settings parseSettings(std::string_view fileBytes)
{
    RecordReader record;
    record.take(fileBytes);
    return record.finish();
}

// The file is opened as it always was (for update, created when missing, locked), but an empty file
// this save created is taken away again when the save fails: a full disk must not leave an empty
// Default.cfg behind that was not there.
bool writeSettings(const Settings& settings, const char* path, std::string* failureReason)
{
    const auto fail = [&](const std::string& reason) {
        if (failureReason)
            *failureReason = reason;
        return false;
    };
    bool created = false;
    int fd = openWithSystem(path, UPDATE_FLAGS & ~O_CREAT, 0);
    if (fd < 0 && errno == ENOENT) {
        fd = openWithSystem(path, UPDATE_FLAGS | O_EXCL, NEW_FILE_MODE);
        created = fd >= 0;
    }
    if (fd < 0)
        return fail(std::strerror(errno));
    fd = keepIfRegularFile(fd);
    if (fd < 0)
        return fail("it is not a plain file");
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return fail("another program has it open (Kelvane Main, or a second Kelvane Calibrate)");
    }
    errno = 0;
    const bool written = writeAll(fd, formatSettings(settings));
    const int writeError = errno;
    struct stat status {};
    const bool leftEmpty = fstat(fd, &status) == 0 && status.st_size == 0;
    const bool closed = close(fd) == 0;
    const int closeError = errno;
    if (written && closed)
        return true;
    // What part of the record did reach a new file stays, as it does in an old one.
    if (created && leftEmpty)
        unlink(path);
    if (!written)
        return fail(writeError != 0 ? std::strerror(writeError) : "the record was written only in part");
    return fail(std::strerror(closeError));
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
    const std::optional<Settings> record = readRecord(fd);
    close(fd);
    return record.value_or(Settings{});
}

}  // namespace kelvane
