/*
 * Describes live windows as JSON text, built by hand from string pieces. Collect() lists the
 * controls shown in a top-level window, and that one list feeds both the description and the fault
 * checks. WindowJson() gives the plain description, SmokeReport() the same with a list of layout
 * and text faults added. The trace calls WindowJson() for the shown top-level windows whenever the
 * application is idle and appends a line to its file when something changed. Places are given in
 * screen coordinates, so they can be compared across windows.
 */
#include "gui/wx/window_trace.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/toplevel.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "gui/wx/wx_text.h"

namespace orvel::gui::wx {
namespace {

std::string Quote(const std::string& text) {
  std::string out = "\"";
  // Read as unsigned, since a UTF-8 byte from 0x80 up would be negative as a signed char and be
  // caught by the test for control characters. Such bytes pass through unchanged.
  for (const unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string Rect(const wxRect& r) {
  return "[" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height) + "]";
}

std::string Strings(const wxArrayString& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ",";
    out += Quote(Utf8(items[i]));
  }
  return out + "]";
}

// Where each tab of a notebook lies in its tab row (first and last x; -1
// for a tab scrolled out of sight), found by asking the notebook which tab
// lies under each point of the row.
std::vector<std::pair<int, int>> TabSpans(wxNotebook& book, int& row_y) {
  const wxSize size = book.GetSize();
  row_y = -1;
  // Looks for the row from the top down, and the row_y < 0 condition ends this loop once a tab was
  // hit, as the break leaves just the inner one.
  for (int y = 2; y < 80 && y < size.y && row_y < 0; y += 2) {
    for (int x = 2; x < size.x && x < 200; x += 4) {
      if (book.HitTest(wxPoint(x, y)) != wxNOT_FOUND) {
        // Moves from the tab's upper edge into its body, so that the scan below does not run along
        // the border: a first hit at y = 4 gives row 10.
        row_y = y + 6;
        break;
      }
    }
  }
  // When no row was found, these starting values stay and each tab counts as out of sight.
  std::vector<std::pair<int, int>> spans(book.GetPageCount(), {-1, -1});
  if (row_y >= 0) {
    for (int x = 0; x < size.x; x += 2) {
      const int page = book.HitTest(wxPoint(x, row_y));
      if (page == wxNOT_FOUND || page >= static_cast<int>(spans.size())) continue;
      // The first hit fixes the left end and later hits keep moving the right end: hits at 10, 12
      // and so on to 60 give {10, 60}, exact to the 2 pixel step.
      if (spans[page].first < 0) spans[page].first = x;
      spans[page].second = x;
    }
  }
  return spans;
}

std::string Tabs(wxNotebook& book) {
  int row_y = 0;
  const std::vector<std::pair<int, int>> spans = TabSpans(book, row_y);
  const wxPoint origin = book.GetScreenPosition();
  std::string out = "[";
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i > 0) out += ",";
    out += "{\"label\":" + Quote(Utf8(book.GetPageText(i)));
    if (spans[i].first >= 0) {
      // The middle of the span, moved to the screen: a notebook at x = 100 with a tab from 10 to
      // 60 gives 135. A tab out of sight gets no "center" at all, which tells a reader that it
      // cannot be clicked.
      out += ",\"center\":[" + std::to_string(origin.x + (spans[i].first + spans[i].second) / 2) + "," +
             std::to_string(origin.y + row_y) + "]";
    }
    out += "}";
  }
  return out + "]";
}

// The shown items of a tree: label, path of labels from the top, place on
// the screen and whether it is the selected one.
std::string TreeItems(wxTreeCtrl& tree) {
  std::string out = "[";
  bool first = true;
  const wxTreeItemId selected = tree.GetSelection();
  for (wxTreeItemId item = tree.GetFirstVisibleItem(); item.IsOk(); item = tree.GetNextVisible(item)) {
    wxRect rect;
    // Asks for the rectangle of the label alone, not of the whole line; an item without one is
    // left out.
    if (!tree.GetBoundingRect(item, rect, true)) continue;
    rect.SetPosition(tree.ClientToScreen(rect.GetPosition()));
    std::string path;
    // Climbs from the item to the top and puts each label in front of what is there: for "b" below
    // "a" the path grows from "/b" to "/a/b".
    for (wxTreeItemId up = item; up.IsOk(); up = tree.GetItemParent(up)) {
      path.insert(0, Utf8(tree.GetItemText(up)));
      path.insert(0, 1, '/');
    }
    // A flag and not a count decides on the comma, because items may have been skipped above.
    if (!first) out += ",";
    first = false;
    out += "{\"label\":" + Quote(Utf8(tree.GetItemText(item))) + ",\"path\":" + Quote(path) +
           ",\"rect\":" + Rect(rect) +
           ",\"selected\":" + (selected.IsOk() && item == selected ? "true" : "false") + "}";
  }
  return out + "]";
}

