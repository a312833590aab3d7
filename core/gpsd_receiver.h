#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "site.h"

namespace kelvane {

// Seconds since 1970-01-01 UTC by each clock, at one moment.
struct GpsClockReading {
    double gpsUnixSeconds = 0;
    double computerUnixSeconds = 0;
};

// Where a GPS receiver says we are, if it says so.
class GpsFixSource {
public:
    virtual ~GpsFixSource() = default;
    // Begins listening; nothing is done before the first call.
    virtual void start() = 0;
    // The latest position from a 2D or 3D fix that is still fresh; never waits.
    virtual std::optional<astro::Site> latestFix() = 0;
    // The time the latest fresh fix carried, beside this computer's clock when it came, so that a
    // wrong clock can be told; a receiver that gives no time gives nothing.
    virtual std::optional<GpsClockReading> latestClockReading() { return std::nullopt; }
};

// Listens to gpsd on this machine from a thread of its own, so that a missing daemon or a receiver
// without a fix never holds up the frame loop: it connects, reads reports with a short wait, and
// tries again every few seconds when gpsd is not there.
class GpsdReceiver final : public GpsFixSource {
public:
    // gpsd's own port on this machine unless a test names another.
    explicit GpsdReceiver(std::string host = "localhost", std::string port = "2947")
        : host_(std::move(host)), port_(std::move(port))
    {
    }
    ~GpsdReceiver() override;
    GpsdReceiver(const GpsdReceiver&) = delete;
    GpsdReceiver& operator=(const GpsdReceiver&) = delete;

    void start() override;
    std::optional<astro::Site> latestFix() override;
    std::optional<GpsClockReading> latestClockReading() override;

private:
    void listen();
    // False when asked to stop during the wait.
    bool pause(std::chrono::milliseconds duration);
    void record(const astro::Site& site, std::optional<double> gpsUnixSeconds);

    const std::string host_;
    const std::string port_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable stopRequested_;
    bool stopping_ = false;
    std::optional<astro::Site> fix_;
    std::optional<GpsClockReading> clock_;
    std::chrono::steady_clock::time_point fixTime_;
};

}  // namespace kelvane
