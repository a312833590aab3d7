/*
 * Reads the modes a camera offers out of GStreamer caps, picks one and writes it back as caps
 * text. cameraModesFromCaps flattens the structures into modes with one size, one rate and, for
 * raw video, one format. chooseCameraMode drops modes that are too slow or of unsuitable size and
 * keeps the lowest rank, and capsForMode spells out the choice.
 */
#include "camera_modes.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace kelvane {

namespace {

struct Fraction {
    int numerator = 0;
    int denominator = 1;
};

bool faster(Fraction a, Fraction b)
{
    // Cross-multiplying in 64 bits avoids both rounding and int overflow: 30/1 against 30000/1001
    // compares 30030 with 30000, so 30/1 is faster. The test holds for positive denominators.
    return int64_t(a.numerator) * b.denominator > int64_t(b.numerator) * a.denominator;
}

std::optional<Fraction> highestRate(const GValue* value)
{
    if (!value)
        return std::nullopt;
    if (GST_VALUE_HOLDS_FRACTION(value))
        return Fraction{gst_value_get_fraction_numerator(value), gst_value_get_fraction_denominator(value)};
    // A range's upper end is itself a fraction value, so the recursion reads it through the case
    // above.
    if (GST_VALUE_HOLDS_FRACTION_RANGE(value))
        return highestRate(gst_value_get_fraction_range_max(value));
    if (GST_VALUE_HOLDS_LIST(value)) {
        std::optional<Fraction> best;
        for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
            auto rate = highestRate(gst_value_list_get_value(value, i));
            if (rate && (!best || faster(*rate, *best)))
                best = rate;
        }
        return best;
    }
    return std::nullopt;
}

// The fixed size of a field, or the preferred size when a range takes it in.
std::optional<int> sizeOf(const GValue* value, int preferred)
{
    if (!value)
        return std::nullopt;
    if (G_VALUE_HOLDS_INT(value))
        return g_value_get_int(value);
    if (GST_VALUE_HOLDS_INT_RANGE(value)) {
        int low = gst_value_get_int_range_min(value);
        int high = gst_value_get_int_range_max(value);
        int step = std::max(1, gst_value_get_int_range_step(value));
        // The steps must land on the preferred size: a range from 160 to 1920 in steps of 16 takes
        // in 800, as 640 is a multiple of 16, but one starting at 150 does not.
        if (preferred >= low && preferred <= high && (preferred - low) % step == 0)
            return preferred;
    }
    return std::nullopt;
}

void addModesOfStructure(const GstStructure* structure, std::vector<CameraMode>& modes)
{
    CameraMode mode;
    const char* media = gst_structure_get_name(structure);
    if (std::strcmp(media, "image/jpeg") == 0) {
        mode.jpeg = true;
    } else if (std::strcmp(media, "video/x-raw") != 0) {
        return;
    }
    auto width = sizeOf(gst_structure_get_value(structure, "width"), PREFERRED_CAMERA_WIDTH);
    auto height = sizeOf(gst_structure_get_value(structure, "height"), PREFERRED_CAMERA_HEIGHT);
    auto rate = highestRate(gst_structure_get_value(structure, "framerate"));
    if (!width || !height || !rate)
        return;
    mode.width = *width;
    mode.height = *height;
    mode.fpsNumerator = rate->numerator;
    mode.fpsDenominator = rate->denominator;

    if (mode.jpeg) {
        modes.push_back(mode);
        return;
    }
    const GValue* format = gst_structure_get_value(structure, "format");
    if (format && G_VALUE_HOLDS_STRING(format)) {
        mode.format = g_value_get_string(format);
        modes.push_back(mode);
    } else if (format && GST_VALUE_HOLDS_LIST(format)) {
        // Each push_back copies mode, so the formats listed become separate modes that share the
        // size and rate set above.
        for (guint i = 0; i < gst_value_list_get_size(format); ++i) {
            const GValue* one = gst_value_list_get_value(format, i);
            if (G_VALUE_HOLDS_STRING(one)) {
                mode.format = g_value_get_string(one);
                modes.push_back(mode);
            }
        }
    }
}

bool isPreferredSize(const CameraMode& mode)
{
    return mode.width == PREFERRED_CAMERA_WIDTH && mode.height == PREFERRED_CAMERA_HEIGHT;
}

bool isLargeEnoughFourByThree(const CameraMode& mode)
{
    // Whole-number products test the shape exactly: 1024 x 768 gives 3072 on both sides, while
    // 1280 x 720 gives 3840 against 2880.
    return mode.width * 3 == mode.height * 4 && mode.width >= PREFERRED_CAMERA_WIDTH &&
           mode.height >= PREFERRED_CAMERA_HEIGHT;
}

// Smaller is better: the preferred size first, then 4:3 by area, then speed, then raw.
auto rank(const CameraMode& mode)
{
    int64_t area = int64_t(mode.width) * mode.height;
    // Tuples compare from the left, so a later entry counts only when the earlier ones are equal.
    // The rate is negated to put faster modes first: at 800 x 600, MJPEG at 30 frames a second
    // beats raw at 15, and raw wins only at equal rates.
    return std::make_tuple(isPreferredSize(mode) ? 0 : 1, area, -mode.fps(), mode.jpeg ? 1 : 0);
}

}  // namespace

std::vector<CameraMode> cameraModesFromCaps(const GstCaps* caps)
{
    std::vector<CameraMode> modes;
    if (!caps)
        return modes;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i)
        addModesOfStructure(gst_caps_get_structure(caps, i), modes);
    return modes;
}

std::optional<CameraMode> chooseCameraMode(const std::vector<CameraMode>& modes)
{
    std::optional<CameraMode> best;
    for (const CameraMode& mode : modes) {
        if (mode.fps() < MIN_CAMERA_FPS || !(isPreferredSize(mode) || isLargeEnoughFourByThree(mode)))
            continue;
        // The strict comparison keeps the earlier mode when two rank the same, so the camera's own
        // order settles ties.
        if (!best || rank(mode) < rank(*best))
            best = mode;
    }
    return best;
}

std::string capsForMode(const CameraMode& mode)
{
    std::string caps = mode.jpeg ? "image/jpeg" : "video/x-raw,format=" + mode.format;
    caps += ",width=" + std::to_string(mode.width) + ",height=" + std::to_string(mode.height);
    caps += ",framerate=" + std::to_string(mode.fpsNumerator) + "/" + std::to_string(mode.fpsDenominator);
    return caps;
}

}  // namespace kelvane