// The lines of a list view that are on screen (at most 60): their texts in
// each column, their screen rectangles and whether they are selected.
std::string ListRows(wxListCtrl& list) {
  std::string out = "[";
  const long count = list.GetItemCount();
  const long first = list.HasFlag(wxLC_REPORT) ? std::max(0L, list.GetTopItem()) : 0;
  // A list without columns still gives one text per item.
  const int columns = std::max(1, list.GetColumnCount());
  for (long item = first; item < count && item < first + 60; ++item) {
    wxRect rect;
    // Ends the list instead of skipping the item, which keeps the comma test on the next line
    // right: whatever follows the first item has one before it.
    if (!list.GetItemRect(item, rect)) break;
    if (item > first) out += ",";
    out += "{\"index\":" + std::to_string(item) + ",\"texts\":[";
    for (int c = 0; c < columns; ++c) {
      if (c > 0) out += ",";
      out += Quote(Utf8(list.GetItemText(item, c)));
    }
    const wxPoint origin = list.ClientToScreen(rect.GetTopLeft());
    out += "],\"rect\":" + Rect(wxRect(origin, rect.GetSize())) + ",\"selected\":" +
           ((list.GetItemState(item, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED) ? "true" : "false") +
           "}";
  }
  return out + "]";
}

// The first matching cast wins, so a derived control takes the kind of its base: a wxBitmapButton
// is a "button", a wxListView a "listview". Panels and other classes not named here are "window".
std::string Kind(wxWindow& w) {
  if (dynamic_cast<wxTreeCtrl*>(&w)) return "tree";
  if (dynamic_cast<wxListCtrl*>(&w)) return "listview";
  if (dynamic_cast<wxButton*>(&w)) return "button";
  if (dynamic_cast<wxCheckBox*>(&w)) return "check";
  if (dynamic_cast<wxRadioButton*>(&w)) return "radio";
  if (dynamic_cast<wxComboBox*>(&w)) return "combo";
  if (dynamic_cast<wxTextCtrl*>(&w)) return "text";
  if (dynamic_cast<wxListBox*>(&w)) return "list";
  if (dynamic_cast<wxStaticBox*>(&w)) return "box";
  if (dynamic_cast<wxStaticText*>(&w)) return "label";
  if (dynamic_cast<wxNotebook*>(&w)) return "tabs";
  if (dynamic_cast<wxGauge*>(&w)) return "gauge";
  if (dynamic_cast<wxStatusBar*>(&w)) return "statusbar";
  if (dynamic_cast<wxToolBar*>(&w)) return "toolbar";
  return "window";
}

// Writes the fields common to all controls first, then those of the first class that matches.
// Readers must expect "value" to differ in type: a string for text and combo boxes, true or false
// for check boxes and radio buttons, a number for gauges.
std::string ControlJson(wxWindow& w) {
  std::string out = "{\"name\":" + Quote(Utf8(w.GetName())) + ",\"kind\":\"" + Kind(w) + "\"";
  out += ",\"rect\":" + Rect(w.GetScreenRect());
  out += std::string(",\"enabled\":") + (w.IsEnabled() ? "true" : "false");
  if (auto* text = dynamic_cast<wxTextCtrl*>(&w)) {
    // A password field shows one star per character, so the trace tells that something was typed
    // and how long it is, but not what: "abcd" is written as "****".
    const bool masked = text->HasFlag(wxTE_PASSWORD);
    out +=
        ",\"value\":" + Quote(masked ? std::string(text->GetValue().length(), '*') : Utf8(text->GetValue()));
  } else if (auto* combo = dynamic_cast<wxComboBox*>(&w)) {
    out += ",\"value\":" + Quote(Utf8(combo->GetValue())) + ",\"items\":" + Strings(combo->GetStrings());
  } else if (auto* check = dynamic_cast<wxCheckBox*>(&w)) {
    out += ",\"label\":" + Quote(Utf8(check->GetLabel())) +
           ",\"value\":" + (check->GetValue() ? "true" : "false");
  } else if (auto* radio = dynamic_cast<wxRadioButton*>(&w)) {
    out += ",\"label\":" + Quote(Utf8(radio->GetLabel())) +
           ",\"value\":" + (radio->GetValue() ? "true" : "false");
  } else if (auto* list = dynamic_cast<wxListBox*>(&w)) {
    out += ",\"items\":" + Strings(list->GetStrings()) +
           ",\"selection\":" + std::to_string(list->GetSelection());
  } else if (auto* gauge = dynamic_cast<wxGauge*>(&w)) {
    out +=
        ",\"value\":" + std::to_string(gauge->GetValue()) + ",\"range\":" + std::to_string(gauge->GetRange());
  } else if (auto* tree = dynamic_cast<wxTreeCtrl*>(&w)) {
    out += ",\"items\":" + TreeItems(*tree);
  } else if (auto* rows = dynamic_cast<wxListCtrl*>(&w)) {
    out += ",\"count\":" + std::to_string(rows->GetItemCount()) + ",\"style\":\"" +
           (rows->HasFlag(wxLC_REPORT)       ? "details"
            : rows->HasFlag(wxLC_LIST)       ? "list"
            : rows->HasFlag(wxLC_SMALL_ICON) ? "small"
                                             : "large") +
           "\",\"rows\":" + ListRows(*rows);
  } else if (auto* book = dynamic_cast<wxNotebook*>(&w)) {
    out += ",\"selection\":" + std::to_string(book->GetSelection()) + ",\"tabs\":" + Tabs(*book);
  } else if (auto* bar = dynamic_cast<wxStatusBar*>(&w)) {
    wxArrayString panes;
    for (int i = 0; i < bar->GetFieldsCount(); ++i) panes.push_back(bar->GetStatusText(i));
    out += ",\"panes\":" + Strings(panes);
  } else {
    // Buttons, static texts, group boxes and plain windows end up here.
    out += ",\"label\":" + Quote(Utf8(w.GetLabel()));
  }
  return out + "}";
}

// Controls treated as one piece: Collect() does not look inside them, and the overlap and cut-off
// checks are made on them alone. Group boxes, notebooks, trees and list views are not among them.
bool IsLeaf(wxWindow& w) {
  return dynamic_cast<wxButton*>(&w) || dynamic_cast<wxCheckBox*>(&w) || dynamic_cast<wxRadioButton*>(&w) ||
         dynamic_cast<wxComboBox*>(&w) || dynamic_cast<wxTextCtrl*>(&w) || dynamic_cast<wxListBox*>(&w) ||
         dynamic_cast<wxStaticText*>(&w) || dynamic_cast<wxGauge*>(&w);
}

// The shown controls below `w`, depth first, skipping other top-levels.
void Collect(wxWindow& w, std::vector<wxWindow*>& out) {
  for (wxWindow* child : w.GetChildren()) {
    // A hidden child drops out with everything below it, so the pages behind a notebook's current
    // one are neither described nor checked.
    if (child->IsTopLevel() || !child->IsShownOnScreen()) continue;
    // Added before its own children, so a container comes ahead of its contents in the output.
    out.push_back(child);
    if (!IsLeaf(*child) && !dynamic_cast<wxComboBox*>(child)) Collect(*child, out);
  }
}

std::string ControlsJson(const std::vector<wxWindow*>& controls) {
  std::string out = "[";
  bool first = true;
  for (wxWindow* c : controls) {
    if (!first) out += ",";
    first = false;
    out += ControlJson(*c);
  }
  return out + "]";
}

// Layout faults: a control reaching outside its parent's client area; a
// text control narrower or lower than its text needs; two controls of one
// parent overlapping.
std::vector<std::string> LayoutProblems(const std::vector<wxWindow*>& controls) {
  std::vector<std::string> problems;
  for (wxWindow* c : controls) {
    const std::string name = Utf8(c->GetName());
    wxWindow* parent = c->GetParent();
    // The pages of a notebook are exempt, as the notebook places them itself.
    if (parent != nullptr && !dynamic_cast<wxNotebook*>(parent)) {
      // GetRect() is relative to the parent, so the client area is taken from (0, 0). In one 200
      // pixels wide, a control at x = 150 with a width of 60 reaches outside.
      const wxRect inside(wxPoint(0, 0), parent->GetClientSize());
      if (!inside.Contains(c->GetRect())) problems.push_back("outside its parent: " + name);
    }
    if (auto* book = dynamic_cast<wxNotebook*>(c)) {
      int row_y = 0;
      const std::vector<std::pair<int, int>> spans = TabSpans(*book, row_y);
      for (std::size_t i = 0; i < spans.size(); ++i) {
        if (spans[i].first < 0) problems.push_back("tab out of sight: " + Utf8(book->GetPageText(i)));
      }
    }
    // Lists and text fields scroll their contents, so being smaller than their best size is no
    // fault for them.
    if (IsLeaf(*c) && !dynamic_cast<wxListBox*>(c) && !dynamic_cast<wxTextCtrl*>(c)) {
      const wxSize best = c->GetBestSize();
      const wxSize size = c->GetSize();
      if (best.x > size.x || best.y > size.y) problems.push_back("text cut off: " + name);
    }
  }
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (!IsLeaf(*controls[i])) continue;
    // Starting behind i compares a pair once and no control with itself.
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      // Rectangles of controls with different parents have different origins and cannot be
      // compared. A group box is no leaf, so it does not count as overlapping the controls drawn
      // inside it.
      if (!IsLeaf(*controls[j]) || controls[i]->GetParent() != controls[j]->GetParent()) continue;
      // Neighbours that merely touch pass: one at x = 0 with a width of 50 and the next at x = 50
      // share no pixel.
      if (controls[i]->GetRect().Intersects(controls[j]->GetRect())) {
        problems.push_back("overlap: " + Utf8(controls[i]->GetName()) + " and " +
                           Utf8(controls[j]->GetName()));
      }
    }
  }
  return problems;
}

