#pragma once

// KELVANE_CAMERA as the capture library reads it: which source the user chose. Null when unset.
// The probe reads it only to say more than the library's interface tells: which camera node cannot
// be opened, and the truth of the simulated sky the library serves.
const char* chosenCamera();

// Whether KELVANE_CAMERA names a source. When it does and the library offers no device, the library
// has refused the source and said why on standard error (a bad sky key): there is no more to say.
bool cameraChosen();
