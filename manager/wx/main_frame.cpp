// The main frame: the domain tree on the left, the list on the right, the
// menu, the tool bar with the list styles and the status bar. It only shows
// the document and hands the user's commands to it.
#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/treectrl.h>
#include <wx/utils.h>

#include "gui/wx/key_locks.h"
#include "gui/wx/wx_text.h"
#include "manager/about_box.h"
#include "manager/account_list_view.h"
#include "manager/account_loaders.h"
#include "manager/alias_list_views.h"
#include "manager/mailbox_commands.h"
#include "manager/manager_strings.h"
#include "manager/user_commands.h"
#include "manager/user_transfer.h"
#include "manager/wx/account_list.h"
#include "manager/wx/manager_windows.h"

namespace orvel::manager {
namespace {

using gui::wx::Wx;

// The commands' numbers reach wx as window ids of their own (some numbers
// lie beyond the ids wx accepts): the position in this table after
// wxID_HIGHEST.
constexpr int kCommands[] = {
    kCmdDomainAdd,   kCmdDomainDelete, kCmdDomainUpdate, kCmdUserAdd,    kCmdUserDelete,  kCmdUserUpdate,
    kCmdUserImport,  kCmdUserExport,   kCmdAccountMode,  kCmdExplore,    kCmdMailControl, kCmdMailFilter,
    kCmdAliasAdd,    kCmdAliasDelete,  kCmdListAdd,      kCmdListDelete, kCmdAliasUpdate, kCmdListUpdate,
    kCmdAliasImport, kCmdAliasExport,  kCmdListImport,   kCmdListExport, kCmdUseTime,     kCmdSenderPermit,
    kCmdToolbar,     kCmdStatusbar,    kCmdSmallIcons,   kCmdLargeIcons, kCmdList,        kCmdDetails,
    kCmdAbout,       kCmdExit,
};

// Turns a command into its wx id by its place in kCommands: kCmdDomainAdd at index 0 becomes
// wxID_HIGHEST + 1, and kCmdUserAdd at index 3 becomes wxID_HIGHEST + 4. A command missing from
// the table gets wxID_ANY, which CommandOf cannot turn back, so each new command must be entered
// there.
int WxId(int command) {
  for (std::size_t i = 0; i < std::size(kCommands); ++i)
    if (kCommands[i] == command) return wxID_HIGHEST + 1 + static_cast<int>(i);
  return wxID_ANY;
}

// The reverse of WxId. Ids outside the table, such as those wx uses itself, give 0, which the
// frame treats as no command.
int CommandOf(int id) {
  const int index = id - wxID_HIGHEST - 1;
  if (index < 0 || index >= static_cast<int>(std::size(kCommands))) return 0;
  return kCommands[index];
}

// The account commands of the user, alias and list menus; each is enabled
// by the list's rule once a handler here carries it out.
const std::vector<int> kUserMenu = {
    kCmdExplore, kCmdMailControl, kCmdMailFilter, kCmdUseTime, kCmdSenderPermit, 0,
    kCmdUserAdd, kCmdUserUpdate,  kCmdUserDelete, 0,           kCmdUserImport,   kCmdUserExport};
// In these tables 0 stands for a separator and everything else is a command number.
const std::vector<int> kAliasMenu = {kCmdAliasAdd,    kCmdAliasUpdate, kCmdAliasDelete, 0,
                                     kCmdAliasImport, kCmdAliasExport};
const std::vector<int> kListMenu = {kCmdListAdd, kCmdListUpdate, kCmdListDelete,
                                    0,           kCmdListImport, kCmdListExport};

// The status bar's lock indicators, after its message pane.
constexpr int kIndicators[] = {kIndicatorKana, kIndicatorCaps, kIndicatorNum, kIndicatorScroll};

// Connects the tree, the list and the command objects around one document. A tree selection goes
// through Select to the document, then sets the list's columns and loads its rows. Menu, tool, key
// and double-click commands end in the document or in RunListCommand. Changes come back from the
// document through OnChange. The current node is not stored but worked out from the tree whenever
// it is needed.
class MainFrame : public wxFrame {
 public:
  MainFrame(gui::wx::WxUi& ui, ManagerContext& context, DomainDocument& document)
      : wxFrame(nullptr, wxID_ANY, Wx(document.title()), wxPoint(100, 100), wxSize(500, 300),
                wxDEFAULT_FRAME_STYLE, "ManagerFrame"),
        ui_(ui),
        context_(context),
        t_(context.texts),
        document_(document),
        users_(context, ui, document),
        mailbox_(context, ui, document),
        transfer_(context, ui, document) {
    SetIcons(ManagerIcons());
    BuildMenu();
    BuildToolBar();
    BuildStatusBar();

    auto* splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                          wxSP_3D | wxSP_LIVE_UPDATE, "splitter");
    tree_ = new wxTreeCtrl(splitter, wxID_ANY, wxDefaultPosition, wxSize(140, 100),
                           wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_EDIT_LABELS | wxTR_SINGLE,
                           wxDefaultValidator, "tree");
    // The pane is given the document's rows once, here; later calls to ShowRows pass no data and
    // rely on those rows being refilled in place.
    list_ = new AccountListPane(splitter, t_, document_.rows());
    list_->on_key = [this](int key) { OnListKey(key); };
    list_->on_activate = [this] { RunListCommand(ListDoubleClickCommand(Mode())); };
    list_->on_menu = [this] { OnListMenu(); };
    list_->on_column = [this](int column) { OnColumnClick(column); };
    splitter->SplitVertically(tree_, list_, 180);
    splitter->SetMinimumPaneSize(40);

