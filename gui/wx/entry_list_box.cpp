/*
 * Lays out a captioned box with the list and entry field in one column and the buttons in another.
 * The form keeps the items, selection and entry pointers, so their targets must outlive its use of
 * them; parts itself is needed only during the call.
 */
#include "gui/wx/entry_list_box.h"

#include <wx/statbox.h>

#include "gui/wx/wx_text.h"

namespace orvel::gui::wx {

wxSizer* EntryListBox(Form& form, wxWindow* parent, const EntryListParts& parts,
                      wxListBox** list_out) {
  auto* box = new wxStaticBoxSizer(wxHORIZONTAL, parent, Wx(parts.caption));
  // The controls become children of the static box, not of its parent.
  wxWindow* in = box->GetStaticBox();
  auto* column = new wxBoxSizer(wxVERTICAL);
  wxListBox* list = form.List(in, parts.list_name, parts.items, parts.selection);
  list->SetMinSize(wxSize(list->GetCharWidth() * parts.list_chars, list->GetCharHeight() * 5));
  column->Add(list, 1, wxEXPAND);
  if (!parts.entry_label.empty()) {
    column->Add(form.Label(in, parts.entry_name + "_label", parts.entry_label), 0, wxTOP, 4);
  }
  // The gap of 4 goes above the label when there is one, otherwise above the entry field.
  column->Add(form.Text(in, parts.entry_name, parts.entry, parts.entry_limit), 0,
              wxEXPAND | (parts.entry_label.empty() ? wxTOP : 0), 4);
  box->Add(column, 1, wxALL | wxEXPAND, 4);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  for (const EntryListButton& b : parts.buttons) {
    buttons->Add(form.Button(in, b.name, b.label, b.on_click), 0, wxBOTTOM, 4);
  }
  box->Add(buttons, 0, wxALL, 4);
  if (list_out != nullptr) *list_out = list;
  return box;
}

}  // namespace orvel::gui::wx
