/*
 * Reads KELVANE_CAMERA afresh at each call; set but empty counts as not chosen.
 */
#include "camera_variable.h"

#include <cstdlib>

const char* chosenCamera()
{
    return std::getenv("KELVANE_CAMERA");
}

bool cameraChosen()
{
    const char* chosen = chosenCamera();
    return chosen && *chosen;
}
