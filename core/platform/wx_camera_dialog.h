#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/camera_dialog.h"

class wxCheckBox;
class wxDialog;
class wxSlider;
class wxStaticText;
class wxWindow;

namespace kelvane {

// The camera's settings in a small wxWidgets dialog that stays open beside the program's window
// while the picture goes on; closing it only hides it.
class WxCameraDialog final : public CameraDialog {
public:
    WxCameraDialog() = default;
    ~WxCameraDialog() override;
    WxCameraDialog(const WxCameraDialog&) = delete;
    WxCameraDialog& operator=(const WxCameraDialog&) = delete;

    void open(const std::string& title, const std::vector<CameraSettingView>& settings,
              const std::function<void(int control, int position)>& changed) override;
    void show(const std::vector<CameraSettingView>& settings, const std::string& note) override;

    // The night's colours, as the panel has them; the dialog keeps them for when it opens.
    void setDark(bool dark);
    // Before the program's window goes: the dialog goes with it.
    void destroy();

private:
    struct Row {
        int control;
        wxSlider* slider;  // one of the two
        wxCheckBox* box;
        wxStaticText* value;
    };
    void build(const std::string& title, const std::vector<CameraSettingView>& settings);
    void applyColours();

    wxDialog* dialog_ = nullptr;
    std::vector<Row> rows_;
    wxStaticText* note_ = nullptr;
    std::function<void(int, int)> changed_;
    bool dark_ = false;
};

}  // namespace kelvane
