// The assistant engine of one open repository: its conversation with the model, the two
// worker threads every run and provider request executes on, and the operations through
// which the GUI thread (and the self-test) drives it. Nothing here touches a window:
// everything the user should see leaves as an `AiEvent` through the engine's sink.
//
// Locks, always in this order: `run_lock`, the conversation, the web-access flag. The
// conversation lock is held for short sections, for each tool call and while a request
// body is built; never while a request streams or a run waits for answers, and never while
// the sink runs.
//
// Teardown (the last handle released, or `shutdown_engine`) stops the run, cancels its
// questions, ends every wait, sleep and request of the engine and joins both workers, so
// no thread of an old engine outlives it or reaches a newer one.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/src/ai/accept.h"
#include "core/src/ai/chat.h"
#include "core/src/ai/events.h"
#include "core/src/ai/models.h"
#include "core/src/ai/provider.h"
#include "core/src/ai/runtime.h"
#include "core/src/ai/staging.h"
#include "core/src/ai/tools.h"
#include "core/src/base/error.h"
#include "core/src/base/sync.h"
#include "core/src/repo/scan.h"
#include "core/src/settings/config.h"

namespace ai {

inline constexpr std::size_t MAX_TOOL_CALLS = 40;
inline constexpr std::size_t WORKER_COUNT = 2;
inline constexpr std::string_view WORKER_NAME = "tavrel-assistant";

inline constexpr std::string_view BUSY_NOTICE =
    "The assistant is still working. Stop it first, or wait for it to finish.";

struct ResolvedPair {
  models::ModelInfo info;
  models::ModelChoice choice;
};

using Answers = std::vector<std::string>;

struct ConversationState {
  std::vector<nlohmann::json> messages;
  std::optional<std::string> system_prompt;
  std::optional<ResolvedPair> resolved;
  std::optional<std::string> current_document;
  std::optional<std::string> sent_document;
  StagingMap staging;
  std::map<std::uint64_t, OneShotSender<Answers>> pending_questions;
  std::vector<TranscriptEntry> transcript;
  std::optional<std::string> model_key;
  double total_cost = 0;
  bool running = false;
  bool switch_pending = false;
  // Moves on with every New Chat, so that a run still ending never writes into the
  // conversation that replaced its own.
  std::uint64_t generation = 0;
};

// What the chat loop calls for tools, and how a back-off waits; tests replace them.
struct EngineHooks {
  std::function<ToolOutcome(ToolContext&, std::string_view, const nlohmann::json&)> execute;
  std::function<std::string(std::string_view, const nlohmann::json&)> activity_line;
  std::function<nlohmann::json()> definitions;
  provider::SleepFn sleep;  // empty: a real sleep
};

struct EngineShared final : StagingOwner {
  EngineShared(std::filesystem::path root_path, std::shared_ptr<const RepoRoot> repo, provider::Provider the_provider,
               AiEventSink the_sink, EngineHooks the_hooks)
      : root(std::move(root_path)),
        repo_root(std::move(repo)),
        provider(std::move(the_provider)),
        sink(std::move(the_sink)),
        hooks(std::move(the_hooks)) {}

  std::filesystem::path root;
  std::shared_ptr<const RepoRoot> repo_root;
  provider::Provider provider;
  AiEventSink sink;
  conc::Guarded<ConversationState> conversation;
  StopFlag stop{false};
  std::atomic<std::uint64_t> next_question_id{1};
  std::mutex run_lock;
  std::mutex web_mutex;
  bool web_access = true;  // guarded by web_mutex
  // Triggered once at teardown: ends every wait of the engine.
  http::Abort shutdown;
  std::atomic<bool> closed{false};
  EngineHooks hooks;

  [[nodiscard]] const RepoRoot& repo() const override { return *repo_root; }
  [[nodiscard]] StagingMap take_staging() override;
};

class AiEngine {
 public:
  AiEngine(std::unique_ptr<WorkerPool> runtime, std::shared_ptr<EngineShared> shared)
      : runtime_(std::move(runtime)), shared_(std::move(shared)) {}
  ~AiEngine();
  AiEngine(const AiEngine&) = delete;
  AiEngine& operator=(const AiEngine&) = delete;

  [[nodiscard]] EngineShared& shared() const noexcept { return *shared_; }
  [[nodiscard]] const std::shared_ptr<EngineShared>& shared_handle() const noexcept { return shared_; }
  // Queues a task on the engine's workers; false once the engine is shutting down.
  bool spawn(std::function<void()> task) { return runtime_->spawn(std::move(task)); }
  void shutdown();

 private:
  std::unique_ptr<WorkerPool> runtime_;
  std::shared_ptr<EngineShared> shared_;
  std::once_flag shutdown_once_;
};

// ---- operations (GUI thread, self-test)

[[nodiscard]] Result<std::shared_ptr<AiEngine>> start_engine(std::string_view root, provider::Provider provider,
                                                             AiEventSink sink, EngineHooks hooks = {});
// Ends every run, wait, sleep and request of the engine and joins its workers. Idempotent.
void shutdown_engine(AiEngine& engine);
void start_run(AiEngine& engine, RunMode mode);
void stop_run(AiEngine& engine);
void stop_run(EngineShared& shared);
void answer_question(AiEngine& engine, std::uint64_t id, Answers answers);
void set_current_document(AiEngine& engine, std::optional<std::string> path);
[[nodiscard]] bool web_access(AiEngine& engine);
void set_web_access(AiEngine& engine, bool on);
[[nodiscard]] std::optional<std::vector<FileDiff>> staged_review(AiEngine& engine);
[[nodiscard]] AcceptResult accept_review(AiEngine& engine, const std::vector<ReviewDecision>& decisions);
void discard_review(AiEngine& engine);
// What the user last asked for, as the transcript shows it (the typed text, or the name
// of a mode such as "Complete with AI"); none before the first request.
[[nodiscard]] std::optional<std::string> last_user_request(AiEngine& engine);
// The next run sends the current document's text again even when it was sent before,
// for a request run again after the file changed on disk.
void resend_document(AiEngine& engine);
void new_chat(AiEngine& engine);
[[nodiscard]] std::string model_setting_key(const Config& config);
// Spawns the settings re-apply task on the engine's workers.
void apply_settings(AiEngine& engine);
// The task itself, on the calling thread.
void apply_settings_task(EngineShared& shared);
[[nodiscard]] bool stop_requested(const EngineShared& shared);

// ---- events and the record (events.cpp part of mod.cpp)

void emit_event(EngineShared& shared, AiEvent event);
void push_user_message(EngineShared& shared, std::string text);

// ---- runs

void run_task(RunMode mode, const std::shared_ptr<EngineShared>& shared);
// Runs while the caller holds `run_lock`.
void switch_model(EngineShared& shared);
[[nodiscard]] std::expected<void, provider::AiError> chat_loop(EngineShared& shared, std::string_view api_key,
                                                               const std::optional<std::string>& document,
                                                               std::uint64_t generation);
[[nodiscard]] nlohmann::json build_request_body(EngineShared& shared);
void document_message(EngineShared& shared, const std::optional<std::string>& document, std::string_view prompt);
// The "role" of a message, empty when it has none.
[[nodiscard]] std::string message_role(const nlohmann::json& message);
// The context-window sentence appended to a failed exchange's message when it fits.
[[nodiscard]] provider::AiError with_context_hint(provider::AiError error);

}  // namespace ai
