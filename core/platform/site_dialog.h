#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kelvane {

// The two values as typed.
struct SiteTexts {
    std::string latitude;
    std::string longitude;
};

// A small modal dialog in which the user types the site. It decides nothing: check says what is
// wrong with the texts (empty when nothing is), and the dialog shows that message and stays open
// until the texts pass or the user cancels.
class SiteDialog {
public:
    virtual ~SiteDialog() = default;
    // The accepted texts; empty when cancelled.
    virtual std::optional<SiteTexts> askForSite(const SiteTexts& initial,
                                                const std::function<std::string(const SiteTexts&)>& check) = 0;
};

}  // namespace kelvane
