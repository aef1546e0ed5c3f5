// Cases 8 and 10: whole runs of a real assistant engine against the mock provider, and
// the wait for a run's end that both use.
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/src/ai/events.h"
#include "core/src/ai/mod.h"
#include "core/src/ai/provider.h"
#include "core/src/base/sync.h"
#include "core/src/repo/load.h"
#include "core/src/selftest/ai_cases.h"
#include "core/src/selftest/selftest.h"
#include "core/src/settings/config.h"

namespace selftest {

namespace {

// Both constants must equal the text in the feature template character for character, because the
// edit of case 8 is built by searching for them.
constexpr std::string_view SUMMARY_COMMENT = "<!-- One or two sentences: what this feature does and who it is for. -->";
constexpr std::string_view LOG_COMMENT = "<!-- Agents append one dated entry per work session, newest last. -->";

// The text with the first occurrence of `from` replaced; unchanged when there is none.
std::string replace_first(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Without calls the reply is plain text, which is how the scripts here end a run.
mock::MockResponse reply(std::string text, double cost, std::vector<mock::MockToolCall> calls = {}) {
  mock::MockResponse response;
  response.text = std::move(text);
  response.cost = cost;
  response.tool_calls = std::move(calls);
  return response;
}

// An engine on the context's repository with the script, and the receiving end of its events.
struct MockEngine {
  // The engine is started with this same provider, and the cases read the recorded requests back
  // through it after a run.
  provider::Provider provider;
  conc::Receiver<ai::AiEvent> events;
  std::shared_ptr<ai::AiEngine> engine;
};

// The provider is passed to the engine first and moved into the result last, since both need it.
// The script must be complete before this call because it is moved away here.
Step<MockEngine> start_mock_engine(const SelfTestContext& context, mock::MockScript script) {
  provider::Provider provider = provider::Provider::mock(std::move(script));
  auto [sender, receiver] = conc::channel<ai::AiEvent>();
  auto engine = error_text(
      ai::start_engine(os::path_to_display_string(context.repo), provider, ai::channel_sink(std::move(sender))));
  if (!engine) return std::unexpected(engine.error());
  return MockEngine{std::move(provider), std::move(receiver), std::move(*engine)};
}

}  // namespace

// Takes waiting events without a pause and sleeps only when there is none to take. Events after
// the finishing one stay in the channel, so the next call begins with them. On a timeout the
// events received so far are dropped.
Step<std::vector<ai::AiEvent>> wait_for_run_end(conc::Receiver<ai::AiEvent>& events) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<ai::AiEvent> received;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    auto next = events.try_receive();
    if (next.kind == conc::Received<ai::AiEvent>::Kind::Value) {
      // This must be read before the next line moves the event out of the received value.
      const bool finished = std::holds_alternative<ai::event::Finished>(*next.value);
      received.push_back(std::move(*next.value));
      if (finished) return received;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::unexpected(std::string("the mock run didn't finish within 20 s"));
}

// Plays one scripted run in which the assistant proposes a good edit and a forbidden one, then
// accepts half of the good one. The file is read three times: before the run, after it and after
// the acceptance, to show at which point it changes. It needs the feature from case 2.
CaseOutcome case_mock_ai_run(SelfTestContext& context) {
  const std::optional<Item> feature = context.feature;
  SELFTEST_STEP(ensure(feature.has_value(), "no feature"));
  const std::string& path = feature->path;
  const std::filesystem::path& root = context.root->path;

  auto start_text = error_text(load::read_repo_file(root, path));
  if (!start_text) return std::unexpected(start_text.error());
  const std::string& before = *start_text;
  // The summary takes the place of its comment, while the log line is added below a comment that
  // stays. The two places lie apart in the file, and the case counts on them becoming two separate
  // hunks.
  std::string edited = replace_first(before, SUMMARY_COMMENT, "Self-test summary written by the mock AI.");
  edited = replace_first(std::move(edited), LOG_COMMENT, fmt::format("{}\n\nSelf-test log line.", LOG_COMMENT));
  // This catches a template in which neither comment is found. If just one is missing, the text
  // still differs and the hunk count further down fails instead.
  SELFTEST_STEP(ensure(edited != before, "the template changed; the self-test can't build its edit"));

  mock::MockScript script;
  script.models = mock_model_list();
  // The first reply asks for three tools in order: read the item, write the edited text, and
  // switch the approval to yes. The last of these is there to be refused.
  script.responses.push_back(
      reply("Let me look at the item. ", 0.001,
            {
                {"read_file", {{"path", path}}},
                {"write_file", {{"path", path}, {"content", edited}}},
                {"edit_file", {{"path", path}, {"old", "approved: no"}, {"new", "approved: yes"}}},
            }));
  // The second reply calls no tool, so the run can end after it. One reply per request is why
  // exactly two requests are expected later.
  script.responses.push_back(reply("I proposed a summary and a log line.", 0.0005));
  auto mock = start_mock_engine(context, std::move(script));
  if (!mock) return std::unexpected(mock.error());
  ai::AiEngine& engine = *mock->engine;

  // Web access is switched on before the run starts, because the last check looks for the plugin
  // in the first request.
  ai::set_web_access(engine, true);
  ai::set_current_document(engine, path);
  ai::start_run(engine, ai::run_mode::Chat{"Please improve this item."});
  auto events = wait_for_run_end(mock->events);
  if (!events) return std::unexpected(events.error());
  // An error event is looked for first, so that a failed run reports its own message and not a
  // missing review.
  for (const ai::AiEvent& event : *events) {
    if (const auto* failure = std::get_if<ai::event::Error>(&event)) {
      return std::unexpected(fmt::format("the run failed: {}", failure->error.message));
    }
  }

  const std::optional<std::vector<FileDiff>> review = ai::staged_review(engine);
  SELFTEST_STEP(ensure(review.has_value(), no_review_text()));
  SELFTEST_STEP(ensure(review->size() == 1, fmt::format("{} files in the review, expected 1", review->size())));
  const FileDiff& diff = review->front();
  SELFTEST_STEP(ensure(diff.path == path, fmt::format("the review is for {}", diff.path)));
  // One hunk is for the summary and one for the log line. The approval edit must not add a third.
  SELFTEST_STEP(ensure(diff.hunks.size() == 2, fmt::format("{} hunks, expected 2", diff.hunks.size())));
  SELFTEST_STEP(ensure(hunk_adds_summary(diff.hunks.front().lines), "hunk 1 doesn't add the summary"));

  // The count is checked before the requests are used by index, here and in the last check.
  const std::vector<std::string> requests = mock->provider.mock_requests();
  SELFTEST_STEP(ensure(requests.size() == 2, fmt::format("{} requests, expected 2", requests.size())));
  // The second request is sent after the tools have run, so it is where the refusal of the
  // approval edit has to show up.
  SELFTEST_STEP(ensure(contains(requests[1], "Rejected") && contains(requests[1], "approved"),
                       "the approval change wasn't rejected"));

  // Until the review is accepted, the proposed edit is held apart from the file on disk, which
  // must still equal the text read at the start.
  auto unchanged = error_text(load::read_repo_file(root, path));
  if (!unchanged) return std::unexpected(unchanged.error());
  SELFTEST_STEP(ensure(*unchanged == before, "the file changed before the review"));

  // Hunks are named by their index from 0, so {0} accepts the summary, called hunk 1 in the
  // messages above. The log line is rejected by leaving index 1 out.
  auto accepted = ai::accept_review(engine, {ReviewDecision{path, {0}}});
  if (!accepted) return std::unexpected(accepted.error().error.fmt());
  SELFTEST_STEP(ensure(accepted->written == std::vector<std::string>{path}, "the file wasn't written"));

  auto after = error_text(load::read_repo_file(root, path));
  if (!after) return std::unexpected(after.error());
  SELFTEST_STEP(ensure(contains(*after, "Self-test summary"), "the accepted hunk isn't in the file"));
  SELFTEST_STEP(ensure(!contains(*after, "Self-test log line"), "the rejected hunk was written"));
  // The approval is checked in the file as well, since the refusal seen in the request doesn't
  // prove what was written.
  SELFTEST_STEP(ensure(contains(*after, "approved: no"), "approved changed"));

  // This compares the JSON as text, so it depends on the key order and on there being no spaces.
  return ensure(contains(requests[0], R"("plugins":[{"id":"web"}])"),
                "web access on, but the request has no web plugin");
}

// Runs the same engine twice, with web access on and then off, and compares the two recorded
// requests. Both runs must end before the requests are read.
CaseOutcome case_web_toggle(SelfTestContext& context) {
  mock::MockScript script;
  script.models = mock_model_list();
  script.responses.push_back(reply("ok", 0));
  script.responses.push_back(reply("ok", 0));
  auto mock = start_mock_engine(context, std::move(script));
  if (!mock) return std::unexpected(mock.error());
  ai::AiEngine& engine = *mock->engine;

  ai::set_web_access(engine, true);
  ai::start_run(engine, ai::run_mode::Chat{"hello"});
  // Just the end of the run matters here; its events are dropped. The setting is changed after
  // this wait, so the change can't touch the first run.
  SELFTEST_STEP(wait_for_run_end(mock->events));

  ai::set_web_access(engine, false);
  // Reads the setting back through the configuration, which shows that the switch was stored and
  // not just kept in the engine.
  SELFTEST_STEP(ensure(!settings::load_config().web_access, "the web setting wasn't saved"));
  ai::start_run(engine, ai::run_mode::Chat{"hello again"});
  SELFTEST_STEP(wait_for_run_end(mock->events));

  const std::vector<std::string> requests = mock->provider.mock_requests();
  SELFTEST_STEP(ensure(requests.size() == 2, fmt::format("{} requests", requests.size())));
  SELFTEST_STEP(ensure(contains(requests[0], R"("id":"web")"), "the first request (web on) has no web plugin"));
  // This is stricter than looking for the web plugin: with web access off, the "plugins" key must
  // be gone altogether.
  SELFTEST_STEP(ensure(!contains(requests[1], R"("plugins")"), "the request with web off still has plugins"));

  ai::set_web_access(engine, true);
  return {};
}

}  // namespace selftest
