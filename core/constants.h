#pragma once

#include <cstdint>

namespace kelvane {

inline constexpr int PICTURE_WIDTH = 800;
inline constexpr int PICTURE_HEIGHT = 600;
inline constexpr int CONTROL_PANEL_WIDTH = 220;
inline constexpr int CAPTURE_DEVICE = 0;
// A pixel must be brighter than this key, compared blue first, to be copied while trails record.
inline constexpr uint32_t TRAIL_THRESHOLD = 0x404040;
inline constexpr int32_t MIN_CAPTURE_LIBRARY_VERSION = 0x200;

// The check box that shows the reticle has the same id in both programs.
inline constexpr int ID_CLOCK_VISIBLE = 10;
// Controls both programs have beyond their own first controls, below everything else in the panel.
inline constexpr int ID_NIGHT_MODE = 80;
inline constexpr int ID_CAMERA_STATUS = 81;
inline constexpr int ID_STRETCH = 84;
// "Camera...", which the shell adds when the capture library offers the camera's settings.
inline constexpr int ID_CAMERA_SETTINGS = 85;

inline constexpr int CAPTURE_BUFFER_WORDS = PICTURE_WIDTH * PICTURE_HEIGHT;
inline constexpr int DISPLAY_ROW_BYTES = PICTURE_WIDTH * 3;

}  // namespace kelvane
