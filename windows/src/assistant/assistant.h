// The assistant panel's state inside App and the engine behind the shell's handle.
//
// The panel drains the engine's events on the window thread (poll_assistant, every
// 60 ms); the engine's threads only ever send into the channel, so nothing of the panel
// is touched from elsewhere. The composer's subclass runs without App: it reads
// ASSISTANT_BUSY and posts the Send command.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/src/ai/mod.h"
#include "windows/src/shell/services.h"

class App;

namespace assistant {

// The controls of one shown question.
struct QuestionControls {
  std::vector<HWND> option_radios;
  std::vector<std::string> options;  // the option texts, in radio order
  HWND group = nullptr;
  HWND text = nullptr;
  HWND other_radio = nullptr;
  HWND other_edit = nullptr;
};

struct PanelState {
  std::string last_role;
  std::optional<provider::AiError> last_error;
  std::optional<std::vector<QuestionControls>> questions;
  std::uint64_t question_id = 0;
  std::optional<conc::Receiver<ai::AiEvent>> events;
  // The review of the last AiEvent::Review, held for the review window.
  std::vector<FileDiff> review;
};

// The shell's handle on the engine of the open repository.
class EnginePort final : public Engine {
 public:
  explicit EnginePort(std::shared_ptr<ai::AiEngine> engine) : engine_(std::move(engine)) {}
  ~EnginePort() override;
  EnginePort(const EnginePort&) = delete;
  EnginePort& operator=(const EnginePort&) = delete;
  void stop_run() override;
  [[nodiscard]] ai::AiEngine& core() const noexcept { return *engine_; }

 private:
  std::shared_ptr<ai::AiEngine> engine_;
};

// The core engine behind a handle the panel made.
[[nodiscard]] ai::AiEngine& core_of(Engine& engine);

// Mirrors the panel's busy state for the composer's subclass (window thread only).
extern bool ASSISTANT_BUSY;

inline constexpr UINT_PTR COMPOSER_SUBCLASS_ID = 42321;

// Appends one formatted run at the end of a RichEdit and scrolls to it.
void append_rich_text(HWND edit, const std::string& text, COLORREF color, bool bold, bool italic);

// The panel's state, made on first use.
[[nodiscard]] PanelState& state(App& app);

// Tells the engine which document is current (none when no tab is open); called when a
// tab is selected or closed. Nothing without an engine.
void tell_current_document(App& app);

// Where the review window opens for a finished run's review. The review window
// replaces this with its own.
void open_review(App& app, std::vector<FileDiff> files);

}  // namespace assistant
