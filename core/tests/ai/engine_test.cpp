/*
 * Drives the AI engine from the outside: a test starts runs, answers questions, stops, and changes
 * settings, then checks the events, the recorded conversation and the requests sent. A run goes
 * from start_run to a worker, which asks the provider, runs tool calls through the hooks and
 * stages writes; a review event offers them, and accept_review puts them on disk. Env must exist
 * before the engine, because the engine reads its settings from there. The conversation is shared
 * with the workers and is read under its lock. Waiting for Finished before taking a snapshot keeps
 * a test from seeing a run half done.
 */
#include "core/src/ai/mod.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/src/ai/prompts.h"
#include "core/src/base/jsonio.h"
#include "core/src/settings/config.h"
#include "core/tests/support/loopback_server.h"
#include "core/tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// The one model takes text alone, so attachments are replaced by notes in the requests, and its
// window is 1000 tokens.
constexpr const char* MODELS =
    R"({"data":[{"id":"test/model","name":"Test Model","created":1,"context_length":1000,)"
    R"("pricing":{"prompt":"0.000001","completion":"0.000002"},"architecture":{"input_modalities":["text"]}}]})";

// A repository with a root spec and one approved and one unapproved item, a scratch
// configuration folder whose model setting names the mock's model, and no real key.
struct Env {
  // The scoped variables are set before the body runs, so the settings saved at its end already go
  // to the scratch folder and not to the user's own.
  Env()
      : mock("SCRIVANA_AI_MOCK", std::nullopt),
        keyring("SCRIVANA_KEYRING", "off"),
        env_key("OPENROUTER_API_KEY", std::nullopt),
        config_dir("SCRIVANA_CONFIG_DIR", os::path_to_display_string(config.path())),
        now("SCRIVANA_NOW", "1700000000"),
        today("TAVREL_TODAY", "2024-05-01"),
        log("SCRIVANA_AI_MOCK_LOG", std::nullopt) {
    repo.write("spec.md", "# Product\n\nOld text.\n");
    // Approved and with an open box, so the checking modes accept this item. The next one differs
    // in not being approved and serves for the refusals.
    repo.write(".plans/features/FEAT-brave-otter-7K2M/README.md",
               "---\nid: FEAT-brave-otter-7K2M\ntitle: A\nstatus: planned\napproved: yes\n---\n# A\n\n- [ ] one\n");
    repo.write(".plans/features/FEAT-calm-heron-3P9Q/README.md",
               "---\nid: FEAT-calm-heron-3P9Q\ntitle: B\nstatus: planned\napproved: no\n---\n# B\n\n- [ ] two\n");
    set_model("test/model");
  }
  // Writes a full settings file from the defaults, so anything set earlier is reset. An engine
  // that is already running has to be told with apply_settings or its task.
  void set_model(std::string model, bool web = false) {
    Config c = Config::defaults();
    c.model = std::move(model);
    c.web_access = web;
    EXPECT_TRUE(settings::save_config(c).has_value());
  }
  // Declared before the variables, because config_dir needs the folder's path when it is
  // initialised. In reverse, the variables get their old values back before the folders are
  // removed.
  TempDir repo, config;
  ScopedEnv mock, keyring, env_key, config_dir, now, today, log;
};

// The responses are passed as the text of a JSON array. The delay is the pause between the pieces
// of a text; the tests for stop and busy use it to keep a run going long enough to act on it.
mock::MockScript script_from(const std::string& responses, std::uint64_t delay_ms = 0) {
  std::string text = std::string(R"({"models":)") + MODELS + R"(,"responses":)" + responses + R"(,"chunk_delay_ms":)" +
                     std::to_string(delay_ms) + "}";
  auto parsed = mock::MockScript::from_json_text(text);
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error());
  // A script that can't be parsed has already failed the test above; the empty one lets the caller
  // go on.
  return parsed ? *parsed : mock::MockScript{};
}

// A tool executor for the engine tests: write_file stages, ask_user asks, others echo.
ToolOutcome fake_tool(ToolContext& context, std::string_view name, const nlohmann::json& args) {
  if (name == "write_file") {
    // Goes through the real staging into the conversation's own map, so the review and the accept
    // that follow work on true bases from the scratch repository.
    auto staged = staging::stage_write(context.staging, context.root, args["path"].get<std::string>(),
                                       args["content"].get<std::string>());
    // A refusal is a reply to the model and not an error of the run, so the model could try again.
    if (!staged) return ToolOutcome::Reply{staged.error(), {}};
    return ToolOutcome::Reply{"Staged " + args["path"].get<std::string>(), {}};
  }
  if (name == "ask_user") {
    // The same two questions whatever the arguments are, so a test can answer just one of them and
    // see what becomes of the other.
    return ToolOutcome::Questions{{UserQuestion{"Which?", {"A", "B"}}, UserQuestion{"Why?", {"X", "Y"}}}};
  }
  if (name == "read_attachment") {
    std::string file = args.value("file", std::string("x"));
    return ToolOutcome::Reply{
        "Read " + file,
        {{{"_name", file}, {"image_url", {{"url", "data:image/png;base64,AA=="}}}, {"type", "image_url"}}}};
  }
  if (name == "slow") std::this_thread::sleep_for(50ms);
  return ToolOutcome::Reply{"ran " + std::string(name), {}};
}

// Fixed hooks that make the events and requests easy to predict: the activity text is "Tool" and
// the name, and the definitions are the one entry that the request tests expect under "tools".
ai::EngineHooks test_hooks() {
  ai::EngineHooks hooks;
  hooks.execute = fake_tool;
  hooks.activity_line = [](std::string_view name, const nlohmann::json&) { return "Tool " + std::string(name); };
  hooks.definitions = [] { return nlohmann::json::array({{{"name", "t"}}}); };
  return hooks;
}

// Holds one engine with its mock provider and the receiving end of its events, and gives the tests
// ways to wait for an event with a time limit.
struct Harness {
  explicit Harness(const Env& env, mock::MockScript script, ai::EngineHooks hooks = test_hooks()) {
    // The sender moves into the engine's sink and no copy stays here, so the channel closes when
    // the engine is gone. The teardown test relies on that.
    auto [tx, rx_] = conc::channel<ai::AiEvent>();
    rx = std::move(rx_);
    // The provider is kept here as well as given to the engine, so a test can read the requests
    // that the engine sent.
    provider = std::make_unique<provider::Provider>(provider::Provider::mock(std::move(script)));
    auto started = ai::start_engine(os::path_to_display_string(env.repo.path()), *provider,
                                    ai::channel_sink(std::move(tx)), std::move(hooks));
    EXPECT_TRUE(started.has_value());
    if (started) engine = *started;
  }
  // Every event up to and including the next Finished.
  std::vector<ai::AiEvent> until_finished(std::chrono::milliseconds limit = 10s) {
    std::vector<ai::AiEvent> out;
    // One deadline for the whole run and not for each event, so a run that keeps sending events
    // without an end fails too.
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto got = rx.receive_until(deadline);
      // Covers both a timeout and a closed channel. The events so far are returned, so the failure
      // can be compared with what was expected.
      if (got.kind != conc::Received<ai::AiEvent>::Kind::Value) {
        ADD_FAILURE() << "no Finished event";
        return out;
      }
      // Looked at before the event is moved into the list, because the moved-from value must not
      // be asked any more.
      bool done = std::holds_alternative<ai::event::Finished>(*got.value);
      out.push_back(std::move(*got.value));
      if (done) return out;
    }
  }
  // The next event of the given kind, skipping others (kept in `skipped`).
  template <class E>
  std::optional<E> next_of(std::chrono::milliseconds limit = 10s) {
    // An event that is passed over here is gone from the channel: a later until_finished doesn't
    // return it, and a test that needs it has to look in skipped.
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto got = rx.receive_until(deadline);
      // An empty result means that the time ran out or the channel closed. Tests use it both ways,
      // also to show that an event doesn't come.
      if (got.kind != conc::Received<ai::AiEvent>::Kind::Value) return std::nullopt;
      if (auto* e = std::get_if<E>(&*got.value)) return *e;
      skipped.push_back(std::move(*got.value));
    }
  }
  ai::ConversationState snapshot() {
    // Copies the fields while the lock is held and returns the copy, so the checks don't block the
    // workers. The resolved model isn't copied; tests that need it take the lock themselves.
    auto conv = engine->shared().conversation.lock();
    ai::ConversationState out;
    out.messages = conv->messages;
    out.transcript = conv->transcript;
    out.total_cost = conv->total_cost;
    out.running = conv->running;
    out.model_key = conv->model_key;
    out.sent_document = conv->sent_document;
    out.system_prompt = conv->system_prompt;
    out.staging = conv->staging;
    return out;
  }
  std::unique_ptr<provider::Provider> provider;
  // Declared after the provider and before the receiver. In reverse, the receiver goes first and
  // the engine is torn down while its provider still exists; events sent during that time are
  // dropped.
  std::shared_ptr<ai::AiEngine> engine;
  conc::Receiver<ai::AiEvent> rx;
  std::vector<ai::AiEvent> skipped;
};

