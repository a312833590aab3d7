// The receiver against a stand-in for gpsd on a local port, speaking gpsd's JSON lines.
#include "gpsd_receiver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

class FakeGpsd {
public:
    FakeGpsd()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = std::to_string(ntohs(address.sin_port));
        listen(listener_, 1);
    }
    ~FakeGpsd()
    {
        if (client_ >= 0)
            close(client_);
        close(listener_);
    }
    const std::string& port() const { return port_; }

    // Takes the receiver's connection and its watch request.
    void accept()
    {
        client_ = ::accept(listener_, nullptr, nullptr);
        say(R"({"class":"VERSION","release":"3.22","rev":"3.22","proto_major":3,"proto_minor":14})");
        char request[256];
        ASSERT_GT(read(client_, request, sizeof request), 0);
    }
    void say(const std::string& line)
    {
        const std::string bytes = line + "\r\n";
        ASSERT_EQ(write(client_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

private:
    int listener_ = -1;
    int client_ = -1;
    std::string port_;
};

// What the receiver holds once it has had time to read what was said.
std::optional<astro::Site> fixAfterAWhile(GpsdReceiver& receiver, bool expectOne)
{
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    std::optional<astro::Site> fix = receiver.latestFix();
    while (fix.has_value() != expectOne && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        fix = receiver.latestFix();
    }
    return fix;
}

TEST(GpsdReceiver, TakesThePositionOfAFixOnly)
{
    FakeGpsd gpsd;
    GpsdReceiver receiver("127.0.0.1", gpsd.port());
    EXPECT_FALSE(receiver.latestFix());
    receiver.start();
    gpsd.accept();

    gpsd.say(R"({"class":"TPV","device":"/dev/ttyACM0","mode":1})");
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(receiver.latestFix()) << "no fix yet";

    gpsd.say(R"({"class":"TPV","device":"/dev/ttyACM0","mode":3,"lat":-33.87,"lon":151.21,"alt":58.0})");
    const std::optional<astro::Site> fix = fixAfterAWhile(receiver, true);
    ASSERT_TRUE(fix);
    EXPECT_NEAR(fix->latitudeDegrees, -33.87, 1e-9);
    EXPECT_NEAR(fix->longitudeDegrees, 151.21, 1e-9);
}

// The time a fix carries comes with the computer's clock at its arrival, so that a clock ten years
// off is seen; a fix without a time gives no reading.
TEST(GpsdReceiver, GivesTheFixsTimeBesideTheComputersClock)
{
    FakeGpsd gpsd;
    GpsdReceiver receiver("127.0.0.1", gpsd.port());
    receiver.start();
    gpsd.accept();

    gpsd.say(R"({"class":"TPV","device":"/dev/ttyACM0","mode":3,"lat":52.1,"lon":4.3})");
    ASSERT_TRUE(fixAfterAWhile(receiver, true));
    EXPECT_FALSE(receiver.latestClockReading());

    const double before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    gpsd.say(R"({"class":"TPV","device":"/dev/ttyACM0","mode":3,"time":"2016-12-15T21:00:00.250Z","lat":52.2,"lon":4.3})");
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!receiver.latestClockReading() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    const double after = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::optional<GpsClockReading> reading = receiver.latestClockReading();
    ASSERT_TRUE(reading);
    EXPECT_NEAR(reading->gpsUnixSeconds, 1481835600.25, 1e-6);  // 2016-12-15T21:00:00.25Z
    EXPECT_GE(reading->computerUnixSeconds, before);
    EXPECT_LE(reading->computerUnixSeconds, after);
    EXPECT_NEAR(receiver.latestFix()->latitudeDegrees, 52.2, 1e-9);
}

// Stopping must not wait out the reconnect pause or a silent daemon: the program closes at once.
TEST(GpsdReceiver, StopsQuicklyWithOrWithoutADaemon)
{
    FakeGpsd silent;
    for (const std::string& port : {std::string("1"), silent.port()}) {  // nothing listens on port 1
        auto receiver = std::make_unique<GpsdReceiver>("127.0.0.1", port);
        receiver->start();
        if (port == silent.port())
            silent.accept();
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(receiver->latestFix()) << port;
        const auto before = std::chrono::steady_clock::now();
        receiver.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << port;
    }
}

}  // namespace
}  // namespace kelvane
