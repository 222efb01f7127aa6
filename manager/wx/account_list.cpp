/*
 * Shows the document's rows in one of two list controls that share a pane. The virtual one asks
 * for its texts while drawing; the plain one is filled with copies of the names. SetStyle picks
 * the visible one, and Shown gives it to the selection methods. The rows are borrowed, so ShowRows
 * must be called after they change. User actions leave through the callbacks, which may be unset.
 */
#include "manager/wx/account_list.h"

#include <wx/artprov.h>
#include <wx/imaglist.h>
#include <wx/sizer.h>

#include "gui/wx/wx_text.h"

namespace orvel::manager {
namespace {

using gui::wx::Wx;

class VirtualRows : public wxListCtrl {
 public:
  VirtualRows(wxWindow* parent, const gui::Texts& texts, const RowTable& rows)
      : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                   wxLC_REPORT | wxLC_VIRTUAL | wxLC_EDIT_LABELS | wxBORDER_SUNKEN, wxDefaultValidator,
                   "list"),
        texts_(texts),
        rows_(rows) {}

 private:
  [[nodiscard]] wxString OnGetItemText(long item, long column) const override {
    // The control may still ask for lines of its old count after the table has shrunk, for example
    // when an import clears the rows before reloading them.
    if (item < 0 || static_cast<std::size_t>(item) >= rows_.size()) return {};
    return Wx(RowText(texts_, rows_[static_cast<std::size_t>(item)], static_cast<int>(column)));
  }
  // Every line shows the one icon.
  [[nodiscard]] int OnGetItemImage(long) const override { return 0; }

  const gui::Texts& texts_;
  const RowTable& rows_;
};

}  // namespace

AccountListPane::AccountListPane(wxWindow* parent, const gui::Texts& texts, const RowTable& rows)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(140, 100), wxTAB_TRAVERSAL, "listpane"),
      texts_(texts),
      rows_(rows) {
  virtual_ = new VirtualRows(this, texts, rows);
  plain_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxLC_ICON | wxLC_EDIT_LABELS | wxBORDER_SUNKEN, wxDefaultValidator, "list");
  // One icon in a large and a small image list; each list owns its own.
  for (wxListCtrl* list : {virtual_, plain_}) {
    for (const auto& [size, which] :
         {std::pair{32, wxIMAGE_LIST_NORMAL}, std::pair{16, wxIMAGE_LIST_SMALL}}) {
      auto* icons = new wxImageList(size, size, true, 1);
      icons->Add(wxArtProvider::GetIcon(wxART_NORMAL_FILE, wxART_OTHER, wxSize(size, size)));
      // AssignImageList hands the image list over to the control, which deletes it; hence a new
      // one for each list and size.
      list->AssignImageList(icons, which);
    }
  }
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(virtual_, 1, wxEXPAND);
  sizer->Add(plain_, 1, wxEXPAND);
  SetSizer(sizer);
  BindEvents(virtual_);
  BindEvents(plain_);
  // The list's own key event needs a current line; Insert must work on an
  // empty list too, so the keys are taken before the list sees them.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    const int key = e.GetKeyCode();
    const bool ours = key == WXK_INSERT || key == WXK_DELETE || key == WXK_RETURN ||
                      key == WXK_NUMPAD_ENTER || key == WXK_NUMPAD_INSERT || key == WXK_NUMPAD_DELETE;
    // Keys not handled here must be skipped, or the list would lose its arrow keys and the like.
    // With a modifier held, Insert and Delete go on to the list too.
    if (!ours || !on_key || e.HasAnyModifiers()) {
      e.Skip();
      return;
    }
    // The keypad's Insert and Delete are turned into the main keys. Keypad Enter is passed as it
    // is, so on_key must know both Enter codes.
    on_key(key == WXK_NUMPAD_INSERT ? WXK_INSERT : key == WXK_NUMPAD_DELETE ? WXK_DELETE : key);
  });
  // Comes last, as it needs both lists and the sizer; until then neither list is hidden.
  SetStyle(wxLC_ICON);
}

void AccountListPane::BindEvents(wxListCtrl* list) {
  // A line's name may be edited in place, but the edit is never kept: names
  // change through the update commands only.
  list->Bind(wxEVT_LIST_END_LABEL_EDIT, [](wxListEvent& e) { e.Veto(); });
  // The callback is tested when the event arrives, not when it is bound, so the owner can set it
  // after construction.
  list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) {
    if (on_activate) on_activate();
  });
  list->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, [this](wxListEvent&) {
    if (on_menu) on_menu();
  });
  list->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) {
    if (on_column) on_column(e.GetColumn());
  });
}

wxListCtrl* AccountListPane::Shown() const { return style_ == wxLC_REPORT ? virtual_ : plain_; }

void AccountListPane::SetColumns(ViewMode mode) {
  mode_ = mode;
  // The old columns go first, since AppendColumn only adds and a change of mode would pile them
  // up.
  virtual_->DeleteAllColumns();
  for (const ListColumn& column : ListColumns(mode)) {
    virtual_->AppendColumn(Wx(texts_(column.text)), wxLIST_FORMAT_LEFT, column.width);
  }
}

void AccountListPane::FillPlain() {
  plain_->DeleteAllItems();
  // In the details style the hidden plain list is left empty, which spares a copy of every name in
  // a large table.
  if (style_ == wxLC_REPORT) return;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    plain_->InsertItem(static_cast<long>(i), Wx(rows_[i].name), 0);
  }
}

void AccountListPane::ShowRows() {
  for (long item = -1; (item = virtual_->GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;)
    virtual_->SetItemState(item, 0, wxLIST_STATE_SELECTED);
  virtual_->SetItemCount(static_cast<long>(rows_.size()));
  virtual_->Refresh();
  FillPlain();
}

void AccountListPane::SetStyle(long style) {
  // Set before anything else because FillPlain reads it to decide whether to insert names.
  style_ = style;
  // The details style is never given to the plain list; it belongs to the virtual one.
  if (style != wxLC_REPORT) plain_->SetSingleStyle(style);
  virtual_->Show(style == wxLC_REPORT);
  plain_->Show(style != wxLC_REPORT);
  FillPlain();
  Layout();
}

bool AccountListPane::HasSelection() const { return Shown()->GetSelectedItemCount() > 0; }

// Line n is row n in both lists, so the number serves as row index. Names are returned because
// positions change once the caller deletes or sorts.
std::vector<std::string> AccountListPane::SelectedNames() const {
  std::vector<std::string> names;
  const wxListCtrl* list = Shown();
  for (long item = -1; (item = list->GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;) {
    if (static_cast<std::size_t>(item) < rows_.size())
      names.push_back(rows_[static_cast<std::size_t>(item)].name);
  }
  return names;
}

}  // namespace orvel::manager