    tree_->Bind(wxEVT_TREE_SEL_CHANGED, &MainFrame::OnSelChanged, this);
    tree_->Bind(wxEVT_TREE_KEY_DOWN, &MainFrame::OnTreeKey, this);
    tree_->Bind(wxEVT_TREE_ITEM_ACTIVATED, &MainFrame::OnActivated, this);
    tree_->Bind(wxEVT_TREE_BEGIN_LABEL_EDIT, &MainFrame::OnBeginLabelEdit, this);
    tree_->Bind(wxEVT_TREE_END_LABEL_EDIT, &MainFrame::OnEndLabelEdit, this);
    tree_->Bind(wxEVT_TREE_ITEM_MENU, &MainFrame::OnItemMenu, this);
    // Bound without an id, so the menu bar, the popup menus and the tools all arrive in OnCommand;
    // wx sends tool clicks as the same event type as menu choices.
    Bind(wxEVT_MENU, &MainFrame::OnCommand, this);
    Bind(wxEVT_UPDATE_UI, &MainFrame::OnUpdateCommand, this);

    // The first Fill draws what the document already holds; later changes arrive through the
    // observer. It captures this frame, so the document may send changes only while the frame
    // exists.
    document_.AddObserver([this](const DocumentChange& change) { OnChange(change); });
    Fill();
  }

 private:
  [[nodiscard]] wxString Text(int id) const { return Wx(t_(id)); }

  // Makes a menu from one of the command tables. The command number is also the number of its
  // caption text, so a command listed there needs a text of the same number.
  wxMenu* CommandMenu(const std::vector<int>& commands) {
    auto* menu = new wxMenu;
    for (int command : commands) {
      if (command == 0) {
        menu->AppendSeparator();
      } else {
        menu->Append(WxId(command), Text(command));
      }
    }
    return menu;
  }

