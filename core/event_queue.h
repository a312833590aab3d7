#pragma once

#include <deque>
#include <optional>

#include "events.h"

namespace kelvane {

// The program's own queue of window events, filled while a window-system message is dispatched and
// drained one event per pass by the poll.
class EventQueue {
public:
    // An event equal to the newest one still waiting is not queued a second time.
    void push(const PolledEvent& event);
    std::optional<PolledEvent> takeOldest();
    bool empty() const { return events_.empty(); }

private:
    std::deque<PolledEvent> events_;
};

}  // namespace kelvane
