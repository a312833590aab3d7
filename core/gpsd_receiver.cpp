#include "gpsd_receiver.h"

#include <gps.h>

#include <cmath>
#include <optional>

namespace kelvane {

namespace {

// A fix older than this no longer says where the receiver is: it has lost the sky or been unplugged.
constexpr auto FIX_LIFETIME = std::chrono::seconds(10);
constexpr auto RECONNECT_PAUSE = std::chrono::seconds(5);
// How long one wait for a report may take; also how long stopping may take.
constexpr int REPORT_WAIT_MICROSECONDS = 250000;

// The UTC a report carries, when it carries one.
std::optional<double> reportedUtcSeconds(const gps_data_t& gps)
{
    if ((gps.set & TIME_SET) == 0 || gps.fix.time.tv_sec <= 0)
        return std::nullopt;
    return double(gps.fix.time.tv_sec) + double(gps.fix.time.tv_nsec) * 1e-9;
}

}  // namespace

GpsdReceiver::~GpsdReceiver()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopRequested_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void GpsdReceiver::start()
{
    if (!worker_.joinable())
        worker_ = std::thread([this] { listen(); });
}

std::optional<astro::Site> GpsdReceiver::latestFix()
{
    const std::lock_guard lock(mutex_);
    if (fix_ && std::chrono::steady_clock::now() - fixTime_ > FIX_LIFETIME) {
        fix_.reset();
        clock_.reset();
    }
    return fix_;
}

std::optional<GpsClockReading> GpsdReceiver::latestClockReading()
{
    if (!latestFix())
        return std::nullopt;
    const std::lock_guard lock(mutex_);
    return clock_;
}

bool GpsdReceiver::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(mutex_);
    return !stopRequested_.wait_for(lock, duration, [this] { return stopping_; });
}

void GpsdReceiver::record(const astro::Site& site, std::optional<double> gpsUnixSeconds)
{
    const double computer =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::lock_guard lock(mutex_);
    fix_ = site;
    clock_.reset();
    if (gpsUnixSeconds)
        clock_ = GpsClockReading{*gpsUnixSeconds, computer};
    fixTime_ = std::chrono::steady_clock::now();
}

void GpsdReceiver::listen()
{
    while (pause(std::chrono::milliseconds(0))) {
        gps_data_t gps{};
        if (gps_open(host_.c_str(), port_.c_str(), &gps) != 0) {
            if (!pause(RECONNECT_PAUSE))
                return;
            continue;
        }
        gps_stream(&gps, WATCH_ENABLE | WATCH_JSON, nullptr);
        bool connected = true;
        while (connected && pause(std::chrono::milliseconds(0))) {
            if (!gps_waiting(&gps, REPORT_WAIT_MICROSECONDS))
                continue;
            if (gps_read(&gps, nullptr, 0) < 0) {
                connected = false;
                break;
            }
            const double latitude = gps.fix.latitude;
            const double longitude = gps.fix.longitude;
            // Only a report that carries a position counts, so that other reports cannot keep an old one fresh.
            if ((gps.set & LATLON_SET) != 0 && gps.fix.mode >= MODE_2D && std::isfinite(latitude) && std::isfinite(longitude) &&
                std::fabs(latitude) <= 90.0 && std::fabs(longitude) <= 180.0)
                record({latitude, longitude}, reportedUtcSeconds(gps));
        }
        gps_stream(&gps, WATCH_DISABLE, nullptr);
        gps_close(&gps);
        if (!connected && !pause(RECONNECT_PAUSE))
            return;
    }
}

}  // namespace kelvane