// Text faults: a window title, button, check box, radio button, group box
// or tab without a text (a string number the program's table lacks in the
// shown language).
std::vector<std::string> TextProblems(wxWindow& top, const std::vector<wxWindow*>& controls) {
  std::vector<std::string> problems;
  if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(&top); tlw != nullptr && tlw->GetTitle().empty())
    problems.push_back("no title: " + Utf8(top.GetName()));
  for (wxWindow* c : controls) {
    const bool labelled = dynamic_cast<wxButton*>(c) || dynamic_cast<wxCheckBox*>(c) ||
                          dynamic_cast<wxRadioButton*>(c) || dynamic_cast<wxStaticBox*>(c);
    if (labelled && c->GetLabel().empty()) problems.push_back("no text: " + Utf8(c->GetName()));
    if (auto* book = dynamic_cast<wxNotebook*>(c)) {
      for (std::size_t i = 0; i < book->GetPageCount(); ++i) {
        // With no text to name it by, the tab is given by its index, counted from 0.
        if (book->GetPageText(i).empty()) problems.push_back("no text: tab " + std::to_string(i));
      }
    }
  }
  return problems;
}

// Leaves the JSON object open: the caller adds the closing brace, SmokeReport() after putting its
// "problems" in.
std::string TopJson(wxWindow& top, const std::vector<wxWindow*>& controls) {
  std::string title;
  if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(&top)) title = Utf8(tlw->GetTitle());
  return "{\"name\":" + Quote(Utf8(top.GetName())) + ",\"title\":" + Quote(title) +
         ",\"rect\":" + Rect(top.GetScreenRect()) + ",\"controls\":" + ControlsJson(controls);
}

