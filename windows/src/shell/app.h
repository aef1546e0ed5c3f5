// The main window's state (App), its thread-local slot, and the program's windowed
// life (app::run): start-up, the message loop and the ordered end of the process.
//
// App is held exclusively for each message: whoever handles a message takes it from
// the slot and gives it back before returning. Code that can run while it is taken
// (a modal loop's callbacks, drop targets, web view handlers, splitters) never
// touches it; it queues a UiEvent and wakes the pump instead.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <richedit.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/src/repo/scan.h"
#include "core/src/repo/watch.h"
#include "windows/src/browse/item_source.h"
#include "windows/src/browse/tree_model.h"
#include "windows/src/commands/command_rules.h"
#include "windows/src/settings/prefs.h"
#include "windows/src/shell/banner.h"
#include "windows/src/shell/menu_state.h"
#include "windows/src/shell/toolbar.h"
#include "windows/src/shell/ui_event.h"
#include "windows/src/shell/window_rules.h"

namespace assistant {
class Engine;       // the assistant engine's front door (engine_port.h)
struct PanelState;  // the panel's transcript, question and error state (assistant/assistant.h)
}  // namespace assistant
namespace models {
struct ModelChoice;
}

// ---------------------------------------------------------------- parts of App

// One open document, as far as the shell reads it (the documents area owns the rest).
struct OpenDocument {
  std::string path;          // repository-relative
  std::optional<Item> item;  // none for a spec or an unreadable item
  bool is_spec = false;
  bool dirty = false;
  std::string text;        // live text, LF line ends
  std::string saved_text;  // as last read or written, LF line ends
  CHARRANGE selection{};   // UTF-16 positions of the editor text
  POINT scroll_position{};
  bool crlf = false;  // the file held a CR LF pair when it was opened
};

struct DocumentsArea {
  std::optional<std::size_t> current;
  std::vector<OpenDocument> docs;
  HWND panel = nullptr;
  HWND tabs = nullptr;
  HWND item_id = nullptr;
  HWND item_title = nullptr;
  HWND status_label = nullptr;
  HWND status_combo = nullptr;
  HWND priority_label = nullptr;
  HWND priority_combo = nullptr;
  HWND approval = nullptr;
  HWND progress = nullptr;
  HWND page_tabs = nullptr;
  HWND editor = nullptr;
  HWND empty_message = nullptr;
  HWND webview_missing = nullptr;
  HWND splitter = nullptr;  // 193
  std::array<HWND, 6> attach_buttons{};
  HWND action_bar = nullptr;
  HWND action_divider = nullptr;
  HWND action_separator = nullptr;
  HWND expand_spec = nullptr;
  HWND action_tooltips = nullptr;
  bool attachments_shown = false;
  std::size_t attachment_count = 0;  // entries of the current document's list

  [[nodiscard]] const OpenDocument* current_document() const {
    return current && *current < docs.size() ? &docs[*current] : nullptr;
  }
};

struct SidebarState {
  HWND panel = nullptr;
  HWND tabs = nullptr;
  HWND tree = nullptr;
  HWND favorites = nullptr;
  HWND recents = nullptr;
  HIMAGELIST tree_images = nullptr;
};

struct ItemListState {
  std::vector<Item> items;
  HWND panel = nullptr;
  std::array<HWND, 3> ai_buttons{};
  HWND divider = nullptr;
  HWND tooltips = nullptr;
  HWND show_label = nullptr;
  HWND filter = nullptr;
  HWND list = nullptr;
};

struct AttachmentsPage {
  std::array<HWND, 7> buttons{};
  HWND panel = nullptr;
  HWND list = nullptr;
  HWND hint = nullptr;
};

struct AssistantPanel {
  HWND panel = nullptr;
  HWND title = nullptr;
  HWND new_chat = nullptr;
  HWND model_header = nullptr;
  HWND web_toggle = nullptr;
  HWND cost = nullptr;
  HWND transcript = nullptr;
  HWND no_key_text = nullptr;
  HWND no_key_link = nullptr;
  HWND key_edit = nullptr;
  HWND save_key = nullptr;
  HWND retry = nullptr;
  HWND error_link = nullptr;
  HWND composer = nullptr;
  HWND send = nullptr;
  HWND stop = nullptr;
  HWND composer_caption = nullptr;
  HWND composer_splitter = nullptr;
  HWND submit_answers = nullptr;
  HWND tooltips = nullptr;
  std::shared_ptr<assistant::Engine> engine;
  bool busy = false;
  bool has_key = false;
  std::shared_ptr<assistant::PanelState> state;
};

struct PreviewState {
  RECT rect{};
  std::shared_ptr<webview::Controller> controller;
  std::shared_ptr<webview::WebView> view;
  bool shown = false;
  bool requested = false;
  bool ready = false;  // the page has posted "ready" since this controller was stored
};

