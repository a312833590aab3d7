/*
 * Keeps the chosen settings of all cameras in one text file of tab-separated lines.
 * formatCameraFile and parseCameraFile convert between that text and the list of cameras, and
 * writeCameraFile and readCameraFile add the file access. Writing replaces the whole file, so a
 * caller that changes one setting must read the list first and hand all of it back. One faulty
 * line makes the whole file unusable.
 */
#include "camera_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "escapi.h"
#include "regular_file.h"

namespace kelvane {

namespace {

// A few cameras with four settings each; anything longer is no file of ours.
constexpr size_t MAX_CAMERA_FILE_BYTES = 8192;
// The process's umask takes bits away from this: with a umask of 022 a new file gets 0644.
constexpr unsigned NEW_FILE_MODE = 0666;

struct SettingName {
    int control;
    const char* name;
};
// Both directions use this table. A control without an entry is left out on writing, and a name
// without one makes the reader refuse the file.
constexpr SettingName SETTING_NAMES[] = {
    {CAPTURE_CONTROL_EXPOSURE_MS, "exposure_ms"},
    {CAPTURE_CONTROL_AUTO_EXPOSURE, "auto_exposure"},
    {CAPTURE_CONTROL_GAIN, "gain"},
    {CAPTURE_CONTROL_FRAME_RATE, "frame_rate"},
};

const char* settingName(int control)
{
    for (const SettingName& setting : SETTING_NAMES)
        if (setting.control == control)
            return setting.name;
    return nullptr;
}

// The caller takes any negative result as unknown, so the ids in the table must not be negative.
int settingControl(const std::string& name)
{
    for (const SettingName& setting : SETTING_NAMES)
        if (name == setting.name)
            return setting.control;
    return -1;
}

// Empty fields are kept, so a line for a camera with an empty bus still has four fields.
std::vector<std::string> splitAtTabs(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// Names and buses come from drivers: a tab or a line break in one would break the file's lines.
std::string oneField(const std::string& text)
{
    std::string field = text;
    for (char& c : field)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return field;
}

// The lines of one camera need not stand together. The reference holds only until the next camera
// is added, since the vector may then move its elements.
CameraChoice& choiceFor(std::vector<CameraChoice>& cameras, const std::string& name, const std::string& bus)
{
    for (CameraChoice& camera : cameras)
        if (camera.name == name && camera.bus == bus)
            return camera;
    cameras.push_back({name, bus, {}});
    return cameras.back();
}

std::string readSmallFile(const char* path, std::string& problem)
{
    const int fd = openRegularFile(path, O_RDONLY);
    // A file that does not exist is no problem: the text is then empty, and parsing it gives no
    // cameras.
    if (fd < 0) {
        if (errno != ENOENT)
            problem = std::string("it cannot be read as a plain file: ") + std::strerror(errno);
        return "";
    }
    std::string bytes;
    char buffer[1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            problem = std::string("it cannot be read: ") + std::strerror(errno);
            break;
        }
        if (got == 0)
            break;
        bytes.append(buffer, size_t(got));
        // The check follows the append, so at most one buffer beyond the limit is ever held.
        if (bytes.size() > MAX_CAMERA_FILE_BYTES) {
            problem = "it is larger than " + std::to_string(MAX_CAMERA_FILE_BYTES) + " bytes";
            break;
        }
    }
    ::close(fd);
    // What was read before a failure is dropped, so that half a file is not parsed as a whole one.
    return problem.empty() ? bytes : "";
}

}  // namespace

std::string formatCameraFile(const std::vector<CameraChoice>& cameras)
{
    std::string text;
    for (const CameraChoice& camera : cameras) {
        // A camera without values writes no line and is gone at the next reading.
        for (const auto& [control, value] : camera.values) {
            const char* name = settingName(control);
            if (!name)
                continue;
            char number[32];
            // Seventeen significant digits bring back exactly the same double.
            std::snprintf(number, sizeof number, "%.17g", value);
            text += oneField(camera.name) + '\t' + oneField(camera.bus) + '\t' + name + '\t' + number + '\n';
        }
    }
    return text;
}

CameraFileReading parseCameraFile(const std::string& text)
{
    CameraFileReading reading;
    size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Blank lines are skipped but counted, so that the numbers in the messages stay right.
        if (line.empty())
            continue;
        const auto refuse = [&](const std::string& why) {
            return CameraFileReading{{}, "line " + std::to_string(lineNumber) + " " + why};
        };
        const std::vector<std::string> fields = splitAtTabs(line);
        if (fields.size() != 4)
            return refuse("is not NAME, BUS, SETTING and VALUE apart by tabs");
        const int control = settingControl(fields[2]);
        if (control < 0)
            return refuse("names no setting: '" + fields[2] + "'");
        char* stop = nullptr;
        const double value = std::strtod(fields[3].c_str(), &stop);
        if (fields[3].empty() || *stop != '\0' || !std::isfinite(value))
            return refuse("has no number for " + fields[2]);
        // When a setting is listed twice for one camera, the later line wins.
        choiceFor(reading.cameras, fields[0], fields[1]).values[control] = value;
    }
    return reading;
}

CameraFileReading readCameraFile(const char* path)
{
    std::string problem;
    const std::string text = readSmallFile(path, problem);
    if (!problem.empty())
        return {{}, std::move(problem)};
    return parseCameraFile(text);
}

bool writeCameraFile(const std::vector<CameraChoice>& cameras, const char* path, std::string* failureReason)
{
    // The new file lies in the same directory because rename replaces a file in one step only
    // within a file system. Until then the old file stays whole.
    const std::string temporaryPath = std::string(path) + ".new";
    const std::string text = formatCameraFile(cameras);
    const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, NEW_FILE_MODE);
    int error = fd < 0 ? errno : 0;
    bool written = fd >= 0;
    // write may take fewer bytes than it was given, so the loop goes on from where it stopped. A
    // result of 0 ends it with no errno, which leads to the message about a part.
    for (size_t done = 0; written && done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        written = put > 0;
        error = put < 0 ? errno : error;
        done += put > 0 ? size_t(put) : 0;
    }
    // Some file systems report a failed write only on close. An earlier error is kept, as it is
    // the cause.
    if (fd >= 0 && ::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporaryPath.c_str(), path) == 0)
        return true;
    // The errno of rename is saved before unlink can overwrite it.
    if (written)
        error = errno;
    if (fd >= 0)
        ::unlink(temporaryPath.c_str());
    if (failureReason)
        *failureReason = error != 0 ? std::strerror(error) : "the file was written only in part";
    return false;
}

}  // namespace kelvane
