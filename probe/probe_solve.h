#pragma once

// kelvane-probe --solve [--site LAT,LON] [--time UTC] [--frames N] [DEVICE]: what one frame (or the
// mean of N) shows of the sky, from its stars matched to the star index. Gives the exit code.
int solveOnDevice(int argc, char** argv);
