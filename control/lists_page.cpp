/*
 * Keeps an in-memory copy of the mailing list names beside the list store. The names are loaded
 * once; after that a successful add or delete changes the store first and the copy after it, so a
 * refused store call leaves the listed names as they were. The selection is an index into the
 * sorted names and must be set again whenever they shift. OnDetail works from that index, also
 * when OnAdd calls it for a new list.
 */
#include "control/lists_page.h"

#include <algorithm>

#include "common/lists/list_store.h"
#include "control/control_startup.h"
#include "control/control_strings.h"
#include "platform/text/ascii_case.h"

namespace orvel::control {
std::string ListsPage::Caption() const { return std::string(context_.texts(kPageLists)); }

admin::ListDetailDialog::Context ListsPage::DetailContext() const {
  return {context_.settings, context_.texts, ui_, context_.state.program_folder};
}

// Later activations return early; OnAdd and OnDelete keep the names current from then on.
void ListsPage::OnSetActive() {
  if (loaded_) return;
  loaded_ = true;
  data.lists = common::ListStore(context_.settings).ListNames();
  std::sort(data.lists.begin(), data.lists.end());
}

void ListsPage::OnSelect() {
  if (data.selection >= 0 && data.selection < static_cast<int>(data.lists.size()))
    data.new_name = data.lists[static_cast<std::size_t>(data.selection)];
}

void ListsPage::OnAdd() {
  const std::string name = data.new_name;
  if (name.empty()) return;
  if (!CheckAddressOperationPassword(context_, ui_, name)) return;
  const gui::Texts& t = context_.texts;
  // The search ignores case although the sort does not: with "Abc@x" listed, "abc@x" is refused
  // here before the store is asked.
  for (const std::string& listed : data.lists) {
    if (platform::EqualNoCase(listed, name)) {
      ui_.Message(t(kMsgListExists), gui::MessageIcon::kError, {});
      data.new_name.clear();
      return;
    }
  }
  const common::StoreStatus status = common::ListStore(context_.settings).CreateList(name);
  if (status == common::StoreStatus::kRefusedName) {
    ui_.Message(t(kMsgBadListName), gui::MessageIcon::kExclamation, {});
    return;
  }
  if (status != common::StoreStatus::kOk) {
    ui_.Message(t(kMsgListNotChanged), gui::MessageIcon::kExclamation, {});
    return;
  }
  // The index is looked up after sorting because the new name may land anywhere: adding "b@x" to
  // "a@x" and "c@x" gives selection 1. OnDetail needs that index, and cancelling there keeps the
  // list, which is already created.
  data.lists.push_back(name);
  std::sort(data.lists.begin(), data.lists.end());
  data.selection =
      static_cast<int>(std::find(data.lists.begin(), data.lists.end(), name) - data.lists.begin());
  OnDetail();
  data.new_name.clear();
}

void ListsPage::OnDelete() {
  if (data.selection < 0 || data.selection >= static_cast<int>(data.lists.size())) {
    if (!data.new_name.empty()) ui_.Message(context_.texts(kMsgListNotFound), gui::MessageIcon::kError, {});
    return;
  }
  const std::size_t index = static_cast<std::size_t>(data.selection);
  const std::string name = data.lists[index];
  if (!CheckAddressOperationPassword(context_, ui_, name)) return;
  const common::StoreStatus status = common::ListStore(context_.settings).DeleteList(name);
  // A list already gone from the store counts as deleted, so its row still leaves the page.
  if (status != common::StoreStatus::kOk && status != common::StoreStatus::kNotFound) {
    ui_.Message(context_.texts(kMsgListNotChanged), gui::MessageIcon::kExclamation, {});
    return;
  }
  data.lists.erase(data.lists.begin() + static_cast<std::ptrdiff_t>(index));
  data.selection = -1;
  data.new_name.clear();
}

void ListsPage::OnDetail() {
  if (data.selection < 0 || data.selection >= static_cast<int>(data.lists.size())) return;
  const std::string name = data.lists[static_cast<std::size_t>(data.selection)];
  if (!CheckAddressOperationPassword(context_, ui_, name)) return;
  const common::ListStore store(context_.settings);
  admin::ListDetailDialog dialog(DetailContext(), name, false);
  dialog.Load(store.ReadListSettings(name));
  if (!ui_.RunDialog(dialog)) return;
  if (dialog.Write() != common::StoreStatus::kOk)
    ui_.Message(context_.texts(kMsgListNotChanged), gui::MessageIcon::kExclamation, {});
}

}  // namespace orvel::control
