#pragma once

// kelvane-probe --find-pole [--seconds S] [--follow] [DEVICE]: the pole finder on a
// capture device without a window. Gives the process exit code.
int findPoleOnDevice(int argc, char** argv);