  // Builds the menu bar, which owns the menus appended to it. Entries outside the command tables
  // have captions of their own, separate from the command numbers.
  void BuildMenu() {
    auto* bar = new wxMenuBar;
    auto* setup = new wxMenu;
    setup->Append(WxId(kCmdAccountMode), Text(kMenuAccountMode));
    setup->AppendSeparator();
    setup->Append(WxId(kCmdExit), Text(kMenuExit));
    bar->Append(setup, Text(kMenuSetup));
    auto* domain = new wxMenu;
    domain->Append(WxId(kCmdDomainAdd), Text(kMenuDomainAdd));
    domain->Append(WxId(kCmdDomainUpdate), Text(kMenuDomainUpdate));
    domain->Append(WxId(kCmdDomainDelete), Text(kMenuDomainDelete));
    bar->Append(domain, Text(kMenuDomain));
    auto* account = new wxMenu;
    account->AppendSubMenu(CommandMenu(kUserMenu), Text(kMenuUser));
    account->AppendSubMenu(CommandMenu(kAliasMenu), Text(kMenuAliases));
    account->AppendSubMenu(CommandMenu(kListMenu), Text(kMenuMList));
    bar->Append(account, Text(kMenuAccount));
    auto* view = new wxMenu;
    // Ticked from the start because both bars are visible when created; OnCommand later shows or
    // hides a bar according to the tick.
    view->AppendCheckItem(WxId(kCmdToolbar), Text(kMenuToolbar))->Check(true);
    view->AppendCheckItem(WxId(kCmdStatusbar), Text(kMenuStatusbar))->Check(true);
    bar->Append(view, Text(kMenuView));
    auto* help = new wxMenu;
    help->Append(WxId(kCmdAbout), Text(kMenuAbout));
    bar->Append(help, Text(kMenuHelp));
    SetMenuBar(bar);
  }

  void BuildToolBar() {
    wxToolBar* bar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT, wxID_ANY, "toolbar");
    const std::pair<int, std::pair<int, wxArtID>> tools[] = {
        {kCmdLargeIcons, {kToolLargeIcons, wxART_NORMAL_FILE}},
        {kCmdSmallIcons, {kToolSmallIcons, wxART_LIST_VIEW}},
        {kCmdList, {kToolList, wxART_LIST_VIEW}},
        {kCmdDetails, {kToolDetails, wxART_REPORT_VIEW}},
    };
    // Radio tools added one after another form a single group, in which wx keeps one pressed. The
    // separator after the loop ends the group, so kCmdAbout stays an ordinary button.
    for (const auto& [command, look] : tools) {
      bar->AddRadioTool(WxId(command), Text(look.first), wxArtProvider::GetBitmap(look.second, wxART_TOOLBAR),
                        wxNullBitmap, Text(look.first));
    }
    bar->AddSeparator();
    bar->AddTool(WxId(kCmdAbout), Text(kMenuAbout), wxArtProvider::GetBitmap(wxART_HELP, wxART_TOOLBAR),
                 Text(kMenuAbout));
    // wx needs Realize after the tools are added, before they appear.
    bar->Realize();
    bar->ToggleTool(WxId(kCmdLargeIcons), true);
  }

