/*
 * Checks that events leave the queue in the order they came and that a push is dropped only when
 * it equals the newest event still waiting. An equal event further back, or one already taken,
 * does not block it.
 */
#include "event_queue.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(EventQueue, DropsOnlyARepeatOfTheNewestWaitingEvent)
{
    EventQueue queue;
    queue.push(PolledEvent::control(18));
    queue.push(PolledEvent::control(18));  // dropped
    queue.push(PolledEvent::control(19));
    queue.push(PolledEvent::control(18));  // kept: the newest waiting one is 19
    EXPECT_EQ(queue.takeOldest(), PolledEvent::control(18));
    EXPECT_EQ(queue.takeOldest(), PolledEvent::control(19));
    EXPECT_EQ(queue.takeOldest(), PolledEvent::control(18));
    // Four pushes gave three events, so the second 18 was dropped.
    EXPECT_EQ(queue.takeOldest(), std::nullopt);
    // Once taken, the same event is queued again.
    queue.push(PolledEvent::control(18));
    EXPECT_EQ(queue.takeOldest(), PolledEvent::control(18));
}

TEST(EventQueue, EventsDifferingInDetailAreDistinct)
{
    EventQueue queue;
    queue.push(PolledEvent::other(1));
    queue.push(PolledEvent::other(2));
    queue.push(PolledEvent::closeRequest());
    // Equal to the newest waiting event, so it is dropped and one take below empties the queue.
    queue.push(PolledEvent::closeRequest());
    EXPECT_EQ(queue.takeOldest(), PolledEvent::other(1));
    EXPECT_EQ(queue.takeOldest(), PolledEvent::other(2));
    EXPECT_EQ(queue.takeOldest(), PolledEvent::closeRequest());
    EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace kelvane
