/*
 * Keeps the platform's night picture and dark panel in step with one check box: add() creates it
 * and applies a night start at once, then update() polls it and acts only when its state differs
 * from on_.
 */
#include "night_mode.h"

#include <string_view>

#include "constants.h"

namespace kelvane {

bool nightModeRequested(int argc, const char* const argv[])
{
    // Begins at 1 because argv[0] is by convention the program's name.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--night")
            return true;
    return false;
}

void NightMode::add(Controls& controls)
{
    controls.addCheckBox(ID_NIGHT_MODE, RECT, "Night Mode");
    on_ = false;
    if (startChecked_) {
        controls.setCheckBoxState(ID_NIGHT_MODE, true);
        // The panel is dark from the start, before the first picture shows.
        apply(true);
    }
}

void NightMode::update()
{
    const bool checked = platform_.checkBoxState(ID_NIGHT_MODE) == 1;
    if (checked != on_)
        apply(checked);
}

void NightMode::apply(bool on)
{
    on_ = on;
    platform_.setNightMode(on);
    platform_.setDarkPanel(on);
}

}  // namespace kelvane