// Reduces events to their position in the variant, so the order of a whole run can be compared in
// one line.
std::vector<std::size_t> kinds(const std::vector<ai::AiEvent>& events) {
  std::vector<std::size_t> out;
  for (const auto& e : events) out.push_back(e.index());
  return out;
}

// The order must be that of the alternatives in ai::AiEvent, because the values are compared with
// the variant's index. A new alternative in the middle shifts all that come after it.
enum : std::size_t {
  STARTED = 0,
  MODEL_CHOSEN,
  MODEL_LABEL,
  NOTICE,
  TEXT,
  TOOL,
  QUESTIONS,
  COST,
  REVIEW,
  ERROR,
  FINISHED
};

using testing_support::thread_count;

// ---------------------------------------------------------------- the main road

TEST(Engine, ChatRunStagesAReviewAndAcceptingWritesIt) {
  Env env;
  // Two replies: the first asks for a write, and the second closes with text. Each has its own
  // cost, to show that the total adds up over the run.
  Harness h(env,
            script_from(R"([{"tool_calls":[{"name":"write_file","arguments":{"path":"spec.md",)"
                        R"("content":"# Product\n\nNew text.\n"}}],"cost":0.25},{"text":"Done now","cost":0.5}])"));
  ai::set_current_document(*h.engine, std::string("spec.md"));
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"Please fix"}});
  auto events = h.until_finished();
  // The order within a reply is fixed: its text pieces, then its cost, then its tool calls. The
  // review comes after the last reply and just before Finished.
  EXPECT_EQ(kinds(events),
            (std::vector<std::size_t>{STARTED, MODEL_CHOSEN, COST, TOOL, TEXT, TEXT, COST, REVIEW, FINISHED}));
  // The comparison of kinds isn't fatal, so the size is checked here before the events are picked
  // by position.
  ASSERT_EQ(events.size(), 9u);
  EXPECT_EQ(std::get<ai::event::Started>(events[0]).mode, "chat");
  EXPECT_EQ(std::get<ai::event::ModelChosen>(events[1]).choice.id, "test/model");
  EXPECT_DOUBLE_EQ(std::get<ai::event::Cost>(events[2]).total, 0.25);
  EXPECT_EQ(std::get<ai::event::ToolActivity>(events[3]).text, "Tool write_file");
  EXPECT_EQ(std::get<ai::event::AssistantText>(events[4]).text, "Done ");
  EXPECT_EQ(std::get<ai::event::AssistantText>(events[5]).text, "now");
  // The running total and not this reply's share: 0.25 from the first reply and 0.5 from the
  // second.
  EXPECT_DOUBLE_EQ(std::get<ai::event::Cost>(events[6]).total, 0.75);
  const auto& review = std::get<ai::event::Review>(events[7]).files;
  ASSERT_EQ(review.size(), 1u);
  EXPECT_EQ(review[0].path, "spec.md");
  EXPECT_FALSE(std::get<ai::event::Finished>(events[8]).stopped);

  auto conv = h.snapshot();
  ASSERT_EQ(conv.messages.size(), 4u);
  // The user message carries the spec's text once, then the user's words.
  EXPECT_EQ(
      jsonio::write_compact(conv.messages[0]),
      R"({"content":"The current spec is `spec.md`. Its text:\n\n````markdown\n# Product\n\nOld text.\n\n````\n\nPlease fix","role":"user"})");
  // The arguments are stored as text inside the JSON, with their quotes escaped and their keys
  // sorted. The call's id is made of its place and the tool's name, and the tool message below has
  // to repeat it.
  EXPECT_EQ(
      jsonio::write_compact(conv.messages[1]),
      R"({"content":null,"role":"assistant","tool_calls":[{"function":{"arguments":"{\"content\":\"# Product\\n\\nNew text.\\n\",\"path\":\"spec.md\"}","name":"write_file"},"id":"call_0_write_file","type":"function"}]})");
  EXPECT_EQ(jsonio::write_compact(conv.messages[2]),
            R"({"content":"Staged spec.md","role":"tool","tool_call_id":"call_0_write_file"})");
  EXPECT_EQ(jsonio::write_compact(conv.messages[3]), R"({"content":"Done now","role":"assistant"})");
  // The transcript is what the user sees: the spec's text that went along with the request is left
  // out, the two text pieces are one entry, and an empty break entry closes the request and the
  // answer.
  EXPECT_EQ(conv.transcript, (std::vector<ai::TranscriptEntry>{{"user", "Please fix"},
                                                               {"break", ""},
                                                               {"tool", "Tool write_file"},
                                                               {"assistant", "Done now"},
                                                               {"break", ""}}));
  EXPECT_FALSE(conv.running);
  // One request for the first reply and one after the tool result.
  EXPECT_EQ(h.provider->mock_requests().size(), 2u);

  // Nothing was written yet; accepting the one hunk writes it.
  EXPECT_EQ(env.repo.read("spec.md"), "# Product\n\nOld text.\n");
  // The replaced line is a single hunk, so number 0 accepts the whole proposal.
  auto accepted = ai::accept_review(*h.engine, {ReviewDecision{"spec.md", {0}}});
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(accepted->written, (std::vector<std::string>{"spec.md"}));
  EXPECT_EQ(env.repo.read("spec.md"), "# Product\n\nNew text.\n");
  // Accepting takes the staged files out of the conversation, so nothing is left to review.
  EXPECT_FALSE(ai::staged_review(*h.engine).has_value());
}

TEST(Engine, SecondRunReusesTheModelAndDoesNotResendTheDocument) {
  Env env;
  Harness h(env, script_from(R"([{"text":"one"},{"text":"two"}])"));
  ai::set_current_document(*h.engine, std::string("spec.md"));
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"first"}});
  // The cost event comes even when the script names no cost, and no review comes because nothing
  // was staged.
  EXPECT_EQ(kinds(h.until_finished()), (std::vector<std::size_t>{STARTED, MODEL_CHOSEN, TEXT, COST, FINISHED}));
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"second"}});
  // No model event: the model chosen in the first run stays with the conversation.
  EXPECT_EQ(kinds(h.until_finished()), (std::vector<std::size_t>{STARTED, TEXT, COST, FINISHED}));
  auto conv = h.snapshot();
  ASSERT_EQ(conv.messages.size(), 4u);
  // Just the user's words. The spec hasn't changed since it was sent, so its text isn't repeated.
  EXPECT_EQ(conv.messages[2]["content"], "second");
}

TEST(Engine, ModeChecksFailWithTheirTexts) {
  struct Case {
    ai::RunMode mode;
    std::optional<std::string> document;
    provider::AiErrorKind kind;
    std::string text;
  } cases[] = {
      {ai::run_mode::CheckProgress{}, std::nullopt, provider::AiErrorKind::Other,
       "Select an item to check its progress."},
      {ai::run_mode::CheckProgress{}, "spec.md", provider::AiErrorKind::Other, "Select an item to check its progress."},
      {ai::run_mode::CheckProgress{}, ".plans/features/FEAT-calm-heron-3P9Q/README.md",
       provider::AiErrorKind::NotApproved,
       "FEAT-calm-heron-3P9Q isn't approved for implementation, so its progress can't be checked. Approve it first "
       "(Item "
       "\xE2\x80\xBA Approve for Implementation)."},
      {ai::run_mode::Complete{}, std::nullopt, provider::AiErrorKind::Other,
       "Select an item or a spec to complete with AI."},
      {ai::run_mode::Expand{}, std::nullopt, provider::AiErrorKind::Other, "Select an item or a spec to expand."},
  };
  // Each case gets a fresh repository and engine, so a document or model left over from the case
  // before can't help it along.
  for (auto& c : cases) {
    Env env;
    Harness h(env, script_from("[]"));
    // spec.md is a document but not an item, so checking its progress fails with the same text as
    // no selection at all.
    ai::set_current_document(*h.engine, c.document);
    ai::start_run(*h.engine, c.mode);
    auto events = h.until_finished();
    // The check fails before a model is chosen, so there is no model event between the start and
    // the error.
    ASSERT_EQ(kinds(events), (std::vector<std::size_t>{STARTED, ERROR, FINISHED})) << c.text;
    EXPECT_EQ(std::get<ai::event::Error>(events[1]).error.kind, c.kind);
    EXPECT_EQ(std::get<ai::event::Error>(events[1]).error.message, c.text);
    EXPECT_TRUE(h.provider->mock_requests().empty());
    // Even the model list isn't fetched for a request that can't be carried out.
    EXPECT_EQ(h.provider->mock_fetch_count(), 0u);
  }
}

