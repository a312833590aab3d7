#pragma once

// kelvane-probe --find-axis [--seconds S] [--site LAT,LON] [DEVICE]: where the mount's axis points on
// the picture, from the stars before and after the user turns the mount in right ascension.
int findAxisOnDevice(int argc, char** argv);