struct FindState {
  FINDREPLACEW record{};
  std::array<wchar_t, 256> find_text{};
  std::array<wchar_t, 256> replace_text{};
  HWND dialog = nullptr;
  UINT message = 0;  // the registered "commdlg_FindReplace" message
};

struct StatusBar {
  HWND panel = nullptr;
  HWND message = nullptr;
  HWND preview_status = nullptr;
  HWND item_count = nullptr;
};

struct BannerControls {
  HWND panel = nullptr;
  HWND text = nullptr;
  HWND action = nullptr;
  HWND dismiss = nullptr;
};

// ---------------------------------------------------------------- App

class App {
 public:
  DocumentsArea documents;
  Prefs prefs;
  SidebarState sidebar;
  ItemListState item_list;
  AttachmentsPage attachments;
  AssistantPanel assistant;
  std::optional<std::string> banner_message;
  shell::Banner banner;
  PreviewState preview;
  FindState find;
  HWND main_window = nullptr;
  HACCEL accelerators = nullptr;
  HMENU menu_bar = nullptr;
  std::shared_ptr<const RepoRoot> repo;
  double split_fraction = 0.5;
  shell::Toolbar toolbar;
  StatusBar status_bar;
  BannerControls banner_controls;
  std::array<HWND, 3> splitters{};  // 190, 191, 192
  watch::RepoWatcher watcher;
  bool ui_test = false;
  ItemFilter filter = ItemFilter::All;
  shell::ViewMode view = shell::ViewMode::Source;
  // The folder tree's nodes in insertion order, and the selected one (browse/sidebar.cpp).
  std::vector<sidebar::SidebarNode> sidebar_nodes;
  sidebar::SidebarNode selected_node;
  // The open repository's item listing while its watcher runs (browse/item_source.h);
  // none without a watcher, and the list is then read afresh at every refill.
  std::optional<browse::ItemSource> item_source;

  // ---- the frame (layout.cpp)
  void layout();
  void update_banner();
  void set_banner(std::optional<std::string> message);
  void update_toolbar();
  // ---- re-theming (apply_theme.cpp)
  void apply_theme();
  // ---- the pump (pump.cpp)
  void on_app_event();
  // ---- commands (commands.cpp)
  void on_command(std::uint16_t id, std::uint16_t code, HWND control);

  // ---- services of the other subsystems that the shell calls (services.cpp until
  // their own modules land)
  // Saves every document with unsaved changes; the ones whose save failed.
  std::vector<shell::SaveFailure> save_all_documents();
  void reload_documents();
  void layout_document_page();
  [[nodiscard]] RECT document_content_rect();
  void layout_assistant();
  void set_composer_height(std::int32_t height, bool save);
  void update_key_state();
  void poll_assistant();
  void on_settings_changed();
  void on_link_click(int id, const NMHDR* notification);
  void open_repository(const std::string& path);
  void on_sidebar_tab_changed();
  [[nodiscard]] std::optional<LRESULT> show_folder_menu(UINT code, NMHDR* notification);
  [[nodiscard]] std::optional<LRESULT> on_item_list_notify(UINT code, NMHDR* notification);
  [[nodiscard]] std::optional<LRESULT> on_attachment_list_notify(UINT code, NMHDR* notification);
  void select_document(std::size_t index);
  void show_attachments_page(bool show);
  void show_item_menu(int x, int y);
  void show_attachment_menu(int x, int y);
  void render_preview();
  // True when nothing needed saving or the write succeeded.
  bool save_current_document();
  void sync_preview_scroll();
  void mark_dirty();
  void close_document(std::size_t index);
  // ---- the documents area (docs/)
  void open_document(const std::string& path);
  void activate_document(std::size_t index);
  void store_editor_state();
  bool save_document(std::size_t index);
  void close_all_documents();
  void update_document_tabs();
  void update_document_header();
  void layout_document_header();
  void set_document_status(const std::string& word);
  void set_document_priority(const std::string& word);
  void update_page_tabs();
  void leave_preview_for_find();
  void reload_attachments();
  void show_find_dialog(bool replace);
  void on_edit_command(std::uint16_t id);
  [[nodiscard]] OpenDocument* current_document_mut();
  void add_attachments(shell::AttachmentPayload payload, bool insert_links);
  [[nodiscard]] std::vector<Item> target_items();
  void show_status(const std::string& text);
  void fill_repo_lists();
  // Writes the window preferences; in UI-test mode only what that mode may keep.
  void save_prefs();

  // ---- the sidebar and the item list (browse/)
  void fill_item_list();
  void select_sidebar_node(const sidebar::SidebarNode& node);
  [[nodiscard]] std::optional<std::string> selected_folder_path() const;
  void open_selected_item();
  void on_repo_list_command(std::uint16_t id);

