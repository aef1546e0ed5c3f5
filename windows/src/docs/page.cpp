// The document panel's layout: the tab strips, the header, the page (editor, splitter
// and preview by view mode, or the attachments page) and the action bar with its
// three levels of compaction; the page tabs and switching between the two pages.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "windows/src/base/util.h"
#include "windows/src/docs/doc_rules.h"
#include "windows/src/docs/tabs.h"
#include "windows/src/editor/editor.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/services.h"
#include "windows/src/shell/tables.h"
#include "windows/src/theme/icons.h"
#include "windows/src/theme/theme.h"

namespace {

int scale(int px) {
  return theme::scale(px);
}

// Accepts a null handle and does nothing when the window is already in the wanted state, so
// repeated layouts cause no needless show or hide.
void show(HWND window, bool visible) {
  if (window != nullptr && (::IsWindowVisible(window) != FALSE) != visible) {
    ::ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
  }
}

void place(HWND window, int x, int y, int width, int height) {
  util::move_window(window, x, y, width, height);
}

// The widths keep the order of shell::attach_buttons, so index i here, in the layout's boxes and
// in the row of buttons means the same button.
std::vector<int> attach_label_widths() {
  std::vector<int> widths;
  HFONT font = theme::current().ui.get();
  for (const auto& row : shell::attach_buttons()) widths.push_back(util::text_width(std::string(row.label), font));
  return widths;
}

// Without an icon font no room is kept for an icon.
int icon_width() {
  return icons::icon_face() ? scale(22) : 0;
}

// Clearing `shown` matters beyond hiding: the next layout that shows the preview sees it as newly
// shown and renders it again. The controller may not exist yet.
void hide_preview(App& app) {
  app.preview.shown = false;
  app.preview.rect = {};
  if (app.preview.controller) webview::set_visible(*app.preview.controller, false);
}

// The labels are measured from the fixed texts, not from the buttons, whose text is empty while
// compact; so the bar can find its way back to full labels when it widens.
void layout_action_bar(App& app, int width) {
  DocumentsArea& d = app.documents;
  docs::ActionBarInput in;
  in.scale = &scale;
  in.bar_width = width;
  in.icon_font = icons::icon_face().has_value();
  in.icon_width = icon_width();
  in.label_widths = attach_label_widths();
  in.expand_label_width = util::text_width("Expand Spec", theme::current().ui.get());
  const docs::ActionBarLayout out = docs::layout_action_bar(in);
  util::set_button_text(d.expand_spec, out.expand_compact ? "" : "Expand Spec");
  place(d.expand_spec, out.expand.x, out.expand.y, out.expand.width, out.expand.height);
  place(d.action_separator, out.separator.x, out.separator.y, out.separator.width, out.separator.height);
  const auto rows = shell::attach_buttons();
  // Stops at the shorter of the rows and the boxes. The window handles are indexed without a
  // check, so there must be one for each row reached.
  for (std::size_t i = 0; i < rows.size() && i < out.attach.size(); ++i) {
    HWND button = d.attach_buttons[i];
    util::set_button_text(button, out.attach_compact ? "" : std::string(rows[i].label));
    const docs::Box& b = out.attach[i];
    // A button that does not fit keeps its old position and is just hidden.
    if (b.shown) place(button, b.x, b.y, b.width, b.height);
    show(button, b.shown);
  }
}

void layout_attachments_page(App& app, const RECT& page) {
  AttachmentsPage& a = app.attachments;
  // The page is a child of the main window; the area is in the document panel's coordinates.
  RECT r = page;
  ::MapWindowPoints(app.documents.panel, ::GetParent(a.panel), reinterpret_cast<POINT*>(&r), 2);
  // The panel is placed, raised above its siblings and only then shown, so it does not appear
  // first at its old place or beneath the document panel.
  place(a.panel, r.left, r.top, r.right - r.left, r.bottom - r.top);
  ::SetWindowPos(a.panel, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  show(a.panel, true);
  // Only the size is taken from the mapped rectangle; the controls below are placed relative to
  // the page's own corner.
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  int x = scale(10);
  const auto buttons = shell::attachment_page_buttons();
  for (std::size_t i = 0; i < buttons.size() && i < a.buttons.size(); ++i) {
    int width = scale(74);
    // Three commands have wider buttons, the rest keep 74. At a scale of 1 the first button starts
    // at 10, and one that is 74 wide puts the next at 10 + 74 + 6 = 90.
    if (buttons[i].command == 153) width = scale(130);
    if (buttons[i].command == 154) width = scale(92);
    if (buttons[i].command == 155) width = scale(120);
    place(a.buttons[i], x, scale(8), width, scale(28));
    x += width + scale(6);
  }
  // At a scale of 1 and a height of 400 the list runs from 44 to 370 and the hint from 376 to 396.
  place(a.list, scale(10), scale(44), w - scale(20), h - scale(44) - scale(30));
  place(a.hint, scale(12), h - scale(24), w - scale(24), scale(20));
}

}  // namespace

namespace docs {
// Supplies the measured labels, icon width and scale to the rule of the same name, so callers need
// only say whether the buttons are compact.
int attach_buttons_width(bool compact) {
  return attach_buttons_width(attach_label_widths(), icon_width(), compact, &scale);
}
}  // namespace docs

RECT App::document_content_rect() {
  const RECT client = util::client_rect(documents.panel);
  const docs::Rect r = docs::content_rect(client.right, client.bottom, documents.current_document() != nullptr, &scale);
  return {r.left, r.top, r.right, r.bottom};
}

// Handles three cases in turn, the first two returning early: no document, the attachments page,
// and the view modes. Each one also hides what the others may have left on screen.
void App::layout_document_page() {
  DocumentsArea& d = documents;
  const RECT client = util::client_rect(d.panel);
  const int W = client.right;
  const int H = client.bottom;
  const bool has_document = d.current_document() != nullptr;
  show(d.tabs, has_document);
  show(d.page_tabs, has_document);
  if (!has_document) {
    // The header's controls are hidden one by one, since layout_document_header does not run on
    // this path.
    for (HWND w : {d.item_id, d.item_title, d.status_label, d.status_combo, d.priority_label, d.priority_combo,
                   d.approval, d.progress}) {
      show(w, false);
    }
    place(d.empty_message, scale(24), scale(24), W - scale(48), scale(80));
    show(d.empty_message, true);
    for (HWND w : {d.action_bar, d.editor, d.splitter, d.webview_missing, attachments.panel}) show(w, false);
    hide_preview(*this);
    return;
  }
  show(d.empty_message, false);
  // The extra pixel holds the divider along the bar's top. At a scale of 1 and a panel 600 high,
  // the bar starts at 569 and is 31 high.
  place(d.action_bar, 0, H - scale(30) - 1, W, scale(30) + 1);
  show(d.action_bar, true);
  place(d.action_divider, 0, 0, W, 1);
  layout_action_bar(*this, W);

  place(d.tabs, 0, 0, W, scale(32));
  layout_document_header();
  // The page tabs sit below the document tabs (32) and the header (68), whichever form the header
  // takes.
  place(d.page_tabs, 0, scale(32) + scale(68), W, scale(30));

  const RECT page = document_content_rect();
  const int L = page.left;
  const int T = page.top;
  const int Rt = page.right;
  const int B = page.bottom;
  const int P = Rt - L;

  if (d.attachments_shown) {
    for (HWND w : {d.editor, d.splitter, d.webview_missing}) show(w, false);
    layout_attachments_page(*this, page);
    hide_preview(*this);
    return;
  }
  show(attachments.panel, false);

  const int s = scale(6);
  // Stays empty in Source view; that alone decides below whether the preview is laid out or
  // hidden.
  std::optional<RECT> area;
  switch (view) {
    case shell::ViewMode::Source:
      place(d.editor, L, T, P, B - T);
      break;
    case shell::ViewMode::Split: {
      // With P at 1000, L at 0, a scale of 1 and an editor width of 500, the splitter covers 500
      // to 506 and the preview 506 to 1000.
      const int e = docs::split_editor_width(P, split_fraction);
      place(d.editor, L, T, e, B - T);
      place(d.splitter, L + e, T, s, B - T);
      area = RECT{L + s + e, T, Rt, B};
      break;
    }
    case shell::ViewMode::Preview:
      area = RECT{L, T, Rt, B};
      break;
  }
  const bool editor_shown = view != shell::ViewMode::Preview;
  show(d.editor, editor_shown);
  // The margins are computed from the client area, so they have to be set again after the editor
  // has its new size.
  if (editor_shown) editor::set_margins(d.editor);
  show(d.splitter, view == shell::ViewMode::Split);

  if (!area) {
    show(d.webview_missing, false);
    hide_preview(*this);
    return;
  }
  const bool unavailable = webview::runtime_state() == webview::RuntimeState::Unavailable;
  if (unavailable) {
    place(d.webview_missing, area->left + scale(16), T + scale(16), area->right - area->left - scale(32), scale(40));
  }
  show(d.webview_missing, unavailable);
  // Read before `shown` is overwritten: the page is rendered only when the preview comes into
  // view, not on every resize.
  const bool was_shown = preview.shown;
  preview.rect = *area;
  preview.shown = !unavailable;
  if (preview.controller) {
    if (unavailable) {
      webview::set_visible(*preview.controller, false);
    } else {
      webview::set_bounds(*preview.controller, *area);
      webview::set_visible(*preview.controller, true);
      if (!was_shown) render_preview();
    }
  } else if (!unavailable && !was_shown) {
    // With no controller yet the first showing still asks for a render; later layouts do not
    // repeat it, because `shown` is already true.
    render_preview();
  }
}

// The tab at 0 is the document and the one at 1 its attachments, so the flag gives the index
// directly.
void App::update_page_tabs() {
  const OpenDocument* doc = documents.current_document();
  if (doc == nullptr) return;
  tabs::sync_tabs(documents.page_tabs, docs::page_tab_captions(doc->is_spec, documents.attachment_count),
                  documents.attachments_shown ? 1 : 0);
}

// The flag is set first because both the tabs and the layout read it. The focus moves last, once
// the layout has shown its target.
void App::show_attachments_page(bool show_page) {
  if (documents.current_document() == nullptr) return;
  documents.attachments_shown = show_page;
  if (show_page) {
    // Comes before the tabs, whose captions take the attachment count.
    reload_attachments();
    update_page_tabs();
    layout_document_page();
    util::set_focus(attachments.list);
  } else {
    update_page_tabs();
    layout_document_page();
    render_preview();
    // In Preview mode the editor is hidden, so the focus stays where it is.
    if (::IsWindowVisible(documents.editor)) util::set_focus(documents.editor);
  }
}

// Both steps may be needed: leaving the attachments page brings back the view mode, which can
// itself be Preview. Source and Split already show the editor and are kept.
void App::leave_preview_for_find() {
  if (documents.attachments_shown) show_attachments_page(false);
  if (view == shell::ViewMode::Preview) {
    // As the View menu's Split would: the editor in which the search runs shows.
    view = shell::ViewMode::Split;
    prefs.view = "split";
    layout_document_page();
    render_preview();
    update_toolbar();
  }
}
