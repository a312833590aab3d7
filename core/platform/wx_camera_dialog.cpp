/*
 * Runs a camera settings dialog that stays open beside the main window, with a label, a slider or
 * check box, and a value text for each setting. User input goes out through changed_ as a control
 * number and a position, and the caller's answers come back through show, which finds rows by that
 * number. A null dialog_ means nothing is built, and rows_ and note_ are valid only while it is
 * set. The dark setting is kept apart from the dialog, so it survives each rebuild.
 */
#include "platform/wx_camera_dialog.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

namespace kelvane {

namespace {

constexpr int SLIDER_WIDTH = 240;
constexpr int VALUE_WIDTH = 100;

}  // namespace

WxCameraDialog::~WxCameraDialog() { destroy(); }

void WxCameraDialog::destroy()
{
    // Destroying the dialog takes its child controls with it, so the pointers in rows_ and note_
    // must be dropped along with dialog_.
    if (dialog_)
        dialog_->Destroy();
    dialog_ = nullptr;
    rows_.clear();
    note_ = nullptr;
}

// Built anew at each opening: another camera may offer other settings.
void WxCameraDialog::build(const std::string& title, const std::vector<CameraSettingView>& settings)
{
    destroy();
    wxWindow* owner = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    dialog_ = new wxDialog(owner, wxID_ANY, wxString::FromUTF8(title), wxDefaultPosition, wxDefaultSize,
                           wxDEFAULT_DIALOG_STYLE);
    // Three columns: each setting must add exactly three cells, or all later rows shift sideways.
    auto* grid = new wxFlexGridSizer(3, 6, 10);
    for (const CameraSettingView& setting : settings) {
        // Just one of slider and box gets set below; show tests these pointers to know which kind
        // of row it has.
        Row row{setting.control, nullptr, nullptr, nullptr};
        grid->Add(new wxStaticText(dialog_, wxID_ANY, wxString::FromUTF8(setting.label)), 0, wxALIGN_CENTER_VERTICAL);
        if (setting.onOff) {
            row.box = new wxCheckBox(dialog_, wxID_ANY, "");
            // The control number is captured by value because setting refers to the caller's list,
            // which need not outlive this call. changed_ is looked up when the event arrives.
            row.box->Bind(wxEVT_CHECKBOX, [this, control = setting.control](wxCommandEvent& event) {
                if (changed_)
                    changed_(control, event.IsChecked() ? 1 : 0);
            });
            grid->Add(row.box, 0, wxALIGN_CENTER_VERTICAL);
        } else {
            row.slider = new wxSlider(dialog_, wxID_ANY, 0, 0, SLIDER_POSITIONS, wxDefaultPosition,
                                      wxSize(SLIDER_WIDTH, -1));
            row.slider->Bind(wxEVT_SLIDER, [this, control = setting.control](wxCommandEvent& event) {
                if (changed_)
                    changed_(control, event.GetInt());
            });
            grid->Add(row.slider, 0, wxALIGN_CENTER_VERTICAL | wxEXPAND);
        }
        // The width is fixed because the dialog is fitted while this text is still empty.
        row.value = new wxStaticText(dialog_, wxID_ANY, "", wxDefaultPosition, wxSize(VALUE_WIDTH, -1));
        grid->Add(row.value, 0, wxALIGN_CENTER_VERTICAL);
        rows_.push_back(row);
    }
    note_ = new wxStaticText(dialog_, wxID_ANY, "");
    auto* layout = new wxBoxSizer(wxVERTICAL);
    layout->Add(grid, 0, wxALL | wxEXPAND, 10);
    layout->Add(note_, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 10);
    dialog_->SetSizerAndFit(layout);
    // Closing only hides it: the picture's window stays the one to close.
    dialog_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { dialog_->Hide(); });
    // Over the picture's bottom left corner, where the sky near the pole seldom is, and clear of
    // the panel's buttons.
    if (owner) {
        // Needs the fitted height, so it comes after the sizer. An owner with top 100 and height
        // 600 has its bottom at 699; a dialog 200 high then goes to y = 499.
        const wxRect window = owner->GetScreenRect();
        dialog_->Move(window.GetLeft(), window.GetBottom() - dialog_->GetSize().y);
    }
}

void WxCameraDialog::open(const std::string& title, const std::vector<CameraSettingView>& settings,
                          const std::function<void(int, int)>& changed)
{
    // The order matters: show can only fill rows that build has made, and the new controls start
    // in default colours until applyColours runs.
    changed_ = changed;
    build(title, settings);
    show(settings, "");
    applyColours();
    dialog_->Show();
    dialog_->Raise();
}

void WxCameraDialog::show(const std::vector<CameraSettingView>& settings, const std::string& note)
{
    if (!dialog_)
        return;
    // Settings without a row are ignored, and rows not mentioned keep their values, so a partial
    // list works. The note is replaced each time, and an empty one clears it.
    for (const CameraSettingView& setting : settings) {
        for (Row& row : rows_) {
            if (row.control != setting.control)
                continue;
            // Setting a value raises no event, so the camera's answer is not sent back to it.
            if (row.slider && row.slider->GetValue() != setting.position)
                row.slider->SetValue(setting.position);
            if (row.box)
                row.box->SetValue(setting.position != 0);
            row.value->SetLabel(wxString::FromUTF8(setting.valueText));
        }
    }
    note_->SetLabel(wxString::FromUTF8(note));
}

void WxCameraDialog::setDark(bool dark)
{
    // Remembered even when no dialog exists; the next open applies it.
    dark_ = dark;
    applyColours();
}

// The panel's night colours: pure red on near black.
void WxCameraDialog::applyColours()
{
    if (!dialog_)
        return;
    // A null colour hands the control back to its default colours.
    const wxColour back = dark_ ? wxColour(16, 0, 0) : wxNullColour;
    const wxColour text = dark_ ? wxColour(150, 0, 0) : wxNullColour;
    dialog_->SetBackgroundColour(back);
    dialog_->SetForegroundColour(text);
    // One level is enough, since every control is created with the dialog as its direct parent.
    for (wxWindow* child : dialog_->GetChildren()) {
        child->SetBackgroundColour(back);
        child->SetForegroundColour(text);
    }
    dialog_->Refresh();
}

}  // namespace kelvane
