// The document header: id and type, title, status and priority lists with their
// captions, approval and progress, in one row or two depending on the width; and the
// status and priority changes chosen there.
#include <windows.h>

#include <algorithm>

#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/repo/frontmatter.h"
#include "core/src/repo/load.h"
#include "core/src/repo/scan.h"
#include "core/src/repo/status.h"
#include "core/src/repo/vocabulary.h"
#include "windows/src/base/util.h"
#include "windows/src/docs/doc_rules.h"
#include "windows/src/shell/app.h"
#include "windows/src/theme/theme.h"

namespace {

int scale(int px) {
  return theme::scale(px);
}

// Rebuilds the list on each call, so old words never linger. The index starts at -1, which
// CB_SETCURSEL takes as no selection: an absent value, or one not among the words, leaves the box
// blank. With words "a", "b" and selected "b" the index ends at 1; the comparison is
// case-sensitive.
void fill_combo(HWND combo, const std::vector<std::string>& words, const std::optional<std::string>& selected) {
  ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  int chosen = -1;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::wstring text = unicode::to_wide(words[i]);
    ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (selected && *selected == words[i]) chosen = static_cast<int>(i);
  }
  ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

// Leaves the entries as they are and looks the word up by its text, where fill_combo replaces
// them. No word, or one that is not listed, clears the selection through -1.
void select_combo(HWND combo, const std::optional<std::string>& word) {
  int chosen = -1;
  if (word) {
    const std::wstring text = unicode::to_wide(*word);
    const auto count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      wchar_t buffer[64] = {};
      // CB_GETLBTEXT takes no buffer size, so the length is asked first and an entry of 63
      // characters or more is passed over rather than written past the 64 units.
      if (::SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) >= 63) continue;
      ::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buffer));
      if (text == buffer) chosen = i;
    }
  }
  ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

// An empty label counts as 0, without the 6 pixel gap, so a blank approval or progress asks for no
// room in the header.
int label_width(HWND label, HFONT font) {
  const std::string text = util::get_window_text(label);
  return text.empty() ? 0 : util::text_width(text, font) + scale(6);
}

// The widest entry decides, plus a fixed allowance beyond the text; an empty list gives the
// allowance alone. Entries too long for the buffer are not measured.
int content_width(HWND combo, HFONT font) {
  int widest = 0;
  const auto count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    wchar_t buffer[64] = {};
    if (::SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) >= 63) continue;
    ::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buffer));
    widest = std::max(widest, util::text_width(unicode::from_wide(buffer), font));
  }
  return widest + scale(34);
}

// Moves the control before showing it, so it appears in its new position. A hidden box is not
// moved, and SW_SHOWNA shows without taking the activation.
void place(HWND window, const docs::Box& box) {
  if (box.shown) util::move_window(window, box.x, box.y, box.width, box.height);
  const bool visible = ::IsWindowVisible(window) != FALSE;
  if (visible != box.shown) ::ShowWindow(window, box.shown ? SW_SHOWNA : SW_HIDE);
}

// The choices depend on the item's type; an item without one gets an empty list, and with it a
// blank status box.
std::vector<std::string> status_words(const Item& item) {
  std::vector<std::string> words;
  if (item.item_type) {
    for (auto w : status::item_statuses(*item.item_type)) words.emplace_back(w);
  }
  return words;
}

}  // namespace

// Fills the header for one of three kinds of document: a spec, an item, or another file. The
// layout comes last because it measures the texts set here.
void App::update_document_header() {
  const OpenDocument* doc = documents.current_document();
  if (doc == nullptr) return;
  DocumentsArea& d = documents;
  if (doc->is_spec) {
    util::set_window_text_if_changed(d.item_id, "SPEC");
    // The path stands in as the title when no repository is open or no listed spec has this path.
    std::string title = doc->path;
    if (repo) {
      for (const auto& spec : scan::list_specs(repo->path)) {
        if (spec.rel_path == doc->path) {
          title = spec.title;
          break;
        }
      }
    }
    util::set_window_text_if_changed(d.item_title, title);
    util::set_window_text_if_changed(d.approval, "");
    util::set_window_text_if_changed(d.progress, "");
  } else if (doc->item) {
    const Item& item = *doc->item;
    const std::string type_word = item.item_type ? std::string(item.item_type->word()) : std::string("item");
    util::set_window_text_if_changed(d.item_id, docs::id_text(item.id.value_or(""), type_word));
    util::set_window_text_if_changed(d.item_title, item.title);
    // The status words vary with the item's type and are refilled each time; the priority list
    // keeps its entries and only the selection moves.
    fill_combo(d.status_combo, status_words(item), item.status);
    select_combo(d.priority_combo, item.priority);
    // Only TriState::Yes counts as approved; every other state is passed on as not approved.
    util::set_window_text_if_changed(
        d.approval, docs::approval_text(item.approved == TriState::Yes, item.approved_on.value_or("")));
    util::set_window_text_if_changed(d.progress, docs::progress_text(item.checked, item.total, item.attachments));
  } else {
    // A Markdown file outside the Tavrel folders: its path, and nothing to choose.
    util::set_window_text_if_changed(d.item_id, "");
    util::set_window_text_if_changed(d.item_title, doc->path);
    fill_combo(d.status_combo, {}, std::nullopt);
    select_combo(d.priority_combo, std::nullopt);
    util::set_window_text_if_changed(d.approval, "");
    util::set_window_text_if_changed(d.progress, "");
  }
  layout_document_header();
}

