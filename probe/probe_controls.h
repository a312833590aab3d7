#pragma once

#include <string>
#include <vector>

// The camera's settings from the command line: --controls lists them, --set sets them for the
// probe's own run.

struct ControlSetting {
    int control;  // a CaptureControlId
    double value;
};

// "exposure=500,gain=40": each name as --controls prints it. Empty when it reads, otherwise what
// is wrong, in one line.
std::string parseControlSettings(const std::string& text, std::vector<ControlSetting>& settings);

// Takes "--set TEXT" out of the arguments, wherever it stands, and keeps its settings for
// applyRequestedControls. Empty when there is none or it reads; otherwise what is wrong.
std::string takeSetOption(int& argc, char** argv);

// Sets the kept settings on the started device, in the order given; names each one the camera
// refuses on standard error. True when every one was taken.
bool applyRequestedControls(int device);

// kelvane-probe --controls [DEVICE]: each control with its range and value. Gives the exit code.
int listControls(int argc, char** argv);
