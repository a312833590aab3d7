#pragma once

#include "platform/site_dialog.h"

namespace kelvane {

// The site dialog with wxWidgets, over the program's window.
class WxSiteDialog final : public SiteDialog {
public:
    std::optional<SiteTexts> askForSite(const SiteTexts& initial,
                                        const std::function<std::string(const SiteTexts&)>& check) override;
};

}  // namespace kelvane
