#include "gst_source.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <vector>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include "camera_modes.h"
#include "device_list.h"
#include "interruptible_wait.h"
#include "v4l2_controls.h"

namespace kelvane {

namespace {

using namespace std::chrono_literals;

constexpr auto START_TIMEOUT = 5s;
constexpr GstClockTime STATE_POLL = 50 * GST_MSECOND;
// How long the capture thread waits for a sample before it looks at the stop request again.
constexpr GstClockTime PULL_TIMEOUT = 50 * GST_MSECOND;
constexpr const char* SINK_NAME = "kelvane_sink";
constexpr const char* CAMERA_NAME = "kelvane_camera";
constexpr const char* GSTREAMER_DID_NOT_START = "GStreamer cannot be initialised";

std::mutex gstreamerStartMutex;
std::shared_future<bool> gstreamerStarted;

// Waits for GStreamer to be ready (starting it now if nobody has), and says whether it is.
bool gstreamerReady()
{
    startGstreamer();
    return gstreamerStarted.get();
}

struct PipelineDeleter {
    void operator()(GstElement* pipeline) const
    {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
};
using PipelinePtr = std::unique_ptr<GstElement, PipelineDeleter>;

class GstPipelineSource final : public CaptureSource {
public:
    GstPipelineSource(PipelinePtr pipeline, GstAppSink* sink, int width, int height)
        : pipeline_(std::move(pipeline)), sink_(sink), width_(width), height_(height)
    {
    }
    ~GstPipelineSource() override { gst_object_unref(sink_); }

    bool writeNextFrame(uint32_t* target, double& takenSeconds, std::stop_token stop) override;
    CameraControls* controls() override { return controls_.get(); }
    GstElement* pipeline() const { return pipeline_.get(); }
    // The camera's settings through the descriptor its source element streams from: a second open
    // of the node could be refused the frame interval while the first one streams.
    void takeControlsOf(GstElement* camera);

private:
    bool copyFrame(GstSample* sample, uint32_t* target) const;
    double captureSeconds(GstSample* sample) const;