  [[nodiscard]] shell::DocumentKind current_document_kind() const;

  // ---- opening a repository and the view settings (commands/repository.cpp)
  void set_item_filter(ItemFilter value);
  void set_view_mode(shell::ViewMode mode);
  // ---- the item commands (commands/item_commands.cpp)
  [[nodiscard]] std::vector<Item> target_bugs();
  void set_approval(bool approve);
  void set_status(std::size_t index);
  void set_priority(std::size_t index);
  void mark_verified();
  void new_item(ItemType type);
  void renumber_duplicates();
  void set_up_repo();
  void move_plans_folder();
  void open_spec();
  void open_folder_picker();
  // Saves every document; when some couldn't be saved, asks whether to go on and lose
  // their edits. False when the user keeps them (the caller then changes nothing).
  [[nodiscard]] bool save_all_or_ask(commands::DropStep step);

  // ---- services of the documents area, the lists, the settings, the attachments and the
  // assistant panel that the commands call (services.cpp until their modules land)
  void show_settings();
  void attach_by_type(std::uint16_t id);
  void on_attachment_command(std::uint16_t id);

  // ---- the assistant panel (assistant/)
  void on_assistant_command(std::uint16_t id, std::uint16_t code);
  void send_composer();
  void complete_with_ai();
  void check_progress();
  void check_folder();
  void expand_spec();
  // The gate before a new run: the engine, or null after a refusal.
  [[nodiscard]] assistant::Engine* ensure_assistant_ready();
  void clear_questions();
  void append_transcript(const std::string& role, const std::string& text);
  // The model header for a resolved choice, or for the settings' model when none.
  void update_model_header(const models::ModelChoice* choice = nullptr);
  void show_model_label(const std::string& label, const std::string& tooltip);
  void update_assistant_buttons();
};

// ---------------------------------------------------------------- process-wide values

// The main window, set once right after it is created; the target of every pump wake-up.
extern std::atomic<HWND> MAIN_WINDOW;
// The composer's height and the largest one the panel allows, pixels at 96 dpi,
// written by the window thread's layout and read by UI Automation's threads.
extern std::atomic<std::int32_t> COMPOSER_HEIGHT;
extern std::atomic<std::int32_t> COMPOSER_MAX_HEIGHT;
// A height asked for through UI Automation and not yet applied; -1 when none.
extern std::atomic<std::int32_t> PENDING_COMPOSER_HEIGHT;

inline constexpr UINT WM_APP_PUMP = WM_APP + 1;
inline constexpr UINT WM_APP_LAYOUT = WM_APP + 2;
inline constexpr UINT WM_APP_AI_SETTINGS = WM_APP + 3;
inline constexpr UINT WM_APP_JOB_RESULT = WM_APP + 4;

inline constexpr UINT_PTR TIMER_HIGHLIGHT = 1;
inline constexpr UINT_PTR TIMER_PREVIEW = 2;
inline constexpr UINT_PTR TIMER_AUTOSAVE = 3;
inline constexpr UINT_PTR TIMER_ASSISTANT_POLL = 4;
inline constexpr UINT_PTR TIMER_PUMP_RETRY = 5;
inline constexpr UINT_PTR TIMER_SCROLL_SYNC = 6;
inline constexpr UINT_PTR TIMER_STATUS = 7;

namespace app {

// The windowed program: returns the exit code (0 after the window closed, 2 when it
// couldn't be created).
[[nodiscard]] int run(std::optional<std::string> repo, bool ui_test);

// Queues an event for the pump; the caller wakes it (WM_APP_PUMP to MAIN_WINDOW).
// Window thread only; never touches App.
void post_event(shell::UiEvent event);
void post_event_and_wake(shell::UiEvent event);

// Takes App for one handler; empty when it is already taken or not yet built.
class AppLease {
 public:
  AppLease() = default;
  AppLease(AppLease&& other) noexcept;
  AppLease& operator=(AppLease&&) = delete;
  ~AppLease();
  [[nodiscard]] explicit operator bool() const noexcept { return app_ != nullptr; }
  App& operator*() const noexcept { return *app_; }
  App* operator->() const noexcept { return app_; }

 private:
  friend AppLease take_app() noexcept;
  explicit AppLease(App* app) noexcept : app_(app) {}
  App* app_ = nullptr;
};
[[nodiscard]] AppLease take_app() noexcept;

// Whether App exists and is free (for tests and for code that must not wait).
[[nodiscard]] bool app_available() noexcept;

// Ends the process after the message loop (see app.cpp for why this way).
[[noreturn]] void end_process(int code);

}  // namespace app