// Keeps the last snapshot as text and writes a new line when the next one differs, numbered from 1
// by seq_.
class Trace {
 public:
  explicit Trace(std::string path) : path_(std::move(path)) {}
  void OnIdle() {
    std::string windows = "[";
    bool first = true;
    for (wxWindow* top : wxTopLevelWindows) {
      if (!top->IsShownOnScreen()) continue;
      if (!first) windows += ",";
      first = false;
      windows += WindowJson(*top);
    }
    windows += "]";
    // Idle events come in great numbers, and without this test the file would fill with equal
    // lines.
    if (windows == last_) return;
    last_ = windows;
    // Opened for appending and closed again for each line, so a reader following the file sees a
    // line as soon as it is written. Lines of an earlier run stay, and the numbering starts again
    // after them.
    if (FILE* f = std::fopen(path_.c_str(), "a")) {
      std::fprintf(f, "{\"seq\":%lu,\"windows\":%s}\n", ++seq_, windows.c_str());
      std::fclose(f);
    }
  }

 private:
  std::string path_;
  std::string last_;
  unsigned long seq_ = 0;
};

}  // namespace

std::string WindowJson(wxWindow& top) {
  std::vector<wxWindow*> controls;
  Collect(top, controls);
  return TopJson(top, controls) + "}";
}

// The window must be on screen and laid out by now: Collect() passes over hidden controls, and the
// checks measure the sizes of the moment.
std::string SmokeReport(wxWindow& top) {
  std::vector<wxWindow*> controls;
  Collect(top, controls);
  std::string out = TopJson(top, controls) + ",\"problems\":[";
  std::vector<std::string> problems = LayoutProblems(controls);
  for (std::string& p : TextProblems(top, controls)) problems.push_back(std::move(p));
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (i > 0) out += ",";
    out += Quote(problems[i]);
  }
  return out + "]}";
}

void StartWindowTrace(const std::string& path) {
  // Static because the idle handler goes on using it after this function has returned.
  static std::unique_ptr<Trace> trace;
  trace = std::make_unique<Trace>(path);
  // Needs the application object, so the trace can start once wxTheApp exists and not before.
  wxTheApp->Bind(wxEVT_IDLE, [](wxIdleEvent& e) {
    trace->OnIdle();
    // Passes the event on, so that wx's own idle work still gets done.
    e.Skip();
  });
}

}  // namespace orvel::gui::wx
