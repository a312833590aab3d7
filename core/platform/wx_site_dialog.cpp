/*
 * Asks for a site in a modal form and returns the texts as typed, or nothing if the user cancels.
 * It judges no coordinates itself: each press of OK passes the texts to the caller's check, where
 * an empty answer accepts them and any other is shown in the still open form.
 */
#include "platform/wx_site_dialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace kelvane {

std::optional<SiteTexts> WxSiteDialog::askForSite(const SiteTexts& initial,
                                                  const std::function<std::string(const SiteTexts&)>& check)
{
    // The dialog lives on the stack and owns the controls made with new below, so they need no
    // delete.
    wxDialog dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxID_ANY, "Site");
    auto* latitude = new wxTextCtrl(&dialog, wxID_ANY, wxString::FromUTF8(initial.latitude));
    auto* longitude = new wxTextCtrl(&dialog, wxID_ANY, wxString::FromUTF8(initial.longitude));
    auto* useGps = new wxCheckBox(&dialog, wxID_ANY, "Use GPS when it has a fix");
    useGps->SetValue(initial.useGps);
    auto* problem = new wxStaticText(&dialog, wxID_ANY, "");

    auto* fields = new wxFlexGridSizer(2, 6, 8);
    fields->Add(new wxStaticText(&dialog, wxID_ANY, "Latitude (degrees, north +)"), 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(latitude, 1, wxEXPAND);
    fields->Add(new wxStaticText(&dialog, wxID_ANY, "Longitude (degrees, east +)"), 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(longitude, 1, wxEXPAND);
    auto* layout = new wxBoxSizer(wxVERTICAL);
    layout->Add(fields, 0, wxALL | wxEXPAND, 10);
    layout->Add(useGps, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    layout->Add(problem, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    layout->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 10);
    dialog.SetSizerAndFit(layout);
    dialog.CentreOnParent();

    SiteTexts typed;
    // The OK button ends the dialog only for texts that pass; otherwise it says why and stays.
    dialog.Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        // The event is not skipped, so wx's own OK handling cannot close the dialog on rejected
        // texts.
        typed = {latitude->GetValue().utf8_string(), longitude->GetValue().utf8_string(), useGps->GetValue()};
        const std::string message = check(typed);
        if (message.empty()) {
            dialog.EndModal(wxID_OK);
            return;
        }
        problem->SetLabel(wxString::FromUTF8(message));
        // Leaves the 10-pixel border on both sides: a client width of 300 wraps at 280. Fit then
        // makes room for the added rows.
        problem->Wrap(dialog.GetClientSize().GetWidth() - 20);
        dialog.GetSizer()->Fit(&dialog);
    }, wxID_OK);
    // After a cancel, typed may still hold rejected texts, so it is not returned.
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return typed;
}

}  // namespace kelvane
