// Work that code which must not touch App leaves for the window thread: the tagged
// UiEvent, the GUI thread's queue of them, and the pump's fixed order over every kind
// of pending work (layout, the composer height, the watcher's batches, the queue).
// Free of <windows.h>, so the native build runs the pump's order with a scripted queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/src/repo/watch.h"

namespace webview {
class Controller;  // the web-view layer's controller and view; owned by the event until handled
class WebView;
}  // namespace webview

namespace shell {

enum class WebViewKind : std::uint8_t { Preview, Review };

// What a drop or a paste hands to the attachment store.
struct AttachmentPayload {
  std::vector<std::string> files;
  std::optional<std::vector<std::uint8_t>> png;
};

// One file of a review: its path and the hunk numbers the user accepted.
struct ReviewDecision {
  std::string path;
  std::vector<std::uint32_t> accepted;
};

namespace ui_event {
struct WebViewEnvironment {
  bool ok = false;
};
struct WebViewController {
  WebViewKind kind = WebViewKind::Preview;
  std::shared_ptr<webview::Controller> controller;  // both null when creating them failed
  std::shared_ptr<webview::WebView> view;
};
struct WebMessage {
  WebViewKind kind = WebViewKind::Preview;
  std::string json;
};
struct ScriptResult {
  std::string text;
};
struct Command {
  std::uint16_t id = 0;
};
struct CloseTab {
  std::size_t index = 0;
};
struct Dropped {
  AttachmentPayload payload;
  bool into_editor = false;
};
struct EditorPaste {
  AttachmentPayload payload;
};
struct SplitterMoved {
  std::int32_t id = 0;
  std::int32_t pos = 0;
};
struct SplitterReleased {
  std::int32_t id = 0;
};
struct SplitterReset {
  std::int32_t id = 0;
};
struct SplitterNudged {
  std::int32_t id = 0;
  std::int32_t delta = 0;
};
struct ApplyReview {
  std::optional<std::vector<ReviewDecision>> decisions;  // none: discarded
};
}  // namespace ui_event

// The variants in their fixed order (the index is the variant's number).
using UiEvent = std::variant<ui_event::WebViewEnvironment, ui_event::WebViewController, ui_event::WebMessage,
                             ui_event::ScriptResult, ui_event::Command, ui_event::CloseTab, ui_event::Dropped,
                             ui_event::EditorPaste, ui_event::SplitterMoved, ui_event::SplitterReleased,
                             ui_event::SplitterReset, ui_event::SplitterNudged, ui_event::ApplyReview>;

// A first-in first-out queue, never bounded, used by one thread.
class UiEventQueue {
 public:
  void push(UiEvent event) { events_.push_back(std::move(event)); }
  [[nodiscard]] std::optional<UiEvent> pop();
  [[nodiscard]] std::size_t size() const noexcept { return events_.size(); }

 private:
  std::deque<UiEvent> events_;
};

// Whether a batch holds a path outside the root's ".git" folder: a path that doesn't
// begin with ".git/" byte for byte (".git" itself and ".GIT/x" count as outside).
[[nodiscard]] bool batch_needs_reload(const watch::ChangeBatch& batch) noexcept;

// What the pump hands its work to.
class PumpTarget {
 public:
  virtual ~PumpTarget() = default;
  virtual void layout() = 0;
  virtual void set_composer_height(std::int32_t height, bool save) = 0;
  virtual void reload_documents() = 0;
  virtual void handle(UiEvent event) = 0;
  // The paths of a batch that reloads, just before its reload.
  virtual void note_changes(const std::vector<std::string>& paths) { (void)paths; }
};

// Where the pump finds its work.
struct PumpSources {
  bool& layout_pending;
  std::atomic<std::int32_t>& pending_composer_height;  // -1 when nothing is pending
  watch::BatchQueue& batches;
  UiEventQueue& queue;
};

// One run of the pump, in order: a pending layout; a pending composer height (saved);
// every change batch (one reload per batch with a path outside ".git/"); then the
// queued events one at a time, including those queued while it runs.
void run_pump(PumpSources sources, PumpTarget& target);

}  // namespace shell