TEST(Engine, RetryResendsOrSaysThereIsNothing) {
  Env env;
  Harness h(env, script_from(R"([{"status":500},{"text":"ok"}])"));
  // The conversation is empty. The run still chooses a model, then ends with a notice and sends
  // nothing, so the scripted 500 is left for the chat below.
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Retry{}});
  auto first = h.until_finished();
  ASSERT_EQ(kinds(first), (std::vector<std::size_t>{STARTED, MODEL_CHOSEN, NOTICE, FINISHED}));
  EXPECT_EQ(std::get<ai::event::Notice>(first[2]).text, "There is nothing to retry.");

  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"hi"}});
  auto failed = h.until_finished();
  // The failed request leaves the user's message at the end of the conversation, and that is what
  // makes the next retry possible.
  ASSERT_EQ(kinds(failed), (std::vector<std::size_t>{STARTED, ERROR, FINISHED}));
  EXPECT_EQ(std::get<ai::event::Error>(failed[1]).error.message, "OpenRouter returned HTTP 500. mock error");

  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Retry{}});
  // The retry goes through with the second scripted reply and keeps the model of the first run.
  EXPECT_EQ(kinds(h.until_finished()), (std::vector<std::size_t>{STARTED, TEXT, COST, FINISHED}));
  auto log = h.provider->mock_requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], log[1]);  // the same conversation, nothing appended
}

// Running a finished request again: the retry mode has nothing to retry after the
// assistant's answer, so the request is sent anew as a chat with the document's text.
TEST(Engine, LastUserRequestAndTheDocumentSentAgain) {
  Env env;
  Harness h(env, script_from(R"([{"text":"one"},{"text":"two"}])"));
  // A conversation without a request gives no value, not an empty text.
  EXPECT_EQ(ai::last_user_request(*h.engine), std::nullopt);
  ai::set_current_document(*h.engine, std::string("spec.md"));
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"first"}});
  (void)h.until_finished();
  EXPECT_EQ(ai::last_user_request(*h.engine), "first");
  // The file changes after its text was sent. The conversation still holds the old text, so the
  // new one has to be asked for.
  env.repo.write("spec.md", "# Product\n\nEdited meanwhile.\n");
  // Forgets that the document was sent, so the next chat message carries its text again, read anew
  // from disk.
  ai::resend_document(*h.engine);
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"first"}});
  EXPECT_EQ(kinds(h.until_finished()), (std::vector<std::size_t>{STARTED, TEXT, COST, FINISHED}));
  auto conv = h.snapshot();
  ASSERT_EQ(conv.messages.size(), 4u);
  EXPECT_EQ(
      conv.messages[2]["content"],
      "The current spec is `spec.md`. Its text:\n\n````markdown\n# Product\n\nEdited meanwhile.\n\n````\n\nfirst");
  // Gives back the user's words alone, without the document's text that stands before them in the
  // message.
  EXPECT_EQ(ai::last_user_request(*h.engine), "first");
}

TEST(Engine, CheckFolderRunsOneLoopPerOpenApprovedItem) {
  Env env;
  // A second approved item with an open box. Together with the unapproved one from Env the folder
  // has three items, of which two are checked.
  env.repo.write(".plans/features/FEAT-quick-lynx-8R4T/README.md",
                 "---\nid: FEAT-quick-lynx-8R4T\ntitle: C\nstatus: planned\napproved: yes\n---\n# C\n\n- [ ] three\n");
  Harness h(env, script_from(R"([{"text":"a"},{"text":"c"}])"));
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::CheckFolder{".plans/features"}});
  auto events = h.until_finished();
  // A notice, a text and a cost for each item, all inside one run with a single start and a single
  // end.
  ASSERT_EQ(kinds(events),
            (std::vector<std::size_t>{STARTED, MODEL_CHOSEN, NOTICE, TEXT, COST, NOTICE, TEXT, COST, FINISHED}));
  EXPECT_EQ(std::get<ai::event::Notice>(events[2]).text, "Checking FEAT-brave-otter-7K2M (1 of 2)");
  EXPECT_EQ(std::get<ai::event::Notice>(events[5]).text, "Checking FEAT-quick-lynx-8R4T (2 of 2)");
}

TEST(Engine, CheckFolderWithoutCandidatesSendsNothing) {
  Env env;
  // Open but not approved, so the folder exists and has an item, yet nothing in it can be checked.
  env.repo.write(".plans/bugs/BUG-dull-moth-2K2K/README.md",
                 "---\nid: BUG-dull-moth-2K2K\ntitle: D\nstatus: open\napproved: no\n---\n# D\n");
  Harness h(env, script_from("[]"));
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::CheckFolder{".plans/bugs"}});
  auto events = h.until_finished();
  // Unlike the mode checks, this is found after the model was chosen, and it is a notice and not
  // an error.
  ASSERT_EQ(kinds(events), (std::vector<std::size_t>{STARTED, MODEL_CHOSEN, NOTICE, FINISHED}));
  EXPECT_EQ(std::get<ai::event::Notice>(events[2]).text, ".plans/bugs has no open, approved items to check.");
  EXPECT_TRUE(h.provider->mock_requests().empty());
}

// ---------------------------------------------------------------- busy, stop, questions

TEST(Engine, SecondStartWhileBusyIsRefusedWithOneNotice) {
  Env env;
  // The eight pieces come 40 ms apart, so the first run is still going when the second start
  // arrives.
  Harness h(env, script_from(R"([{"text":"a b c d e f g h"}])", 40));
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"x"}});
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"y"}});
  auto events = h.until_finished();
  std::size_t busy = 0;
  // Counts the notice among the first run's events: the refusal goes to the same channel and
  // doesn't end or disturb that run.
  for (const auto& e : events) {
    if (auto* n = std::get_if<ai::event::Notice>(&e); n && n->text == ai::BUSY_NOTICE) ++busy;
  }
  EXPECT_EQ(busy, 1u);
  // The second message must not be queued and sent later either.
  EXPECT_EQ(h.provider->mock_requests().size(), 1u);
}

TEST(Engine, StopDuringAStreamedMockReplyCutsItAndRecordsIt) {
  Env env;
  // Sixteen pieces at 30 ms each take about half a second, which leaves time to stop after the
  // first.
  Harness h(env, script_from(R"([{"text":"a b c d e f g h i j k l m n o p"}])", 30));
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"x"}});
  // Waits for real text, so the stop comes in the middle of the stream and not before it.
  ASSERT_TRUE(h.next_of<ai::event::AssistantText>().has_value());
  ai::stop_run(*h.engine);
  auto events = h.until_finished();
  EXPECT_TRUE(std::get<ai::event::Finished>(events.back()).stopped);
  auto conv = h.snapshot();
  // The user's message and the cut answer. The part that was shown stays in the conversation, so a
  // later request carries it.
  ASSERT_EQ(conv.messages.size(), 2u);
  std::string text = conv.messages[1]["content"].get<std::string>();
  EXPECT_LT(text.size(), std::string("a b c d e f g h i j k l m n o p").size());
  // Searching backwards from position 0 tests for a prefix: the kept text starts as the full reply
  // does.
  EXPECT_EQ(text.rfind("a ", 0), 0u);
}

TEST(Engine, StopThenANewRunIsNotStopped) {
  Env env;
  Harness h(env, script_from(R"([{"text":"one"}])"));
  // Stopping with no run active must not leave a mark that ends the next one.
  ai::stop_run(*h.engine);
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"x"}});
  auto events = h.until_finished();
  EXPECT_FALSE(std::get<ai::event::Finished>(events.back()).stopped);
  EXPECT_EQ(h.provider->mock_requests().size(), 1u);
}

