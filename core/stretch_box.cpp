/*
 * Places the check box and, at each update, passes on whether its state is 1.
 */
#include "stretch_box.h"

#include "constants.h"

namespace kelvane {

void StretchBox::add(Controls& controls) { controls.addCheckBox(ID_STRETCH, rect_, "Stretch"); }

void StretchBox::update(Shell& shell) { shell.showStretched(platform_.checkBoxState(ID_STRETCH) == 1); }

}  // namespace kelvane