    PipelinePtr pipeline_;
    GstAppSink* sink_;
    int width_;
    int height_;
    std::unique_ptr<V4l2Controls> controls_;  // after the pipeline, whose descriptor it uses
};

void GstPipelineSource::takeControlsOf(GstElement* camera)
{
    gint fd = -1;
    g_object_get(camera, "device-fd", &fd, nullptr);
    if (fd >= 0)
        controls_ = std::make_unique<V4l2Controls>(ioctlOnDescriptor(fd));
}

bool GstPipelineSource::writeNextFrame(uint32_t* target, double& takenSeconds, std::stop_token stop)
{
    while (!stop.stop_requested()) {
        GstSample* sample = gst_app_sink_try_pull_sample(sink_, PULL_TIMEOUT);
        if (!sample) {
            // A failing element (an unplugged camera) ends the stream as well as a file that has
            // run out does: either way nothing more comes from this pipeline.
            if (gst_app_sink_is_eos(sink_))
                return false;
            continue;
        }
        bool copied = copyFrame(sample, target);
        if (copied)
            takenSeconds = captureSeconds(sample);
        gst_sample_unref(sample);
        if (copied)
            return true;
    }
    return false;
}

// A buffer's timestamp is its place in the stream; added to the pipeline's base time it becomes the
// moment on the pipeline's clock, the system's monotonic clock, when the camera took it. A buffer
// without one was taken about when it arrived.
double GstPipelineSource::captureSeconds(GstSample* sample) const
{
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstSegment* segment = gst_sample_get_segment(sample);
    if (buffer && segment && GST_BUFFER_PTS_IS_VALID(buffer)) {
        const guint64 running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        if (GST_CLOCK_TIME_IS_VALID(running))
            return double(running + gst_element_get_base_time(pipeline_.get())) / GST_SECOND;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// BGRx bytes are the words 0x??RRGGBB on a little-endian machine; the padding byte is cleared so
// that callers get exactly 0x00RRGGBB. Rows may be padded, hence the stride.
void copyRow(const uint8_t* source, uint32_t* target, int width)
{
    for (int x = 0; x < width; ++x) {
        uint32_t word;
        std::memcpy(&word, source + 4 * x, sizeof word);
        target[x] = word & 0x00FFFFFFu;
    }
}

bool GstPipelineSource::copyFrame(GstSample* sample, uint32_t* target) const
{
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps))
        return false;
    if (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRx || GST_VIDEO_INFO_WIDTH(&info) != width_ ||
        GST_VIDEO_INFO_HEIGHT(&info) != height_)
        return false;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
        return false;
    const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    for (int y = 0; y < height_; ++y)
        copyRow(data + ptrdiff_t(y) * stride, target + ptrdiff_t(y) * width_, width_);
    gst_video_frame_unmap(&frame);
    return true;
}

// Everything after the source: convert, scale with borders so that another aspect is letterboxed
// rather than stretched (stars must stay round), and keep only the newest frame.
std::string pipelineText(const std::string& head, int width, int height, bool sync)
{
    return head + " ! videoconvert ! videoscale add-borders=true"
                  " ! video/x-raw,format=BGRx,width=" + std::to_string(width) +
           ",height=" + std::to_string(height) + ",pixel-aspect-ratio=1/1"
           " ! appsink name=" + SINK_NAME + " max-buffers=1 drop=true enable-last-sample=false sync=" +
           (sync ? "true" : "false");
}

// The element that failed, GStreamer's message, and the last line of its debug text, which names
// the file or device where the message alone often does not: "filesrc0: Resource not found. (No
// such file "/tmp/night.mkv")".
std::string errorText(GstMessage* message)
{
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    std::string text = GST_MESSAGE_SRC_NAME(message) ? std::string(GST_MESSAGE_SRC_NAME(message)) + ": " : "";
    text += error ? error->message : "unknown error";
    if (debug) {
        std::string detail = debug;
        if (const size_t lastLine = detail.find_last_of('\n'); lastLine != std::string::npos)
            detail.erase(0, lastLine + 1);
        if (!detail.empty() && (!error || detail != error->message))
            text += " (" + detail + ")";
    }
    g_clear_error(&error);
    g_free(debug);
    return text;
}

// The bus's error text, when an error is waiting on it.
bool takeError(GstBus* bus, std::string& why)
{
    GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    if (!error)
        return false;
    why = errorText(error);
    gst_message_unref(error);
    return true;
}

bool reachPlaying(GstElement* pipeline, std::string& why)
{
    GstBus* bus = gst_element_get_bus(pipeline);
    auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
    bool playing = false;
    bool failed = gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE;
    while (!failed && !playing && !takeError(bus, why) && std::chrono::steady_clock::now() < deadline) {
        GstState state = GST_STATE_NULL;
        GstStateChangeReturn result = gst_element_get_state(pipeline, &state, nullptr, STATE_POLL);
        failed = result == GST_STATE_CHANGE_FAILURE;
        playing = result != GST_STATE_CHANGE_ASYNC && state == GST_STATE_PLAYING;
    }
    // A failed state change posts its reason on the bus.
    if (!playing && why.empty() && !takeError(bus, why))
        why = failed ? "the pipeline refused to play" : "the pipeline did not start playing within 5 s";
    // Nobody reads the bus from here on; unread messages would pile up for as long as capture runs.
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
    return playing;
}

std::unique_ptr<GstPipelineSource> startPipeline(const std::string& text, int width, int height, std::string& why)
{
    if (!gstreamerReady()) {
        why = GSTREAMER_DID_NOT_START;
        return nullptr;
    }
    GError* error = nullptr;
    GstElement* parsed = gst_parse_launch(text.c_str(), &error);
    if (parsed)
        gst_object_ref_sink(parsed);
    PipelinePtr pipeline(parsed);
    if (error) {
        why = error->message;
        g_error_free(error);
        return nullptr;
    }
    GstElement* sink = pipeline && GST_IS_BIN(pipeline.get()) ? gst_bin_get_by_name(GST_BIN(pipeline.get()), SINK_NAME)
                                                               : nullptr;
    if (!sink || !GST_IS_APP_SINK(sink)) {
        why = "the description does not make a pipeline of its own";
        if (sink)
            gst_object_unref(sink);
        return nullptr;
    }
    if (!reachPlaying(pipeline.get(), why)) {
        gst_object_unref(sink);
        return nullptr;
    }
    auto source = std::make_unique<GstPipelineSource>(std::move(pipeline), GST_APP_SINK(sink), width, height);
    if (GstElement* camera = gst_bin_get_by_name(GST_BIN(source->pipeline()), CAMERA_NAME)) {
        source->takeControlsOf(camera);
        gst_object_unref(camera);
    }
    return source;
}

std::vector<CameraMode> probeCameraModes(const std::string& devicePath)
{
    std::vector<CameraMode> modes;
    GstElement* camera = gst_element_factory_make("v4l2src", nullptr);
    if (!camera)
        return modes;
    gst_object_ref_sink(camera);
    g_object_set(camera, "device", devicePath.c_str(), nullptr);
    if (gst_element_set_state(camera, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
        GstPad* pad = gst_element_get_static_pad(camera, "src");
        GstCaps* caps = gst_pad_query_caps(pad, nullptr);
        modes = cameraModesFromCaps(caps);
        gst_caps_unref(caps);
        gst_object_unref(pad);
    }
    gst_element_set_state(camera, GST_STATE_NULL);
    gst_object_unref(camera);
    return modes;
}

}  // namespace

void startGstreamer()
{
    std::lock_guard lock(gstreamerStartMutex);
    if (gstreamerStarted.valid())
        return;
    gstreamerStarted = std::async(std::launch::async, [] {
                           GError* error = nullptr;
                           if (gst_init_check(nullptr, nullptr, &error))
                               return true;
                           std::fprintf(stderr, "libescapi: GStreamer cannot be initialised: %s\n",
                                        error ? error->message : "no reason given");
                           g_clear_error(&error);
                           return false;
                       }).share();
}

std::unique_ptr<CaptureSource> startCameraSource(const std::string& devicePath, int width, int height,
                                                 std::string& why)
{
    if (!gstreamerReady()) {
        why = GSTREAMER_DID_NOT_START;
        return nullptr;
    }
    // GStreamer's own words for a node that cannot be opened say nothing of the video group.
    const VideoNodeCheck node = checkVideoNode(devicePath);
    if (!node.capturesVideo) {
        why = node.problem;
        return nullptr;
    }
    std::string head = std::string("v4l2src name=") + CAMERA_NAME + " device=\"" + devicePath + "\"";
    if (auto mode = chooseCameraMode(probeCameraModes(devicePath))) {
        head += " ! " + capsForMode(*mode);
        if (mode->jpeg)
            head += " ! jpegdec";
    } else {
        head += " ! decodebin";
    }
    // The camera paces itself; waiting on the clock as well would only add a frame of delay.
    return startPipeline(pipelineText(head, width, height, false), width, height, why);
}

std::unique_ptr<CaptureSource> startDescribedSource(const std::string& description, int width, int height,
                                                    std::string& why)
{
    // A file or a test source runs as fast as it can unless the sink keeps to the clock.
    return startPipeline(pipelineText(description, width, height, true), width, height, why);
}

}  // namespace kelvane