TEST(Engine, QuestionsAnsweredBecomeTheToolResult) {
  Env env;
  Harness h(env, script_from(R"([{"tool_calls":[{"name":"ask_user","arguments":{}}]},{"text":"thanks"}])"));
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"x"}});
  // The run now waits for the answers; its worker goes on when answer_question is called with the
  // id from this event.
  auto q = h.next_of<ai::event::Questions>();
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->id, 1u);
  ASSERT_EQ(q->questions.size(), 2u);
  // One answer for two questions. The missing one is filled in as an empty text, and the run goes
  // on.
  ai::answer_question(*h.engine, q->id, {"A"});
  auto events = h.until_finished();
  EXPECT_FALSE(std::get<ai::event::Finished>(events.back()).stopped);
  auto conv = h.snapshot();
  ASSERT_GE(conv.messages.size(), 3u);
  // The answers become the tool result as a JSON array with one object for each question, in the
  // order they were asked.
  EXPECT_EQ(conv.messages[2]["content"], R"([{"answer":"A","question":"Which?"},{"answer":"","question":"Why?"}])");
  bool found = false;
  // The transcript shows the answered question and its answer as an entry of the user's, joined by
  // an arrow.
  for (const auto& t : conv.transcript) found |= t == ai::TranscriptEntry{"user", "Which? \xE2\x86\x92 A"};
  EXPECT_TRUE(found);
  // A second answer for the same id is dropped.
  ai::answer_question(*h.engine, q->id, {"B"});
}

TEST(Engine, StopWhileAQuestionWaitsCancelsIt) {
  Env env;
  Harness h(env,
            script_from(R"([{"tool_calls":[{"name":"ask_user","arguments":{}},{"name":"list_dir","arguments":{}}]}])"));
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"x"}});
  auto q = h.next_of<ai::event::Questions>();
  ASSERT_TRUE(q.has_value());
  ai::stop_run(*h.engine);
  auto events = h.until_finished();
  EXPECT_TRUE(std::get<ai::event::Finished>(events.back()).stopped);
  auto conv = h.snapshot();
  // Both calls get a tool message although neither was completed: a conversation with an
  // unanswered tool call would be refused by the chat service in the next request.
  ASSERT_EQ(conv.messages.size(), 4u);
  EXPECT_EQ(conv.messages[2]["content"], "The user stopped the run without answering.");
  EXPECT_EQ(conv.messages[3]["content"], "Stopped by the user.");
  // A late click on an answer finds no waiting question with this id and must leave the
  // conversation as it is.
  ai::answer_question(*h.engine, q->id, {"A"});  // no effect, no crash
  EXPECT_EQ(h.snapshot().messages.size(), 4u);
}

// Stop pressed while a tool runs: that call finishes (it holds the conversation), the
// next is not run, and no further request goes out.
TEST(Engine, StopDuringAToolCallRunsNoFurtherCall) {
  Env env;
  Harness h(env, script_from(R"([{"tool_calls":[{"name":"slow","arguments":{}},{"name":"list_dir","arguments":{}}]},)"
                             R"({"text":"never"}])"));
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"x"}});
  // The activity event tells that the slow tool has been reached; its 50 ms give the stop time to
  // arrive before the second call's turn.
  auto first = h.next_of<ai::event::ToolActivity>();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->text, "Tool slow");
  ai::stop_run(*h.engine);
  auto events = h.until_finished();
  EXPECT_TRUE(std::get<ai::event::Finished>(events.back()).stopped);
  // The event of the slow call was already taken by next_of, so a further one here would belong to
  // the second call.
  for (const auto& e : events) EXPECT_FALSE(std::holds_alternative<ai::event::ToolActivity>(e));
  auto conv = h.snapshot();
  ASSERT_EQ(conv.messages.size(), 4u);
  // The running tool isn't cut off: its real result is recorded, and the call after it gets the
  // fixed text.
  EXPECT_EQ(conv.messages[2]["content"], "ran slow");
  EXPECT_EQ(conv.messages[3]["content"], "Stopped by the user.");
  EXPECT_EQ(h.provider->mock_requests().size(), 1u);
}

TEST(Engine, NewChatWhileAQuestionWaitsDropsItAndForgetsTheModel) {
  Env env;
  Harness h(env, script_from(R"([{"tool_calls":[{"name":"ask_user","arguments":{}}]},{"text":"fresh"}])"));
  ai::set_current_document(*h.engine, std::string("spec.md"));
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"x"}});
  ASSERT_TRUE(h.next_of<ai::event::Questions>().has_value());
  // Has to end the wait for an answer as well as clear the conversation; otherwise the worker
  // would stay blocked on a question nobody sees.
  ai::new_chat(*h.engine);
  EXPECT_TRUE(std::get<ai::event::Finished>(h.until_finished().back()).stopped);
  auto conv = h.snapshot();
  // Nothing that the ended run still wanted to record may turn up in the new conversation.
  EXPECT_TRUE(conv.messages.empty());
  EXPECT_TRUE(conv.transcript.empty());
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"again"}});
  // The model event is back: a new chat chooses its model again.
  EXPECT_EQ(kinds(h.until_finished()), (std::vector<std::size_t>{STARTED, MODEL_CHOSEN, TEXT, COST, FINISHED}));
  // The document's text is sent again in the fresh conversation.
  EXPECT_EQ(h.snapshot().messages[0]["content"].get<std::string>().rfind("The current spec is `spec.md`.", 0), 0u);
}

TEST(Engine, FortyToolCallsAtMost) {
  Env env;
  std::string calls;
  // The index tells the first call from the others, so that just the later ones get a comma before
  // them.
  for (int i = 0; i < 41; ++i) calls += std::string(i ? "," : "") + R"({"name":"list_dir","arguments":{}})";
  Harness h(env, script_from(R"([{"tool_calls":[)" + calls + "]}]"));
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"x"}});
  auto events = h.until_finished();
  std::size_t tools = 0;
  std::string last_notice;
  for (const auto& e : events) {
    if (e.index() == TOOL) ++tools;
    if (auto* n = std::get_if<ai::event::Notice>(&e)) last_notice = n->text;
  }
  // The refused call isn't announced as an activity.
  EXPECT_EQ(tools, 40u);
  EXPECT_EQ(last_notice, "Stopped after 40 tool calls, the limit for one run.");
  auto conv = h.snapshot();
  // The user's message, the assistant's, and a tool message for each of the 41 calls.
  ASSERT_EQ(conv.messages.size(), 2u + 41u);
  // Calls start at message 2, so message 41 belongs to the 40th call, the last to run, and message
  // 42 to the 41st, which is refused.
  EXPECT_EQ(conv.messages[41]["content"], "ran list_dir");
  EXPECT_EQ(conv.messages[42]["content"], "Not run: this run reached its limit of 40 tool calls.");
  // Reaching the limit ends the run: the results aren't sent to the model for a closing text.
  EXPECT_EQ(h.provider->mock_requests().size(), 1u);
}

TEST(Engine, InvalidArgumentsAreAnsweredWithoutRunningTheTool) {
  Env env;
  // The mock writes arguments as JSON, so an invalid text comes through a reply with a
  // string argument that the fake tool never sees: use the SSE reader's path instead.
  provider::SseReader reader;
  auto no_text = [](std::string_view) {};
  // The arguments end after {"path": and so are cut off in the middle of an object.
  ASSERT_FALSE(reader.feed(
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"c1\",\"function\":{\"name\":\"read_file\","
      "\"arguments\":\"{\\\"path\\\":\"}}]}}]}\n",
      no_text));
  auto reply = reader.finish();
  ASSERT_EQ(reply.tool_calls.size(), 1u);
  // The reader hands the broken text on as it came. Finding out that it isn't JSON is left to the
  // code that takes the calls.
  EXPECT_FALSE(jsonio::parse(reply.tool_calls[0].arguments).has_value());
}

// ---------------------------------------------------------------- settings and switches

TEST(Engine, SettingsBeforeTheFirstRunChangeOnlyTheLabel) {
  Env env;
  Harness h(env, script_from(R"([{"text":"ok"}])"));
  env.set_model("other/model");
  // Called directly and not through apply_settings, so the work is done on this thread and the
  // events can be waited for with a short limit.
  ai::apply_settings_task(h.engine->shared());
  auto label = h.next_of<ai::event::ModelLabel>(2s);
  ASSERT_TRUE(label.has_value());
  EXPECT_EQ(label->label, "other/model");
  EXPECT_FALSE(label->is_auto);
  // No run has resolved a model yet, so the new key is just noted. That other/model isn't in the
  // list doesn't matter at this point.
  EXPECT_EQ(h.snapshot().model_key, std::optional<std::string>("other/model"));
  // The same key in another spelling changes nothing.
  env.set_model("  other/model ");
  ai::apply_settings_task(h.engine->shared());
  // Waits 100 ms for something that shouldn't come. Blanks around the name are cut before the keys
  // are compared.
  EXPECT_FALSE(h.next_of<ai::event::ModelLabel>(100ms).has_value());
}