void App::layout_document_header() {
  const OpenDocument* doc = documents.current_document();
  DocumentsArea& d = documents;
  const theme::Theme& t = theme::current();
  docs::HeaderInput in;
  in.scale = &scale;
  in.panel_width = util::client_rect(d.panel).right;
  // The layout can run with no document open, which is treated as not a spec.
  in.is_spec = doc != nullptr && doc->is_spec;
  in.id_width = label_width(d.item_id, t.ui_semibold.get());
  in.approval_width = label_width(d.approval, t.ui.get());
  in.progress_width = label_width(d.progress, t.ui.get());
  in.status_caption_width = label_width(d.status_label, t.ui.get());
  in.priority_caption_width = label_width(d.priority_label, t.ui.get());
  in.status_list_width = scale(118);
  in.priority_list_width = scale(100);
  // Both the fixed list widths and the widths the entries need go in; what to make of the two is
  // left to layout_header.
  in.status_content_width = content_width(d.status_combo, t.ui.get());
  in.priority_content_width = content_width(d.priority_combo, t.ui.get());
  const docs::HeaderLayout out = docs::layout_header(in);
  place(d.item_id, out.id);
  place(d.item_title, out.title);
  place(d.status_label, out.status_caption);
  place(d.status_combo, out.status_list);
  place(d.priority_label, out.priority_caption);
  place(d.priority_combo, out.priority_list);
  place(d.approval, out.approval);
  place(d.progress, out.progress);
}

// The editor's text is saved first, because the status is then changed in the file itself; if the
// save fails nothing is changed. The reload runs whether or not the change succeeded.
void App::set_document_status(const std::string& word) {
  if (!repo || documents.current_document() == nullptr) return;
  if (!save_current_document()) return;
  const std::string path = documents.current_document()->path;
  if (auto result = status::set_item_status(repo->path, path, word); !result) {
    util::message_box(main_window, result.error().text, MB_ICONWARNING);
  }
  reload_documents();
}

void App::set_document_priority(const std::string& word) {
  if (!repo || documents.current_document() == nullptr) return;
  if (!save_current_document()) return;
  const std::string rel = documents.current_document()->path;
  // Runs the steps in order and returns the message of the first that fails, or nothing on
  // success, so there is one place that reports and one reload after it.
  const auto failure = [&]() -> std::optional<std::string> {
    auto path = util::join_repo_path(repo->path, rel);
    if (!path) return path.error().text;
    const std::string lower = unicode::ascii_lower(word);
    const auto words = items::default_priorities();
    // The check uses the lower-case form, which is also what gets written: "HIGH" is looked up and
    // stored as "high". An unknown word stops here, before the file is read.
    if (std::find(words.begin(), words.end(), lower) == words.end()) {
      std::string joined;
      for (const auto& w : words) joined += (joined.empty() ? "" : ", ") + w;
      return "Use one of: " + joined + ".";
    }
    auto text = util::read_file_text(*path);
    if (!text) return text.error().text;
    // Both fields are edited in memory and written once, so the priority and its "updated" date
    // reach the file together.
    std::string edited = frontmatter::set_value(*text, "priority", lower);
    edited = frontmatter::set_value(edited, "updated", util::today());
    if (auto written = util::write_atomic(*path, edited); !written) return written.error().text;
    // Reads the item back from the written file, so an edit that no longer loads is reported; the
    // write itself stays.
    if (auto item = load::load_item(repo->path, *path); !item) return item.error().text;
    return std::nullopt;
  }();
  if (failure) util::message_box(main_window, *failure, MB_ICONWARNING);
  reload_documents();
}
