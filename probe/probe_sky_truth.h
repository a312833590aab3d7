#pragma once

// kelvane-probe --sky-truth [--frame N]: the simulated sky's truth for frame N (given as text) as
// name: value lines. Returns the exit code.
int printSkyTruth(const char* frameText);