TEST(Engine, SettingsDuringARunSwitchAfterItsReview) {
  Env env;
  Harness h(env, script_from(R"([{"text":"a b c d e f","cost":0}])", 40));
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"x"}});
  // Makes sure that the run has its model and is in the middle of the reply when the setting
  // changes.
  ASSERT_TRUE(h.next_of<ai::event::AssistantText>().has_value());
  env.set_model("auto");
  // Hands the change to the engine and returns, so the test can go on collecting the run's events.
  ai::apply_settings(*h.engine);
  auto events = h.until_finished();
  std::vector<std::string> notices;
  for (const auto& e : events) {
    if (auto* n = std::get_if<ai::event::Notice>(&e)) notices.push_back(n->text);
  }
  ASSERT_FALSE(notices.empty());
  // The change is announced at once but carried out at the end of the run, so one reply isn't
  // produced by two models.
  EXPECT_EQ(notices[0], "Switching to Auto after this reply.");
  // Auto can't pick from a list without Claude Sonnet or GPT Sol: the switch fails and the
  // conversation stays on its model, reported before Finished.
  ASSERT_GE(events.size(), 2u);
  // The event just before the last. The run's end comes after the result of the switch, so a
  // listener that stops at Finished misses nothing.
  auto& before_end = events[events.size() - 2];
  ASSERT_EQ(before_end.index(), ERROR);
  EXPECT_EQ(std::get<ai::event::Error>(before_end).error.message.rfind("Couldn't switch to Auto: ", 0), 0u);
  EXPECT_NE(std::get<ai::event::Error>(before_end).error.message.find("The conversation stays on test/model."),
            std::string::npos);
}

// ---------------------------------------------------------------- teardown

TEST(Engine, FiftyEnginesTornDownWithRunsInFlightLeaveNoThread) {
  Env env;
  // Counted before the first engine exists, so threads of the test program itself don't matter.
  std::size_t before = thread_count();
  for (int i = 0; i < 50; ++i) {
    Harness h(
        env,
        script_from(
            R"([{"text":"a b c d e f g h i j k l m n o p q r s t u v w x y z"},{"tool_calls":[{"name":"ask_user","arguments":{}}]}])",
            (i % 3 == 0) ? 200 : 5));
    ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"x"}});
    // In even rounds the run has a moment to begin; in odd ones the engine may go before a worker
    // has picked it up.
    if (i % 2 == 0) std::this_thread::sleep_for(1ms);
    ai::apply_settings(*h.engine);
    auto start = std::chrono::steady_clock::now();
    h.engine.reset();  // the last handle: stops, ends waits and joins
    // The slow reply has 26 pieces at 200 ms, over five seconds in full, so two seconds can't be
    // met by waiting for it to end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  }
  // Exact equality: one thread left behind by any of the fifty engines would show.
  EXPECT_EQ(thread_count(), before);
}

TEST(Engine, TeardownEndsAWaitForAnswers) {
  Env env;
  Harness h(env, script_from(R"([{"tool_calls":[{"name":"ask_user","arguments":{}}]}])"));
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"x"}});
  ASSERT_TRUE(h.next_of<ai::event::Questions>().has_value());
  // Counted while the question waits, so the worker that is blocked on it is among the threads.
  std::size_t with_engine = thread_count();
  h.engine.reset();
  // The workers, and nothing else, are gone. A worker still waiting for an answer would have kept
  // the teardown from returning.
  EXPECT_EQ(thread_count(), with_engine - ai::WORKER_COUNT);
  // Nothing more arrives once the engine is gone.
  EXPECT_EQ(h.rx.try_receive().kind, conc::Received<ai::AiEvent>::Kind::Closed);
}

// ---------------------------------------------------------------- events and record

TEST(Engine, EmitEventJoinsTextPiecesAndRecordsOnlyShownKinds) {
  Env env;
  Harness h(env, script_from("[]"));
  // Events are emitted by hand without a run, so the transcript shows just what emit_event itself
  // adds.
  auto& s = h.engine->shared();
  ai::emit_event(s, ai::event::Started{"chat"});
  ai::emit_event(s, ai::event::AssistantText{"Hel"});
  // Joined to the piece before it, giving one entry "Hello".
  ai::emit_event(s, ai::event::AssistantText{"lo"});
  ai::emit_event(s, ai::event::ToolActivity{"Read x"});
  // The tool's entry stands in between, so this piece starts an entry of its own instead of
  // growing the earlier one.
  ai::emit_event(s, ai::event::AssistantText{"!"});
  // Start, cost and finish go to the receiver but leave no entry in the record.
  ai::emit_event(s, ai::event::Cost{1});
  ai::emit_event(s, ai::event::Notice{"n"});
  ai::emit_event(s, ai::event::Error{provider::AiError::make(provider::AiErrorKind::Other, "bad")});
  ai::emit_event(s, ai::event::Finished{false});
  EXPECT_EQ(h.snapshot().transcript,
            (std::vector<ai::TranscriptEntry>{
                {"assistant", "Hello"}, {"tool", "Read x"}, {"assistant", "!"}, {"notice", "n"}, {"error", "bad"}}));
  // After the receiving end is gone an event is dropped without trouble.
  h.rx = conc::Receiver<ai::AiEvent>();
  // The receiver with its channel was just replaced by an empty one, so this event has nowhere to
  // go, and a window that closes early can't bring the engine down.
  ai::emit_event(s, ai::event::Notice{"lost"});
}

TEST(Engine, ModelSettingKey) {
  struct Case {
    std::string model, key;
  } cases[] = {{"", "auto"}, {"  AUTO ", "auto"}, {"Auto", "auto"}, {" x/y ", "x/y"}, {"x/Auto", "x/Auto"}};
  // Blanks are cut, and an empty name or the word auto in any letter case gives auto. Other names
  // keep their case, and "x/Auto" isn't taken for auto because the whole name has to match.
  for (const auto& c : cases) {
    Config config;
    config.model = c.model;
    EXPECT_EQ(ai::model_setting_key(config), c.key) << c.model;
  }
}

TEST(Engine, WebAccessIsSavedToTheSettings) {
  Env env;
  Harness h(env, script_from("[]"));
  EXPECT_FALSE(ai::web_access(*h.engine));
  ai::set_web_access(*h.engine, true);
  EXPECT_TRUE(ai::web_access(*h.engine));
  // Read back from the settings file, so the switch isn't just held in the engine's memory.
  EXPECT_TRUE(settings::load_config().web_access);
}

// ---------------------------------------------------------------- request body

