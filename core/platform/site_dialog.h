#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kelvane {

// The two values as typed, and the box "Use GPS when it has a fix".
struct SiteTexts {
    std::string latitude;
    std::string longitude;
    bool useGps = true;
};

// A small modal dialog in which the user types the site. It decides nothing: check takes the texts
// (and keeps them, when they pass) and says what is wrong (empty when nothing is); the dialog shows
// that message and stays open, with what was typed, until the texts pass or the user cancels.
class SiteDialog {
public:
    virtual ~SiteDialog() = default;
    // The accepted texts; empty when cancelled.
    virtual std::optional<SiteTexts> askForSite(const SiteTexts& initial,
                                                const std::function<std::string(const SiteTexts&)>& check) = 0;
};

}  // namespace kelvane
