/*
 * Appends at the back and takes from the front; only the back event is compared, so A, B, A stays
 * three.
 */
#include "event_queue.h"

namespace kelvane {

void EventQueue::push(const PolledEvent& event)
{
    if (!events_.empty() && events_.back() == event)
        return;
    events_.push_back(event);
}

std::optional<PolledEvent> EventQueue::takeOldest()
{
    if (events_.empty())
        return std::nullopt;
    PolledEvent oldest = events_.front();
    events_.pop_front();
    return oldest;
}

}  // namespace kelvane