TEST(RequestBody, CompactSortedAndByteExact) {
  Env env;
  Harness h(env, script_from("[]"));
  auto& s = h.engine->shared();
  {
    // The braces end the lock before build_request_body needs the same conversation.
    auto conv = s.conversation.lock();
    conv->system_prompt = "SYS";
    // A model with just an id states no kinds of input, so it counts as taking neither images nor
    // files.
    models::ModelInfo info;
    info.id = "m/1";
    conv->resolved = ai::ResolvedPair{info, {}};
    conv->messages.push_back({{"role", "user"}, {"content", "hi"}});
    // Three kinds of part: a text with the inner _name key, an image named by that key, and a file
    // whose name is inside its own object. Each needs its own handling when the body is built.
    conv->messages.push_back(
        {{"role", "user"},
         {"content",
          nlohmann::json::array({{{"type", "text"}, {"text", "t"}, {"_name", "n"}},
                                 {{"type", "image_url"}, {"_name", "pic.png"}, {"image_url", {{"url", "data:x"}}}},
                                 {{"type", "file"}, {"file", {{"filename", "doc.pdf"}, {"file_data", "d"}}}}})}});
  }
  // The text part loses its _name, and the image and the file turn into notes with their names, so
  // the model knows what it isn't seeing. Sorted keys and no blanks make the body the same each
  // time.
  EXPECT_EQ(jsonio::write_compact(ai::build_request_body(s)),
            R"({"messages":[{"content":"SYS","role":"system"},{"content":"hi","role":"user"},)"
            R"({"content":[{"text":"t","type":"text"},)"
            R"({"text":"[image pic.png not sent: m/1 doesn't accept images]","type":"text"},)"
            R"({"text":"[file doc.pdf not sent: m/1 doesn't accept files]","type":"text"}],"role":"user"}],)"
            R"("model":"m/1","stream":true,"tools":[{"name":"t"}],"usage":{"include":true}})");
  ai::set_web_access(*h.engine, true);
  std::string with_web = jsonio::write_compact(ai::build_request_body(s));
  // The plugins entry is there while web access is on, and sorting puts it between the model and
  // the stream.
  EXPECT_NE(with_web.find(R"("model":"m/1","plugins":[{"id":"web"}],"stream":true)"), std::string::npos);
  // The stored conversation keeps its parts.
  EXPECT_EQ(s.conversation.lock()->messages[1]["content"][1]["_name"], "pic.png");
}

TEST(RequestBody, WithoutAModelEverythingIsSentUnchanged) {
  Env env;
  Harness h(env, script_from("[]"));
  auto& s = h.engine->shared();
  // No model is set here, so it isn't known what the model takes: the image part goes out as it
  // is, with its _name. The missing system prompt becomes an empty text.
  s.conversation.lock()->messages.push_back(
      {{"role", "user"}, {"content", nlohmann::json::array({{{"type", "image_url"}, {"_name", "p"}}})}});
  EXPECT_EQ(
      jsonio::write_compact(ai::build_request_body(s)),
      R"({"messages":[{"content":"","role":"system"},{"content":[{"_name":"p","type":"image_url"}],"role":"user"}],)"
      R"("model":"","stream":true,"tools":[{"name":"t"}],"usage":{"include":true}})");
}

TEST(ContextHint, AppendedOnceInAnyLetterCase) {
  // The search for the words ignores letter case, while the original message is kept as it was and
  // the hint is added after it.
  auto e = ai::with_context_hint(provider::AiError::make(provider::AiErrorKind::Other, "CONTEXT LENGTH exceeded"));
  EXPECT_EQ(e.message,
            "CONTEXT LENGTH exceeded This conversation is longer than the model's context window; start a New Chat "
            "if requests keep failing.");
  // Any other error passes through unchanged.
  EXPECT_EQ(ai::with_context_hint(provider::AiError::make(provider::AiErrorKind::Other, "other")).message, "other");
}

}  // namespace

namespace {

// A settings change that arrives while the first run resolves its model waits for the
// resolution and is then applied, never overwritten by it.
TEST(Engine, SettingsChangeDuringTheFirstResolutionIsKept) {
  Env env;
  testing_support::LoopbackServer server;
  // Address and key have to be in the environment before from_env reads them below.
  ScopedEnv url("SCRIVANA_OPENROUTER_URL", server.base_url());
  ScopedEnv key("OPENROUTER_API_KEY", "sk-test");
  // Both models are in the list, so the switch to the second can succeed once the list has
  // arrived.
  std::string two_models =
      R"({"data":[{"id":"test/model","name":"T","created":1},{"id":"other/model","name":"O","created":2}]})";
  server.reply("/models", testing_support::CannedReply{200, two_models});
  // Holds back the model list and so keeps the first run in the middle of resolving its model
  // until the gate is opened.
  server.hold_head("/models");
  testing_support::StreamedReply chat;
  chat.pieces = {"data: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n", "data: [DONE]\n"};
  server.stream("/chat/completions", chat);

  auto [tx, rx] = conc::channel<ai::AiEvent>();
  auto real = provider::Provider::from_env();
  ASSERT_TRUE(real.has_value());
  auto engine = ai::start_engine(os::path_to_display_string(env.repo.path()), *real, ai::channel_sink(std::move(tx)),
                                 test_hooks());
  ASSERT_TRUE(engine.has_value());
  ai::start_run(**engine, ai::RunMode{ai::run_mode::Chat{"x"}});
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (server.requests().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
  // The request for the list is out, so the run has already settled on test/model as the one to
  // look for.
  ASSERT_FALSE(server.requests().empty());
  env.set_model("other/model");
  // On its own thread because the task waits for the resolution, which waits for the gate that
  // this thread has yet to open. Called here directly, it would never return.
  std::thread settings([&] { ai::apply_settings_task((*engine)->shared()); });
  // Gives the task time to reach its wait, so that it really meets an unfinished resolution.
  std::this_thread::sleep_for(50ms);
  server.open_gate();
  std::vector<ai::AiEvent> events;
  for (;;) {
    // Each event has its own limit of 10 seconds, counted anew in each round.
    auto got = rx.receive_until(std::chrono::steady_clock::now() + 10s);
    ASSERT_EQ(got.kind, conc::Received<ai::AiEvent>::Kind::Value);
    events.push_back(std::move(*got.value));
    if (std::holds_alternative<ai::event::Finished>(events.back())) break;
  }
  settings.join();
  std::vector<std::string> chosen, notices;
  for (const auto& e : events) {
    if (auto* c = std::get_if<ai::event::ModelChosen>(&e)) chosen.push_back(c->choice.id);
    if (auto* n = std::get_if<ai::event::Notice>(&e)) notices.push_back(n->text);
  }
  // The run first gets the model it started with, and the change follows as a second choice. A
  // lost change would leave the first name alone.
  EXPECT_EQ(chosen, (std::vector<std::string>{"test/model", "other/model"}));
  // One notice when the change is taken in and one when it is carried out, both before Finished.
  EXPECT_EQ(notices,
            (std::vector<std::string>{"Switching to other/model after this reply.", "Switched to other/model."}));
  // Keeps the lock until the end of the test. It is declared after the engine, so it is released
  // before the engine is torn down.
  auto conv = (*engine)->shared().conversation.lock();
  EXPECT_EQ(conv->model_key, std::optional<std::string>("other/model"));
  EXPECT_EQ(conv->resolved->info.id, "other/model");
}

}  // namespace

// ---------------------------------------------------------------- the real tools

// The engine's default hooks run the real executor: the model reads the spec, edits it,
// asks which ending to use, writes an item with the answer, and the review holds both.
TEST(Engine, RealToolsReadEditAskAndStageAReviewThatIsAccepted) {
  Env env;
  Harness h(
      env,
      script_from(
          R"([{"tool_calls":[{"name":"read_file","arguments":{"path":"spec.md"}}]},)"
          R"({"tool_calls":[{"name":"edit_file","arguments":{"path":"spec.md","old":"Old text.",)"
          R"("new":"New text."}}]},)"
          R"({"tool_calls":[{"name":"ask_user","arguments":{"questions":[{"question":"Which ending?",)"
          R"("options":["Short","Long"]}]}}]},)"
          R"({"tool_calls":[{"name":"write_file","arguments":{"path":".plans/features/FEAT-calm-heron-3P9Q/README.md",)"
          R"("content":"---\nid: FEAT-calm-heron-3P9Q\ntitle: B\nstatus: planned\napproved: no\n---\n)"
          R"(# B\n\n- [ ] two\n- [ ] Short ending\n"}}]},)"
          R"({"text":"All staged"}])"),
      ai::EngineHooks{});
  ai::set_current_document(*h.engine, std::string("spec.md"));
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"Please fix"}});
  // Skips the events of the read and the edit, which come before the question.
  auto q = h.next_of<ai::event::Questions>();
  ASSERT_TRUE(q.has_value());
  ASSERT_EQ(q->questions.size(), 1u);
  EXPECT_EQ(q->questions[0].question, "Which ending?");
  EXPECT_EQ(q->questions[0].options, (std::vector<std::string>{"Short", "Long"}));
  ai::answer_question(*h.engine, q->id, {"Short"});
  auto events = h.until_finished();
  ASSERT_GE(events.size(), 2u);
  EXPECT_FALSE(std::get<ai::event::Finished>(events.back()).stopped);
  const ai::event::Review* review = nullptr;
  for (const auto& e : events) {
    // Keeps a pointer into the list of events, which isn't changed after this loop.
    if (auto* r = std::get_if<ai::event::Review>(&e)) review = r;
    EXPECT_FALSE(std::holds_alternative<ai::event::Error>(e));
  }
  ASSERT_NE(review, nullptr);
  ASSERT_EQ(review->files.size(), 2u);
  // The files come in path order, so the folder that starts with a dot is ahead of the spec,
  // although the spec was staged first.
  EXPECT_EQ(review->files[0].path, ".plans/features/FEAT-calm-heron-3P9Q/README.md");
  EXPECT_EQ(review->files[1].path, "spec.md");

  auto conv = h.snapshot();
  // user, then (assistant, tool) four times, then the closing text.
  ASSERT_EQ(conv.messages.size(), 10u);
  // The read saw the file on disk; the tool replies are the executor's own, not errors.
  EXPECT_NE(conv.messages[2]["content"].get<std::string>().find("Old text."), std::string::npos);
  // The tool messages of the read, the edit and the write. The one at 6 holds the user's answer
  // and is compared in full below.
  for (std::size_t i : {2u, 4u, 8u})
    EXPECT_NE(conv.messages[i]["content"].get<std::string>().rfind("Error:", 0), 0u) << conv.messages[i]["content"];
  EXPECT_EQ(conv.messages[6]["content"], R"([{"answer":"Short","question":"Which ending?"}])");
  EXPECT_EQ(conv.messages[9]["content"], "All staged");

  // Nothing is written before the review is accepted.
  EXPECT_EQ(env.repo.read("spec.md"), "# Product\n\nOld text.\n");
  // The decisions are given in another order than the files of the review; they are matched by
  // path.
  auto accepted = ai::accept_review(*h.engine, {ReviewDecision{"spec.md", {0}},
                                                ReviewDecision{".plans/features/FEAT-calm-heron-3P9Q/README.md", {0}}});
  ASSERT_TRUE(accepted.has_value());
  // The accepted edit replaced just the text that the model named; the heading around it is as
  // before.
  EXPECT_EQ(env.repo.read("spec.md"), "# Product\n\nNew text.\n");
  // The item gains an unchecked box. It isn't approved, but just checked boxes are barred for such
  // items, so the write goes through.
  EXPECT_EQ(env.repo.read(".plans/features/FEAT-calm-heron-3P9Q/README.md"),
            "---\nid: FEAT-calm-heron-3P9Q\ntitle: B\nstatus: planned\napproved: no\n---\n# B\n\n- [ ] two\n- [ ] "
            "Short ending\n");
  EXPECT_FALSE(ai::staged_review(*h.engine).has_value());
}

