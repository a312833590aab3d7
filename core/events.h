#pragma once

namespace kelvane {

enum class EventKind { Nothing, CloseRequest, Control, Other };

// One item taken by the window-system poll. Two events are equal when kind, control id, window and
// detail all match; the event queue uses that to drop a repeat of its newest waiting event.
struct PolledEvent {
    EventKind kind = EventKind::Nothing;
    int controlId = 0;
    int window = 0;
    int detail = 0;

    friend bool operator==(const PolledEvent&, const PolledEvent&) = default;

    static PolledEvent nothing() { return {}; }
    static PolledEvent closeRequest() { return {EventKind::CloseRequest}; }
    static PolledEvent control(int id) { return {EventKind::Control, id}; }
    static PolledEvent other(int detail = 0) { return {EventKind::Other, 0, 0, detail}; }
};

}  // namespace kelvane
