/*
 * Carries out the engine's operations on one shared state: starting and stopping runs, answering
 * questions, reviewing staged changes and switching models. A run is claimed by setting `running`
 * under the conversation lock and then queued on the workers, while a stop sets a flag and drops
 * the pending question senders. What the user should see passes through emit_event, which records
 * it in the transcript before calling the sink. Since emit_event takes the conversation lock
 * itself, the functions here decide under the lock, release it, and only then emit.
 */
#include "core/src/ai/mod.h"

#include <algorithm>
#include <utility>

#include "core/src/ai/prompts.h"
#include "core/src/ai/resolve.h"
#include "core/src/base/jsonio.h"
#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/load.h"
#include "core/src/settings/keystore.h"

namespace ai {

namespace fs = std::filesystem;
using provider::AiError;
using provider::AiErrorKind;

namespace {

// Fields not set here keep their defaults: no messages, no resolved model, nothing staged and
// `running` false.
ConversationState fresh_conversation(std::optional<std::string> key, std::optional<std::string> document,
                                     std::uint64_t generation) {
  ConversationState c;
  c.model_key = std::move(key);
  c.current_document = std::move(document);
  c.generation = generation;
  return c;
}

// `key` must come from model_setting_key for the same config. The automatic choice is shown as
// "Auto" instead of its lowercase key.
std::string label_of(const Config& config, const std::string& key) {
  return Config::model_is_auto(config.model) ? "Auto" : key;
}

}  // namespace

// ---------------------------------------------------------------- engine lifetime

StagingMap EngineShared::take_staging() {
  auto conv = conversation.lock();
  // Moves the staged changes out and leaves an empty map in one locked step, so a second taker
  // gets nothing.
  return std::exchange(conv->staging, StagingMap{});
}

AiEngine::~AiEngine() {
  shutdown();
}

void AiEngine::shutdown() {
  // The order matters. `closed` is set first so that events from the ending run no longer reach
  // the sink; stopping the run and triggering the abort then wake whatever is waiting, and only
  // after that are the workers joined. Joining earlier could block on a run that still waits for
  // an answer. The once flag lets the destructor follow an explicit shutdown harmlessly.
  std::call_once(shutdown_once_, [this] {
    shared_->closed.store(true);
    stop_run(*shared_);
    shared_->shutdown.trigger();
    runtime_->shutdown();
  });
}

void shutdown_engine(AiEngine& engine) {
  engine.shutdown();
}

Result<std::shared_ptr<AiEngine>> start_engine(std::string_view root_text, provider::Provider provider,
                                               AiEventSink sink, EngineHooks hooks) {
  // The repository is opened before the pool is started, so a bad path returns its error without
  // any thread having been created.
  auto repo = scan::open_repo_root(os::path_from_utf8(std::string(root_text)));
  if (!repo) return std::unexpected(repo.error());
  auto pool = WorkerPool::start(WORKER_COUNT, std::string(WORKER_NAME));
  if (!pool) return error::fail_message("Couldn't start the assistant: " + pool.error());
  Config config = settings::load_config();
  // Must come before the next statement, which moves `*repo` away.
  fs::path root = os::path_from_utf8(os::path_to_display_string((*repo)->path));
  auto shared = std::make_shared<EngineShared>(std::move(root), std::move(*repo), std::move(provider), std::move(sink),
                                               std::move(hooks));
  // Written without `web_mutex`, because no other thread can reach the new state yet.
  shared->web_access = config.web_access;
  *shared->conversation.lock() = fresh_conversation(model_setting_key(config), std::nullopt, 0);
  return std::make_shared<AiEngine>(std::move(*pool), std::move(shared));
}

// ---------------------------------------------------------------- events

void emit_event(EngineShared& shared, AiEvent event) {
  {
    // The transcript is updated in its own scope so that the lock is gone before the sink runs.
    // Callers must not hold the conversation lock.
    auto conv = shared.conversation.lock();
    auto& t = conv->transcript;
    if (auto* notice = std::get_if<event::Notice>(&event)) {
      t.push_back({"notice", notice->text});
    } else if (auto* text = std::get_if<event::AssistantText>(&event)) {
      // Streamed pieces join the last assistant entry: "Hel" and "lo" give one entry "Hello". An
      // entry of another role in between, such as a tool line, makes the next piece start a new
      // one.
      if (!t.empty() && t.back().role == "assistant") {
        t.back().text += text->text;
      } else {
        t.push_back({"assistant", text->text});
      }
    } else if (auto* tool = std::get_if<event::ToolActivity>(&event)) {
      t.push_back({"tool", tool->text});
    } else if (auto* error = std::get_if<event::Error>(&event)) {
      t.push_back({"error", error->error.message});
    }
  }
  // An engine being torn down has nobody listening any more.
  if (shared.closed.load()) return;
  // `sink` points to a function object, so both the pointer and the function may be empty. The
  // event can be moved now because the transcript took copies.
  if (shared.sink && *shared.sink) (*shared.sink)(std::move(event));
}

// Goes into the transcript only; no event is sent. It also closes the previous assistant entry, so
// the next reply starts its own.
void push_user_message(EngineShared& shared, std::string text) {
  auto conv = shared.conversation.lock();
  conv->transcript.push_back({"user", std::move(text)});
}

void event_channel_send(const conc::Sender<AiEvent>& sender, AiEvent event) {
  (void)sender.send(std::move(event));
}

AiEventSink channel_sink(conc::Sender<AiEvent> sender) {
  return std::make_shared<const std::function<void(AiEvent)>>(
      [sender = std::move(sender)](AiEvent event) { event_channel_send(sender, std::move(event)); });
}

// NAMES is indexed by the variant's position, so it must list the modes in the order of RunMode's
// alternatives. A mode added or moved there needs the same change here.
std::string_view mode_name(const RunMode& mode) noexcept {
  static constexpr std::string_view NAMES[] = {"chat", "complete", "expand", "check-progress", "check-folder", "retry"};
  return NAMES[mode.index()];
}

// ---------------------------------------------------------------- operations

bool stop_requested(const EngineShared& shared) {
  return shared.stop.load();
}

void start_run(AiEngine& engine, RunMode mode) {
  EngineShared& shared = engine.shared();
  bool busy = false;
  {
    // Testing and setting `running` under one lock lets only one of two simultaneous callers start
    // a run.
    auto conv = shared.conversation.lock();
    busy = conv->running;
    if (!busy) conv->running = true;
  }
  if (busy) {
    emit_event(shared, event::Notice{std::string(BUSY_NOTICE)});
    return;
  }
  // Cleared only after the run is claimed, so a refused start can't undo a stop meant for the run
  // in progress.
  shared.stop.store(false);
  // The task holds its own handle, which keeps the shared state alive for as long as the task
  // exists.
  std::shared_ptr<EngineShared> handle = engine.shared_handle();
  if (!engine.spawn([mode = std::move(mode), handle]() mutable { run_task(std::move(mode), handle); })) {
    // The task was not queued, so nothing else would release the claim made above.
    handle->conversation.lock()->running = false;
  }
}

void stop_run(EngineShared& shared) {
  // The flag goes up before the questions are dropped, so a run woken by a lost sender already
  // sees that it was stopped.
  shared.stop.store(true);
  std::map<std::uint64_t, OneShotSender<Answers>> dropped;
  {
    auto conv = shared.conversation.lock();
    dropped.swap(conv->pending_questions);
  }
  // The senders go here, outside the lock: each drop wakes its waiting call.
}

void stop_run(AiEngine& engine) {
  stop_run(engine.shared());
}

void answer_question(AiEngine& engine, std::uint64_t id, Answers answers) {
  std::optional<OneShotSender<Answers>> sender;
  {
    auto conv = engine.shared().conversation.lock();
    // An id that is no longer there was answered or cancelled already, and the late answer is
    // ignored. Removing the sender under the lock means an answer and a stop can't both use it;
    // the send itself waits until the lock is released.
    auto it = conv->pending_questions.find(id);
    if (it == conv->pending_questions.end()) return;
    sender.emplace(std::move(it->second));
    conv->pending_questions.erase(it);
  }
  (void)sender->send(std::move(answers));
}

void set_current_document(AiEngine& engine, std::optional<std::string> path) {
  // An empty path counts as no document.
  if (path && path->empty()) path.reset();
  engine.shared().conversation.lock()->current_document = std::move(path);
}

bool web_access(AiEngine& engine) {
  std::lock_guard lock(engine.shared().web_mutex);
  return engine.shared().web_access;
}

void set_web_access(AiEngine& engine, bool on) {
  {
    std::lock_guard lock(engine.shared().web_mutex);
    engine.shared().web_access = on;
  }
  // The settings are loaded afresh, so saving changes just this value and keeps what was stored
  // for the others. The running engine has the new flag before any file is touched.
  Config config = settings::load_config();
  config.web_access = on;
  (void)settings::save_config(config);
}

std::optional<std::vector<FileDiff>> staged_review(AiEngine& engine) {
  EngineShared& shared = engine.shared();
  auto conv = shared.conversation.lock();
  // The diff is computed under the lock, so the staged set can't change midway. Staged entries
  // that yield no diff count as nothing to review.
  auto diffs = staging::diff_staged(conv->staging, shared.root);
  if (diffs.empty()) return std::nullopt;
  return diffs;
}

AcceptResult accept_review(AiEngine& engine, const std::vector<ReviewDecision>& decisions) {
  // Passes the engine on as a StagingOwner, the interface behind repo() and take_staging(). The
  // conversation lock must not be held here, as take_staging takes it.
  return accept_review(static_cast<StagingOwner&>(engine.shared()), decisions);
}

void discard_review(AiEngine& engine) {
  engine.shared().conversation.lock()->staging = StagingMap{};
}

std::optional<std::string> last_user_request(AiEngine& engine) {
  auto conv = engine.shared().conversation.lock();
  // Searched from the back, so the newest user entry wins.
  for (auto it = conv->transcript.rbegin(); it != conv->transcript.rend(); ++it) {
    if (it->role == "user") return it->text;
  }
  return std::nullopt;
}

void resend_document(AiEngine& engine) {
  // Forgets only what was sent; `current_document` stays as it is.
  engine.shared().conversation.lock()->sent_document.reset();
}

void new_chat(AiEngine& engine) {
  EngineShared& shared = engine.shared();
  // Stops the old run before its conversation is replaced. The current document carries over and
  // the generation goes up by one, which marks the old run's later writes as stale.
  stop_run(shared);
  std::string key = model_setting_key(settings::load_config());
  // Declared outside the locked scope so that the old state, with its senders, is destroyed after
  // the lock is released.
  ConversationState old;
  {
    auto conv = shared.conversation.lock();
    std::optional<std::string> document = conv->current_document;
    std::uint64_t generation = conv->generation + 1;
    old = std::exchange(*conv, fresh_conversation(key, std::move(document), generation));
  }
  // The old conversation (its question senders included) goes outside the lock.
}

// The value by which a setting is compared with the conversation's model. Trimming makes " x " and
// "x" the same key, so stray spaces don't cause a switch.
std::string model_setting_key(const Config& config) {
  if (Config::model_is_auto(config.model)) return "auto";
  return std::string(unicode::trim(config.model));
}

void apply_settings(AiEngine& engine) {
  // Runs on a worker because the task may wait for `run_lock` and for the provider, which would
  // stall the calling thread.
  std::shared_ptr<EngineShared> handle = engine.shared_handle();
  (void)engine.spawn([handle] { apply_settings_task(*handle); });
}

void apply_settings_task(EngineShared& shared) {
  std::lock_guard run(shared.run_lock);
  Config config = settings::load_config();
  {
    std::lock_guard web(shared.web_mutex);
    shared.web_access = config.web_access;
  }
  std::string key = model_setting_key(config);
  std::string label = label_of(config, key);
  // The decision is made under the conversation lock and acted on after it, since emit_event and
  // switch_model both take that lock.
  enum class Next { Nothing, Label, Notice, Switch } next = Next::Nothing;
  {
    auto conv = shared.conversation.lock();
    if (conv->model_key && *conv->model_key == key) {
      next = Next::Nothing;
    } else if (!conv->resolved) {
      // No model has been resolved yet, so there is nothing to switch; recording the new key and
      // updating the label is enough.
      conv->model_key = key;
      next = Next::Label;
    } else if (conv->running) {
      conv->switch_pending = true;
      next = Next::Notice;
    } else {
      next = Next::Switch;
    }
  }
  switch (next) {
    case Next::Nothing:
      break;
    case Next::Label:
      emit_event(shared,
                 event::ModelLabel{models::auto_pending_label(config.model), Config::model_is_auto(config.model)});
      break;
    case Next::Notice:
      emit_event(shared, event::Notice{"Switching to " + label + " after this reply."});
      break;
    case Next::Switch:
      switch_model(shared);
      break;
  }
}

// ---------------------------------------------------------------- model switch

void switch_model(EngineShared& shared) {
  // Settings are read again instead of being passed in, so a change made since the switch was
  // requested is used. If the user has gone back to the current model, the key matches and nothing
  // happens.
  Config config = settings::load_config();
  std::string key = model_setting_key(config);
  std::string label = label_of(config, key);
  std::string old_id;
  bool label_only = false;
  {
    auto conv = shared.conversation.lock();
    if (conv->model_key && *conv->model_key == key) return;
    if (!conv->resolved) {
      conv->model_key = key;
      label_only = true;
    } else {
      // Kept for the failure messages and for telling later whether the model really changed.
      old_id = conv->resolved->info.id;
    }
  }
  if (label_only) {
    emit_event(shared,
               event::ModelLabel{models::auto_pending_label(config.model), Config::model_is_auto(config.model)});
    return;
  }
  // Called without the conversation lock, because it may wait on the provider; the engine's
  // shutdown signal is passed along to end that wait. Both failure paths return before anything is
  // stored, so the old model and old key stay paired and a later settings change can try again.
  auto result = resolve_model(shared.provider, settings::config_dir(), config, models::now_secs(), shared.shutdown);
  if (!result) {
    emit_event(shared, event::Error{AiError::make(result.error().kind,
                                                  "Couldn't switch to " + label + ": " + result.error().message +
                                                      " The conversation stays on " + old_id + ".")});
    return;
  }
  if (result->unavailable_reason) {
    emit_event(shared, event::Error{AiError::make(AiErrorKind::Other,
                                                  "Couldn't switch to " + label + ": " + *result->unavailable_reason +
                                                      " The conversation stays on " + old_id + ".")});
    return;
  }
  std::uint64_t estimate = 0;
  {
    auto conv = shared.conversation.lock();
    // Model and key change in one locked section, so no reader sees the new key beside the old
    // model.
    conv->resolved = ResolvedPair{result->info, result->choice};
    conv->model_key = key;
    std::uint64_t bytes = 0;
    for (const auto& m : conv->messages) bytes += jsonio::write_compact(m).size();
    if (conv->system_prompt) bytes += conv->system_prompt->size();
    // A rough count at four bytes per token, over the messages as compact JSON plus the system
    // prompt: 200,000 bytes give about 50,000 tokens.
    estimate = bytes / 4;
  }
  if (result->choice.note) emit_event(shared, event::Notice{*result->choice.note});
  emit_event(shared, event::ModelChosen{result->choice});
  const std::string& new_id = result->info.id;
  // A different setting can resolve to the same model, for example from "auto" to that model by
  // name. ModelChosen is still sent, but no switch is announced.
  if (new_id != old_id) {
    std::uint64_t context = result->info.context_length;
    // A context length of 0 skips the comparison. An estimate of 50,000 against a window of 32,000
    // brings the longer notice; an estimate equal to the window does not.
    if (context != 0 && context < estimate) {
      emit_event(shared, event::Notice{"Switched to " + new_id + ". This conversation (~" + std::to_string(estimate) +
                                       " tokens) is longer than its context window (" + std::to_string(context) +
                                       "); start a New Chat if requests fail."});
    } else {
      emit_event(shared, event::Notice{"Switched to " + new_id + "."});
    }
  }
}

}  // namespace ai