  // The message pane, then the lock indicators; an indicator shows its text
  // while its lock is on and stays blank while it is off.
  void BuildStatusBar() {
    wxStatusBar* bar = CreateStatusBar(1 + static_cast<int>(std::size(kIndicators)), wxSTB_DEFAULT_STYLE,
                                       wxID_ANY, "status");
    // Each indicator as wide as its text with a margin each side; the last
    // one also leaves room for the size grip drawn over its end.
    std::vector<int> widths = {-1};
    // The -1 already in the list lets the message pane take whatever width is left. A text 30
    // pixels wide gets a pane of 46, and on a bar 22 pixels high the last pane grows by another
    // 22.
    for (int text : kIndicators) widths.push_back(bar->GetTextExtent(Text(text)).x + 16);
    widths.back() += bar->GetSize().y;
    bar->SetStatusWidths(static_cast<int>(widths.size()), widths.data());
    // Shown once at once, so that the panes are right before the first timer tick.
    ShowKeyLocks();
    lock_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ShowKeyLocks(); });
    // The lock states are polled four times a second, since nothing in this frame listens for a
    // lock being switched.
    lock_timer_.Start(250);
  }

  void ShowKeyLocks() {
    const gui::wx::KeyLocks locks = gui::wx::ReadKeyLocks();
    // The order must match kIndicators, because both arrays are read with the same index.
    const bool on[] = {locks.kana, locks.caps, locks.num, locks.scroll};
    wxStatusBar* bar = GetStatusBar();
    for (std::size_t i = 0; i < std::size(kIndicators); ++i) {
      const wxString text = on[i] ? Text(kIndicators[i]) : wxString();
      // Pane 0 holds messages, so indicator i sits in pane i + 1. Setting the text only when it
      // differs spares the bar a repaint on every tick.
      if (bar->GetStatusText(static_cast<int>(i) + 1) != text)
        bar->SetStatusText(text, static_cast<int>(i) + 1);
    }
  }

  // The tree from the node table: the root, each domain with its three
  // kinds below it.
  void Fill() {
    // Deleting and adding items can make wx report selection changes. The flag makes OnSelChanged
    // ignore them, so that no node is selected and loaded while the tree is half built.
    filling_ = true;
    tree_->DeleteAllItems();
    root_ = tree_->AddRoot(Text(kDomainLists));
    for (std::size_t d = 0; d < document_.domain_count(); ++d) AddDomainItems(d);
    tree_->Expand(root_);
    filling_ = false;
  }

  // The node table keeps kNodesPerDomain entries in a row for each domain, the domain itself first
  // and its kinds after it. With four entries per domain, domain 2 starts at index 8 and its kinds
  // are at 9, 10 and 11.
  void AddDomainItems(std::size_t domain) {
    const std::vector<TreeNode>& nodes = document_.nodes();
    const std::size_t first = domain * kNodesPerDomain;
    const wxTreeItemId item = tree_->AppendItem(root_, Wx(nodes[first].domain));
    for (std::size_t i = 1; i < kNodesPerDomain; ++i) tree_->AppendItem(item, Wx(nodes[first + i].kind));
    tree_->Expand(item);
  }

  // Finds a domain by counting the root's children, which works only while they stand in the
  // document's order. The cookie carries the position from one call to the next. An index past the
  // end gives an invalid item, so callers test IsOk.
  [[nodiscard]] wxTreeItemId DomainItem(std::size_t domain) const {
    wxTreeItemIdValue cookie;
    wxTreeItemId item = tree_->GetFirstChild(root_, cookie);
    for (std::size_t i = 0; i < domain && item.IsOk(); ++i) item = tree_->GetNextChild(root_, cookie);
    return item;
  }

  // Brings the view in line after the document has changed. Each case updates only what the event
  // concerns, and only kFilled builds the whole tree anew.
  void OnChange(const DocumentChange& change) {
    switch (change.event) {
      case DocumentEvent::kFilled:
        Fill();
        // The rebuilt tree has lost its old selection, so the columns of the former node go too.
        list_->SetColumns(ViewMode::kNone);
        list_->ShowRows();
        break;
      case DocumentEvent::kDomainAdded:
        // The item is appended at the end of the tree, so the new domain must also be the last in
        // the document; otherwise DomainItem would count to the wrong one.
        AddDomainItems(change.domain);
        break;
      case DocumentEvent::kDomainRenamed: {
        // The table already holds the new name when this runs. The tree has to follow exactly,
        // because NodeOf looks nodes up by the item's text.
        const wxTreeItemId item = DomainItem(change.domain);
        if (item.IsOk())
          tree_->SetItemText(item, Wx(document_.nodes()[change.domain * kNodesPerDomain].domain));
        break;
      }
      case DocumentEvent::kDomainRemoved: {
        const wxTreeItemId item = DomainItem(change.domain);
        // Removing the selected item can move the selection to a neighbour; the flag keeps that
        // from running Select in the middle of the removal.
        filling_ = true;
        if (item.IsOk()) tree_->Delete(item);
        filling_ = false;
        break;
      }
      case DocumentEvent::kRowsCleared:
      case DocumentEvent::kRowsChanged:
        list_->ShowRows();
        break;
      case DocumentEvent::kTitle:
        SetTitle(Wx(document_.title()));
        break;
    }
  }

  // The node of a tree item, found by its texts as the document keeps them.
  [[nodiscard]] int NodeOf(const wxTreeItemId& item) const {
    // The root, and an invalid item when nothing is selected, both count as kRootNode. A domain is
    // looked up with an empty kind, a kind with its parent's text as the domain.
    if (!item.IsOk() || item == root_) return kRootNode;
    const wxTreeItemId parent = tree_->GetItemParent(item);
    if (parent == root_) return document_.FindNode(gui::wx::Utf8(tree_->GetItemText(item)), "");
    return document_.FindNode(gui::wx::Utf8(tree_->GetItemText(parent)),
                              gui::wx::Utf8(tree_->GetItemText(item)));
  }

  [[nodiscard]] int SelectedNode() const { return NodeOf(tree_->GetSelection()); }

  // The test for node >= 0 comes first because the root and a failed lookup must not be used as an
  // index. Domain entries are told apart by their empty kind.
  [[nodiscard]] bool IsDomainNode(int node) const {
    return node >= 0 && document_.nodes()[static_cast<std::size_t>(node)].kind.empty();
  }

  // Worked out from the selection on each call, so the mode cannot lag behind the tree. Without a
  // usable node it is kNone.
  [[nodiscard]] ViewMode Mode() const {
    const int node = SelectedNode();
    return node >= 0 ? ModeOfNode(document_.nodes()[static_cast<std::size_t>(node)].kind) : ViewMode::kNone;
  }

  // The document is asked first; if it returns false, the list stays as it was. Otherwise the
  // columns are set before the rows are loaded, so that the rows appear under the right headings.
  // The root and domains have no mode here and load nothing.
  void Select(int node) {
    if (!document_.OnSelect(node)) return;
    const ViewMode mode =
        node >= 0 ? ModeOfNode(document_.nodes()[static_cast<std::size_t>(node)].kind) : ViewMode::kNone;
    list_->SetColumns(mode);
    if (mode != ViewMode::kNone) {
      // Icons give way to the styles that show the rows' columns.
      if (list_->Style() == wxLC_ICON)
        SetListStyle(kCmdDetails);
      else if (list_->Style() == wxLC_SMALL_ICON)
        SetListStyle(kCmdList);
      LoadRows(node);
    }
  }

  // The node's rows, loaded anew.
  void LoadRows(int node) {
    // The node must not be negative, as the cast would turn it into a huge index. Both callers
    // make sure of this by loading only when the mode is not kNone.
    const TreeNode& n = document_.nodes()[static_cast<std::size_t>(node)];
    LoaderCall call;
    call.domain = n.domain;
    call.kind = n.kind;
    call.rows = &document_.rows();
    const wxBusyCursor wait;
    // The loader works on the document's own rows through call.rows. They are emptied first so
    // that nothing from the previous node remains.
    document_.rows().Clear();
    const bool room = LoadNodeRows(context_, ui_, document_.source(), call);
    list_->ShowRows();
    // The message comes after ShowRows, so the rows that were loaded are already visible behind
    // it.
    if (!room) ui_.Message(t_(kMsgRegistrationLimit), gui::MessageIcon::kExclamation, {});
  }

  static bool AliasOrListCommand(int command) {
    for (int c : {kCmdAliasAdd, kCmdAliasUpdate, kCmdAliasDelete, kCmdAliasImport, kCmdAliasExport,
                  kCmdListAdd, kCmdListUpdate, kCmdListDelete, kCmdListImport, kCmdListExport})
      if (c == command) return true;
    return false;
  }

  // An alias or list command on the selected node's domain and the
  // selected lines; the rows are read again afterwards.
  void RunAliasListCommand(int command) {
    // Runs the command on a short-lived view of its own, which loads the domain and kind
    // separately from the rows on screen. Without a node both are passed as empty strings.
    const int node = SelectedNode();
    const TreeNode* n = node >= 0 ? &document_.nodes()[static_cast<std::size_t>(node)] : nullptr;
    AliasListView view(context_, ui_);
    view.Load(n != nullptr ? n->domain : std::string(), n != nullptr ? n->kind : std::string());
    // The lines are matched by name because a position on screen need not be the view's index: the
    // list may have been sorted by a column. The view has to be loaded before it can translate
    // them.
    const std::vector<std::size_t> selected = view.IndicesOf(list_->SelectedNames());
    switch (command) {
      case kCmdAliasAdd:
      case kCmdListAdd:
        view.OnAdd();
        break;
      case kCmdAliasUpdate:
      case kCmdListUpdate:
        view.OnUpdate(selected);
        break;
      case kCmdAliasDelete:
      case kCmdListDelete:
        view.OnDelete(selected);
        break;
      case kCmdAliasImport:
      case kCmdListImport:
        view.OnImport();
        break;
      // Export is reached by elimination. A command added to AliasOrListCommand without a case
      // here would run an export.
      default:
        view.OnExport();
        break;
    }
    if (n != nullptr && Mode() != ViewMode::kNone) LoadRows(node);
  }

  static bool MailboxCommand(int command) {
    for (int c : {kCmdExplore, kCmdMailControl, kCmdMailFilter, kCmdUseTime, kCmdSenderPermit})
      if (c == command) return true;
    return false;
  }

  // The node and the selected names are read once and passed to the mailbox command. As in
  // RunAliasListCommand, the default takes the last remaining command, so MailboxCommand and this
  // switch have to be changed together.
  void RunMailboxCommand(int command) {
    const int node = SelectedNode();
    const std::vector<std::string> selected = list_->SelectedNames();
    switch (command) {
      case kCmdExplore:
        mailbox_.OnUserExplore(node, selected);
        break;
      case kCmdMailControl:
        mailbox_.OnMailboxControl(node, selected);
        break;
      case kCmdMailFilter:
        mailbox_.OnEditMailFilter(node, selected);
        break;
      case kCmdUseTime:
        mailbox_.OnUseTime(node, selected);
        break;
      default:
        mailbox_.OnSenderPermit(node, selected);
        break;
    }
  }

  // The commands this frame carries out for the list.
  static bool Handled(int command) {
    // Used to decide whether an entry may be enabled. A command added here also needs its branch
    // in RunListCommand, or its entry would be enabled and do nothing.
    return command == kCmdUserAdd || command == kCmdUserDelete || command == kCmdUserUpdate ||
           command == kCmdUserImport || command == kCmdUserExport || AliasOrListCommand(command) ||
           MailboxCommand(command);
  }

  // The common end of the menu, key and double-click paths. Each command reads the selection at
  // the moment it runs. A number that belongs to neither group in the default branch has no
  // effect.
  void RunListCommand(int command) {
    switch (command) {
      case kCmdUserAdd:
        users_.OnUserAdd(SelectedNode());
        break;
      case kCmdUserDelete:
        users_.OnUserDelete(SelectedNode(), list_->SelectedNames());
        break;
      case kCmdUserUpdate:
        users_.OnUserUpdate(SelectedNode(), list_->SelectedNames());
        break;
      case kCmdUserImport:
        transfer_.OnUserImport(SelectedNode());
        break;
      case kCmdUserExport:
        transfer_.OnUserExport(SelectedNode());
        break;
      default:
        if (AliasOrListCommand(command)) RunAliasListCommand(command);
        if (MailboxCommand(command)) RunMailboxCommand(command);
        break;
    }
  }

  // Translates wx key codes into the manager's own, so that ListKeyCommand can choose the command
  // by key and mode without knowing wx. Both Enter keys count as one, and other keys become 0.
  void OnListKey(int key) {
    const int code = key == WXK_INSERT                                ? kKeyInsert
                     : key == WXK_DELETE                              ? kKeyDelete
                     : (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) ? kKeyEnter
                                                                      : 0;
    RunListCommand(ListKeyCommand(code, Mode()));
  }

  void OnListMenu() {
    const ViewMode mode = Mode();
    if (mode == ViewMode::kNone) return;
    // The menu can live on the stack because PopupMenu returns only after it has closed; the
    // choice itself arrives in OnCommand.
    wxMenu menu;
    for (int command : ListContextMenu(mode)) {
      if (command == 0) {
        menu.AppendSeparator();
      } else {
        // The same test as in OnUpdateCommand, so that the popup and the menu bar agree on what is
        // enabled.
        menu.Append(WxId(command), Text(command))
            ->Enable(Handled(command) && ListCommandEnabled(command, mode, list_->HasSelection()));
      }
    }
    PopupMenu(&menu);
  }

  void OnColumnClick(int column) {
    const int node = SelectedNode();
    const wxBusyCursor wait;
    // The last argument is true when the root or a domain is selected, that is, when no kind is
    // shown. A true result goes through the document, whose change event makes OnChange show the
    // rows again.
    if (list_sort_.OnColumnClick(context_, ui_, document_.rows(), column, node < 0 || IsDomainNode(node)))
      document_.NotifyRowsChanged();
  }

  void OnUpdateCommand(wxUpdateUIEvent& event) {
    const int command = CommandOf(event.GetId());
    // Only commands from the list's context menus are switched here; others are skipped and keep
    // their state. That is why the domain commands stay available whatever is selected.
    if (ListContextMenuHolds(command)) {
      event.Enable(Handled(command) && ListCommandEnabled(command, Mode(), list_->HasSelection()));
    } else {
      event.Skip();
    }
  }

  static bool ListContextMenuHolds(int command) {
    for (ViewMode mode : {ViewMode::kUser, ViewMode::kAliases, ViewMode::kList}) {
      // The test against 0 matters: CommandOf gives 0 for unknown ids and the menus use 0 for
      // separators. Without it, foreign ids would match a separator and be disabled by
      // OnUpdateCommand.
      for (int c : ListContextMenu(mode))
        if (c == command && c != 0) return true;
    }
    return false;
  }

  void OnSelChanged(wxTreeEvent& event) {
    if (filling_) return;
    Select(NodeOf(event.GetItem()));
  }

  void OnTreeKey(wxTreeEvent& event) {
    switch (event.GetKeyCode()) {
      case WXK_INSERT:
        // Insert and Delete act on domains whichever tree node has the focus; accounts have their
        // own keys in the list.
        document_.OnDomainAdd();
        break;
      case WXK_DELETE:
        document_.OnDomainDelete(SelectedNode());
        break;
      // The usual key for renaming in place (a domain only, see below).
      case WXK_F2:
        if (tree_->GetSelection().IsOk()) tree_->EditLabel(tree_->GetSelection());
        break;
      default:
        event.Skip();
    }
  }

  void OnActivated(wxTreeEvent& event) {
    const int node = NodeOf(event.GetItem());
    // On a kind, activation adds a user if the kind is kUserKind and otherwise does nothing. The
    // root and domains go on to UpdateDomain.
    if (node >= 0 && !IsDomainNode(node)) {
      if (document_.nodes()[static_cast<std::size_t>(node)].kind == kUserKind) users_.OnUserAdd(node);
      return;
    }
    if (document_.UpdateDomain(node) == 0) return;
  }

  void OnBeginLabelEdit(wxTreeEvent& event) {
    // Only a domain's name can be edited in place.
    if (!IsDomainNode(NodeOf(event.GetItem()))) event.Veto();
  }

  void OnEndLabelEdit(wxTreeEvent& event) {
    if (event.IsEditCancelled()) return;
    const int node = NodeOf(event.GetItem());
    // The tree still has the old text here, since wx applies the new label after the handler
    // returns, so NodeOf can find the domain. If the document refuses the name, the veto keeps the
    // old label.
    if (!document_.RenameInPlace(node, gui::wx::Utf8(event.GetLabel()))) event.Veto();
  }

  void OnItemMenu(wxTreeEvent&) {
    const int node = SelectedNode();
    // The commands chosen from this menu work on the selected node as well, so the menu is built
    // for that node and the list is brought to it first.
    Select(node);
    wxMenu menu;
    const std::string kind =
        node >= 0 ? document_.nodes()[static_cast<std::size_t>(node)].kind : std::string();
    if (kind == kUserKind || kind == kAliasesKind || kind == kListKind) {
      // "Edit Virus Filter" is never offered.
      const std::vector<int>& commands = kind == kUserKind      ? kUserMenu
                                         : kind == kAliasesKind ? kAliasMenu
                                                                : kListMenu;
      for (int command : commands) {
        if (command == 0)
          menu.AppendSeparator();
        else
          menu.Append(WxId(command), Text(command))
              ->Enable(Handled(command) &&
                       ListCommandEnabled(command, ModeOfNode(kind), list_->HasSelection()));
      }
    } else {
      // The root and domains get the domain commands, with captions of their own that differ from
      // the menu bar's.
      menu.Append(WxId(kCmdDomainAdd), Text(kTreeDomainAdd));
      menu.Append(WxId(kCmdDomainUpdate), Text(kTreeDomainUpdate));
      menu.Append(WxId(kCmdDomainDelete), Text(kTreeDomainDelete));
    }
    PopupMenu(&menu);
  }

  void SetListStyle(int command) {
    // Large icons are the starting value, so kCmdLargeIcons needs no line of its own.
    long style = wxLC_ICON;
    if (command == kCmdSmallIcons) style = wxLC_SMALL_ICON;
    if (command == kCmdList) style = wxLC_LIST;
    if (command == kCmdDetails) style = wxLC_REPORT;
    list_->SetStyle(style);
    // Select also calls this without a click on the tool bar, so the pressed tool has to be set
    // here. ToggleTool sends no event, so this does not come back through OnCommand.
    if (wxToolBar* bar = GetToolBar()) bar->ToggleTool(WxId(command), true);
  }

  void OnCommand(wxCommandEvent& event) {
    const int command = CommandOf(event.GetId());
    switch (command) {
      case kCmdDomainAdd:
        document_.OnDomainAdd();
        break;
      case kCmdDomainUpdate:
        document_.UpdateDomain(SelectedNode());
        break;
      case kCmdDomainDelete:
        document_.OnDomainDelete(SelectedNode());
        break;
      case kCmdAccountMode:
        document_.OnAccountMode();
        break;
      case kCmdExit:
        Close();
        break;
      case kCmdAbout:
        OnAppAbout(t_, ui_);
        break;
      case kCmdToolbar:
        if (GetToolBar() != nullptr) GetToolBar()->Show(event.IsChecked());
        // Showing or hiding a bar does not lay the frame out again by itself; the size event gives
        // the freed space to the splitter or takes it back.
        SendSizeEvent();
        break;
      case kCmdStatusbar:
        if (GetStatusBar() != nullptr) GetStatusBar()->Show(event.IsChecked());
        SendSizeEvent();
        break;
      case kCmdSmallIcons:
      case kCmdLargeIcons:
      case kCmdList:
      case kCmdDetails:
        SetListStyle(command);
        break;
      case kCmdUserAdd:
      case kCmdUserDelete:
      case kCmdUserUpdate:
      case kCmdExplore:
      case kCmdMailControl:
      case kCmdMailFilter:
      case kCmdUseTime:
      case kCmdSenderPermit:
      case kCmdUserImport:
      case kCmdUserExport:
      case kCmdAliasAdd:
      case kCmdAliasUpdate:
      case kCmdAliasDelete:
      case kCmdAliasImport:
      case kCmdAliasExport:
      case kCmdListAdd:
      case kCmdListUpdate:
      case kCmdListDelete:
      case kCmdListImport:
      case kCmdListExport:
        // Goes the same way as the list's keys and double click, so a command behaves alike
        // wherever it was started.
        RunListCommand(command);
        break;
      default:
        // Ids that are not in the table are passed on, so that wx or another handler can deal with
        // them.
        event.Skip();
    }
  }

  gui::wx::WxUi& ui_;
  ManagerContext& context_;
  const gui::Texts& t_;
  DomainDocument& document_;
  UserCommands users_;
  MailboxCommands mailbox_;
  UserTransfer transfer_;
  ListSort list_sort_;
  wxTreeCtrl* tree_ = nullptr;
  AccountListPane* list_ = nullptr;
  // Set anew by each Fill, since DeleteAllItems makes the old item invalid. NodeOf and DomainItem
  // depend on it.
  wxTreeItemId root_;
  // True while the frame itself changes the tree's items; OnSelChanged then does nothing.
  bool filling_ = false;
  // A member, so that destroying the frame also stops the ticks that would call ShowKeyLocks on
  // it.
  wxTimer lock_timer_;
};

}  // namespace

// The frame is not deleted here because wx destroys top-level windows itself when they close. It
// keeps references to all three arguments, so they must live until the main loop has ended. The
// loop's exit code is returned.
int RunMainFrame(gui::wx::WxUi& ui, ManagerContext& context, DomainDocument& document) {
  auto* frame = new MainFrame(ui, context, document);
  frame->Show();
  wxTheApp->SetTopWindow(frame);
  return wxTheApp->MainLoop();
}

}  // namespace orvel::manager
