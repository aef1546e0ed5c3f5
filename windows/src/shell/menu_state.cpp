/*
 * Turns a snapshot of the window's state into lists of command ids with on/off flags. Both
 * builders work from their input struct alone and keep nothing between calls, so a caller takes a
 * fresh snapshot and applies the whole result. Menu enabling, menu check marks and toolbar buttons
 * are worked out separately, and one id can appear in more than one list.
 */
#include "windows/src/shell/menu_state.h"

#include <initializer_list>

namespace shell {
namespace {

// Ids that are off get an entry too, so applying the list also turns off what an earlier state had
// turned on.
void add_all(std::vector<CommandState>& out, std::initializer_list<std::uint16_t> ids, bool on) {
  for (auto id : ids) out.push_back({id, on});
}

}  // namespace

// Any other word, including an empty one or "Split" with a capital, gives Source.
ViewMode view_mode_from_word(std::string_view word) noexcept {
  if (word == "split") return ViewMode::Split;
  if (word == "preview") return ViewMode::Preview;
  return ViewMode::Source;
}

MenuState menu_state(const MenuStateInput& in) {
  MenuState out;
  const bool has_document = in.document != DocumentKind::None;
  add_all(out.enabled, {1401, 1402, 1403, 1501, 1407, 1007, 1006, 1008, 1409, 1306, 1412}, in.repo_open);
  out.enabled.push_back({1502, in.repo_open && in.legacy_plans});
  add_all(out.enabled, {1002, 1003, 1207, 1208, 1209, 1210, 1211, 1408, 1410, 1414, 1311, 1312}, has_document);
  add_all(out.enabled, {1404, 1405, 1411}, in.target_items > 0);
  out.enabled.push_back({1406, in.target_items > 0 && in.targets_include_bug});

  // 1306 and 1308 both follow the Open filter, so that filter checks two entries at once.
  out.checked = {
      {1301, in.view == ViewMode::Source},          {1302, in.view == ViewMode::Split},
      {1303, in.view == ViewMode::Preview},         {1306, in.filter == ItemFilter::Open},
      {1307, in.filter == ItemFilter::All},         {1308, in.filter == ItemFilter::Open},
      {1309, in.filter == ItemFilter::Done},        {1310, in.assistant_visible},
      {1006, in.repo_open && in.repo_in_favorites},
  };

  // An item whose type is unknown counts as no item here: the type falls back to Feature and both
  // submenus are off.
  const bool has_kind = in.document == DocumentKind::Item && in.item_type.has_value();
  out.status_type = has_kind ? *in.item_type : ItemType(ItemType::Feature);
  out.status_and_priority_enabled = has_kind;
  return out;
}

ToolbarState toolbar_state(const ToolbarInput& in) {
  ToolbarState out;
  const bool R = in.repo_open;
  out.buttons.push_back({1400, R, false});

  ButtonState approve{1701, false, false};
  // The caption is a string_view, so assign only literals or text that outlives the returned
  // state.
  out.approve_caption = "Approve";
  switch (in.document) {
    case DocumentKind::Item:
      approve.enabled = true;
      approve.checked = in.item_approved;
      if (in.item_approved) out.approve_caption = "Approved";
      break;
    case DocumentKind::Other:
      approve.enabled = true;
      break;
    case DocumentKind::None:
    // With no document or a spec open, the button depends on the selected rows instead of the
    // document.
    case DocumentKind::Spec:
      approve.enabled = in.selected_rows > 0;
      break;
  }
  out.buttons.push_back(approve);
  out.buttons.push_back({1406, R, false});
  out.buttons.push_back({1301, true, in.view == ViewMode::Source});
  out.buttons.push_back({1302, true, in.view == ViewMode::Split});
  out.buttons.push_back({1303, true, in.view == ViewMode::Preview});
  out.buttons.push_back({1306, R, in.filter == ItemFilter::Open});
  out.buttons.push_back({1310, true, in.assistant_visible});
  return out;
}

}  // namespace shell