namespace {

// Arguments that aren't JSON (only a real stream can carry them) are answered with the
// fixed error, and the tool never runs.
TEST(Engine, InvalidArgumentsFromTheStreamAreAnsweredWithoutRunningTheTool) {
  Env env;
  testing_support::LoopbackServer server;
  ScopedEnv url("SCRIVANA_OPENROUTER_URL", server.base_url());
  ScopedEnv key("OPENROUTER_API_KEY", "sk-test");
  server.reply("/models", testing_support::CannedReply{200, MODELS});
  testing_support::StreamedReply chat;
  // The arguments stop after {"path": while the stream around them is complete and ends with its
  // marker, so the fault is in the call and not in the transfer.
  chat.pieces = {
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"c1\",\"function\":{\"name\":\"read_file\","
      "\"arguments\":\"{\\\"path\\\":\"}}]}}]}\n",
      "data: [DONE]\n"};
  server.stream("/chat/completions", chat);

  // Counted on a worker's thread and read here, so it is atomic. It is declared before the engine,
  // because the hook refers to it for as long as the engine lives.
  std::atomic<int> executed{0};
  ai::EngineHooks hooks = test_hooks();
  hooks.execute = [&executed](ToolContext&, std::string_view, const nlohmann::json&) {
    ++executed;
    return ToolOutcome{ToolOutcome::Reply{"ran", {}}};
  };
  auto [tx, rx] = conc::channel<ai::AiEvent>();
  auto real = provider::Provider::from_env();
  ASSERT_TRUE(real.has_value());
  auto engine = ai::start_engine(os::path_to_display_string(env.repo.path()), *real, ai::channel_sink(std::move(tx)),
                                 std::move(hooks));
  ASSERT_TRUE(engine.has_value());
  ai::start_run(**engine, ai::RunMode{ai::run_mode::Chat{"x"}});
  // The same reply comes on every request: stop after the first call.
  bool stopped = false;
  for (;;) {
    auto got = rx.receive_until(std::chrono::steady_clock::now() + 10s);
    ASSERT_EQ(got.kind, conc::Received<ai::AiEvent>::Kind::Value);
    // The activity is announced even though the tool won't run. The flag makes sure that the stop
    // is given once, however many events follow.
    if (std::holds_alternative<ai::event::ToolActivity>(*got.value) && !stopped) {
      ai::stop_run(**engine);
      stopped = true;
    }
    // Broken arguments are answered to the model as a tool result; they must not end the run with
    // an error.
    ASSERT_FALSE(std::holds_alternative<ai::event::Error>(*got.value));
    if (std::holds_alternative<ai::event::Finished>(*got.value)) break;
  }
  EXPECT_TRUE(stopped);
  EXPECT_EQ(executed.load(), 0);
  auto conv = (*engine)->shared().conversation.lock();
  // At least three messages: a second request may have gone out before the stop took effect, so
  // the exact number isn't fixed.
  ASSERT_GE(conv->messages.size(), 3u);
  // The call is kept just as the model wrote it, unfinished text included.
  EXPECT_EQ(conv->messages[1]["tool_calls"][0]["function"]["arguments"], "{\"path\":");
  EXPECT_EQ(conv->messages[2]["content"], "Error: the arguments aren't valid JSON.");
  // The answer carries the id from the stream, so it belongs to the right call although the call
  // couldn't be read.
  EXPECT_EQ(conv->messages[2]["tool_call_id"], "c1");
}

}  // namespace

namespace {

// ---------------------------------------------------------------- paths of the loop and the run

// A stop while the second of three items is being checked ends the run there: the third
// item is never announced nor sent.
TEST(Engine, StopDuringCheckFolderSkipsTheRemainingItems) {
  Env env;
  // This item and the next have no boxes at all and are still checked: being open and approved is
  // enough.
  env.repo.write(".plans/features/FEAT-quick-lynx-8R4T/README.md",
                 "---\nid: FEAT-quick-lynx-8R4T\ntitle: C\nstatus: planned\napproved: yes\n---\n# C\n");
  env.repo.write(".plans/features/FEAT-wise-crane-5T6U/README.md",
                 "---\nid: FEAT-wise-crane-5T6U\ntitle: E\nstatus: planned\napproved: yes\n---\n# E\n");
  Harness h(env, script_from(R"([{"text":"a"},{"text":"b c d e f g h i j k l m n o p"},{"text":"never"}])", 30));
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::CheckFolder{".plans/features"}});
  std::vector<std::string> notices;
  for (;;) {
    auto n = h.next_of<ai::event::Notice>();
    ASSERT_TRUE(n.has_value());
    notices.push_back(n->text);
    // Stops at the second notice. Everything before it, including the first item's text, has been
    // taken from the channel by now.
    if (notices.size() == 2) break;
  }
  EXPECT_EQ(notices, (std::vector<std::string>{"Checking FEAT-brave-otter-7K2M (1 of 3)",
                                               "Checking FEAT-quick-lynx-8R4T (2 of 3)"}));
  // So this text can only be from the second item, and the stop comes while that item's reply is
  // streaming.
  ASSERT_TRUE(h.next_of<ai::event::AssistantText>().has_value());
  ai::stop_run(*h.engine);
  auto events = h.until_finished();
  EXPECT_TRUE(std::get<ai::event::Finished>(events.back()).stopped);
  for (const auto& e : events) {
    // A third item would have to be announced first, so a missing notice shows that the loop
    // ended.
    EXPECT_FALSE(std::holds_alternative<ai::event::Notice>(e)) << std::get<ai::event::Notice>(e).text;
    EXPECT_FALSE(std::holds_alternative<ai::event::Error>(e));
  }
  // One for each item that was begun; the scripted "never" stays unused.
  EXPECT_EQ(h.provider->mock_requests().size(), 2u);
  // The second item's cut reply is recorded; nothing of the third item is in the conversation.
  auto conv = h.snapshot();
  // A request and a reply for the first item and the same for the second, all in one conversation.
  ASSERT_EQ(conv.messages.size(), 4u);
  EXPECT_NE(conv.messages[2]["content"].get<std::string>().find("FEAT-quick-lynx-8R4T"), std::string::npos);
  EXPECT_EQ(conv.messages[3]["content"].get<std::string>().rfind("b ", 0), 0u);
  for (const auto& m : conv.messages) EXPECT_EQ(m.dump().find("FEAT-wise-crane-5T6U"), std::string::npos) << m.dump();
}

