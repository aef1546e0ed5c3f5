// What the shell calls in the subsystems whose windows it hosts: the documents area
// and its editor, the sidebar and the item list, the preview's web view, the
// attachments, the assistant panel and the review window. Until each of them lands
// with its own module, services.cpp gives a small stand-in that keeps the window
// whole (the controls exist, are placed and themed; their own behaviour waits).
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <richedit.h>

#include <expected>
#include <filesystem>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/ai/provider.h"
#include "core/src/repo/items.h"
#include "windows/src/docs/tabs.h"
#include "windows/src/editor/editor.h"
#include "windows/src/shell/ui_event.h"
#include "windows/src/webview/webview.h"

class App;
struct ItemListState;

namespace assistant {
// The assistant engine's front door as the shell uses it.
class Engine {
 public:
  virtual ~Engine() = default;
  // Tells a running run to stop and drops its pending questions; returns at once.
  virtual void stop_run() = 0;
};

void attach_composer(HWND composer);  // the composer's subclass (Return sends)
void update_composer_scrollbar(HWND composer);
[[nodiscard]] CHARFORMAT2W transcript_char_format(COLORREF color, bool bold, bool italic);
void theme_question_cards(App& app);
// The text that explains the Auto model rule (the model header's tooltip).
[[nodiscard]] std::string auto_rule_text();
// Starts the engine of a repository (its key) with a provider and the panel's new event
// channel; the failure's text when it couldn't start.
[[nodiscard]] std::expected<std::shared_ptr<Engine>, std::string> start_engine(App& app, const std::string& repo_key,
                                                                               provider::Provider provider);
}  // namespace assistant

namespace sidebar {
// A new image list for the folder tree (the caller owns it), or null.
[[nodiscard]] HIMAGELIST tree_image_list();
// Rebuilds the folder tree from the repository scan, keeping expansion and selection.
void rebuild_tree(App& app);
}  // namespace sidebar

namespace items {
[[nodiscard]] LRESULT custom_draw(NMLVCUSTOMDRAW* draw);
// Copies of the items of the list's selected rows, in row order.
[[nodiscard]] std::vector<Item> selected_items(const ItemListState& list);
}  // namespace items

namespace preview {
void on_environment_ready(App& app, bool ok);
void on_controller_ready(App& app, std::shared_ptr<webview::Controller> controller,
                         std::shared_ptr<webview::WebView> view);
void on_web_message(App& app, const std::string& json);
void on_script_result(App& app, const std::string& text);
// Maps the preview's repository host to the root when the preview's web view exists.
void map_repo_host(App& app, const std::filesystem::path& root);
}  // namespace preview

namespace review {
LRESULT CALLBACK review_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// The open review window, for the message loop's dialog keys; null when none is open.
[[nodiscard]] HWND open_review_window() noexcept;
void on_page_ready(std::shared_ptr<webview::Controller> controller, std::shared_ptr<webview::WebView> view);
void fill_diff_text();
void layout();
void on_web_message(const std::string& json);
// The browser has started (or failed to) while a review was open.
void on_environment_ready(bool ok);
void apply_decisions(App& app, assistant::Engine& engine, std::optional<std::vector<shell::ReviewDecision>> decisions);
}  // namespace review

namespace clipboard {
// Registers a drop target for files and images on the window.
void register_drop_target(HWND window);
// Puts the picture file on the clipboard; true when it is there.
[[nodiscard]] bool copy_image_file(const std::filesystem::path& file, HWND owner);
}  // namespace clipboard