// Two attachment reads in one batch: both tool messages first, then one user message with
// the fixed text part and both parts in order; the request that follows leaves out the
// parts' names and, for a model without image input, sends a note instead of the image.
TEST(Engine, OneAttachmentMessagePerBatchAfterItsToolMessages) {
  Env env;
  Harness h(env, script_from(R"([{"tool_calls":[{"name":"read_attachment","arguments":{"file":"a.png"}},)"
                             R"({"name":"read_attachment","arguments":{"file":"b.png"}}]},)"
                             R"({"tool_calls":[{"name":"list_dir","arguments":{}}]},{"text":"seen"}])"));
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"look"}});
  auto events = h.until_finished();
  EXPECT_FALSE(std::get<ai::event::Finished>(events.back()).stopped);
  auto conv = h.snapshot();
  // The user's message, the first batch with its two results and their attachments, the second
  // batch with its result, and the closing text: 1 + 4 + 2 + 1.
  ASSERT_EQ(conv.messages.size(), 8u);
  EXPECT_EQ(jsonio::write_compact(conv.messages[2]),
            R"({"content":"Read a.png","role":"tool","tool_call_id":"call_0_read_attachment"})");
  EXPECT_EQ(jsonio::write_compact(conv.messages[3]),
            R"({"content":"Read b.png","role":"tool","tool_call_id":"call_1_read_attachment"})");
  // The stored message keeps the _name of each part and the image data, so another model that
  // takes images could still be sent them later.
  EXPECT_EQ(jsonio::write_compact(conv.messages[4]),
            R"({"content":[{"text":"Content of the attachments read above:","type":"text"},)"
            R"({"_name":"a.png","image_url":{"url":"data:image/png;base64,AA=="},"type":"image_url"},)"
            R"({"_name":"b.png","image_url":{"url":"data:image/png;base64,AA=="},"type":"image_url"}],"role":"user"})");
  // A batch without parts adds no attachment message.
  EXPECT_EQ(ai::message_role(conv.messages[5]), "assistant");
  EXPECT_EQ(ai::message_role(conv.messages[6]), "tool");
  EXPECT_EQ(ai::message_role(conv.messages[7]), "assistant");

  // The second request is the first one that carries the attachments; the log holds the bodies as
  // they were sent.
  auto requests = h.provider->mock_requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[1].find(R"({"content":[{"text":"Content of the attachments read above:","type":"text"},)"
                             R"({"text":"[image a.png not sent: test/model doesn't accept images]","type":"text"},)"
                             R"({"text":"[image b.png not sent: test/model doesn't accept images]","type":"text"}],)"
                             R"("role":"user"})"),
            std::string::npos)
      << requests[1];
  // The inner key must not reach the service anywhere in the body.
  EXPECT_EQ(requests[1].find("_name"), std::string::npos);
}

// The limit of 40 counts every batch of one loop: what runs, what is refused and whether
// another request goes out.
TEST(Engine, FortyToolCallsAcrossBatches) {
  struct Case {
    std::vector<int> batches;
    // What is expected: calls that ran, calls answered with the refusal, and requests sent.
    std::size_t run, refused, requests;
  } cases[] = {
      {{38, 3}, 40, 1, 2},   // the 39th and 40th run, the 41st is refused, the loop ends
      {{20, 20}, 40, 0, 2},  // the 40th is the batch's last: no further request
      {{39}, 39, 0, 2},      // below the limit the loop asks again
  };
  for (const auto& c : cases) {
    Env env;
    std::string responses = "[";
    // Each batch becomes one scripted reply with that many calls, with commas before all but the
    // first.
    for (std::size_t b = 0; b < c.batches.size(); ++b) {
      responses += b ? ",{\"tool_calls\":[" : "{\"tool_calls\":[";
      for (int i = 0; i < c.batches[b]; ++i)
        responses += std::string(i ? "," : "") + R"({"name":"list_dir","arguments":{}})";
      responses += "]}";
    }
    // A last reply with text alone. Of the three cases just the one below the limit gets to ask
    // for it.
    responses += R"(,{"text":"after"}])";
    Harness h(env, script_from(responses));
    ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"x"}});
    auto events = h.until_finished();
    std::size_t activities = 0;
    std::vector<std::string> notices;
    for (const auto& e : events) {
      if (e.index() == TOOL) ++activities;
      if (auto* n = std::get_if<ai::event::Notice>(&e)) notices.push_back(n->text);
    }
    std::string label = std::to_string(c.batches.size()) + " batches, first " + std::to_string(c.batches[0]);
    // A refused call gives no activity, so this number has to match the calls that ran.
    EXPECT_EQ(activities, c.run) << label;
    std::size_t ran = 0, refused = 0;
    // Counted from the recorded messages as well, because the events alone don't show what the
    // model would be told about each call.
    for (const auto& m : h.snapshot().messages) {
      if (ai::message_role(m) != "tool") continue;
      if (m["content"] == "ran list_dir") ++ran;
      if (m["content"] == "Not run: this run reached its limit of 40 tool calls.") ++refused;
    }
    EXPECT_EQ(ran, c.run) << label;
    EXPECT_EQ(refused, c.refused) << label;
    EXPECT_EQ(h.provider->mock_requests().size(), c.requests) << label;
    // The notice comes as soon as 40 is reached, also in the second case, where no call had to be
    // refused.
    if (c.run == 40) {
      EXPECT_EQ(notices, (std::vector<std::string>{"Stopped after 40 tool calls, the limit for one run."})) << label;
    } else {
      EXPECT_TRUE(notices.empty()) << label;
    }
  }
}

// A settings change while no run is active switches a resolved conversation at once.
TEST(Engine, SettingsWhileIdleSwitchAtOnce) {
  Env env;
  // The three windows are chosen for the notices: one of 1000 tokens, one given as 0, and one of
  // 10 that even a short conversation exceeds.
  const std::string models = R"({"data":[{"id":"test/model","name":"T","created":1,"context_length":1000},)"
                             R"({"id":"other/model","name":"O","created":2,"context_length":0},)"
                             R"({"id":"tiny/model","name":"S","created":3,"context_length":10}]})";
  auto script = mock::MockScript::from_json_text(R"({"models":)" + models + R"(,"responses":[{"text":"one"}]})");
  ASSERT_TRUE(script.has_value());
  Harness h(env, *script);
  ai::set_current_document(*h.engine, std::string("spec.md"));
  ai::start_run(*h.engine, ai::RunMode{ai::run_mode::Chat{"first"}});
  // Drains the events of the run, so the ones waited for below come from the settings change, and
  // no run is active any more.
  h.until_finished();

  env.set_model("other/model");
  ai::apply_settings_task(h.engine->shared());
  // The new model is announced before the notice. next_of drops what it skips into another list,
  // so the two have to be asked for in this order.
  auto chosen = h.next_of<ai::event::ModelChosen>(2s);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->choice.id, "other/model");
  auto notice = h.next_of<ai::event::Notice>(2s);
  ASSERT_TRUE(notice.has_value());
  // The short text, although the list gives this model a window of 0: a length of 0 isn't taken as
  // a limit.
  EXPECT_EQ(notice->text, "Switched to other/model.");
  {
    // A lock of its own in braces, so it is released before the next change needs the
    // conversation.
    auto conv = h.engine->shared().conversation.lock();
    EXPECT_EQ(conv->resolved->info.id, "other/model");
    EXPECT_EQ(conv->model_key, std::optional<std::string>("other/model"));
    EXPECT_FALSE(conv->running);
  }

  // A model whose window is smaller than the conversation gets the longer notice; the
  // estimate is a quarter of the messages' compact bytes and the system prompt's.
  auto conv = h.snapshot();
  // A conversation without a system prompt counts 0 bytes for it.
  std::size_t bytes = conv.system_prompt ? conv.system_prompt->size() : 0;
  for (const auto& m : conv.messages) bytes += jsonio::write_compact(m).size();
  // Makes sure that the estimate is really above the window of 10, as the longer notice is tied to
  // that.
  ASSERT_GT(bytes / 4, 10u);
  env.set_model("tiny/model");
  ai::apply_settings_task(h.engine->shared());
  ASSERT_TRUE(h.next_of<ai::event::ModelChosen>(2s).has_value());
  // The variable from the first switch is used again, so it holds the newest notice.
  notice = h.next_of<ai::event::Notice>(2s);
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(notice->text, "Switched to tiny/model. This conversation (~" + std::to_string(bytes / 4) +
                              " tokens) is longer than its context window (10); start a New Chat if requests fail.");

  // A model the list doesn't have leaves the conversation where it is.
  env.set_model("gone/model");
  // The name isn't in the list, so the switch fails after the setting was already saved; just the
  // conversation stays as it was.
  ai::apply_settings_task(h.engine->shared());
  auto failed = h.next_of<ai::event::Error>(2s);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->error.message.rfind("Couldn't switch to gone/model: ", 0), 0u) << failed->error.message;
  EXPECT_NE(failed->error.message.find(" The conversation stays on tiny/model."), std::string::npos)
      << failed->error.message;
  // Still the model of the last switch that worked, not the one that the first run began with.
  EXPECT_EQ(h.engine->shared().conversation.lock()->resolved->info.id, "tiny/model");
}

}  // namespace
