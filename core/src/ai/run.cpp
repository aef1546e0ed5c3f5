// The run task, the chat loop and the request body of the engine.
#include <utility>

#include "core/src/ai/mod.h"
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

// Builds the path one segment at a time. Empty segments are skipped, so "/a//b" gives root/a/b: a
// leading slash can't replace the root, and a doubled or trailing one leaves no empty component.
fs::path below(const fs::path& root, std::string_view rel) {
  fs::path out = root;
  while (!rel.empty()) {
    std::size_t slash = rel.find('/');
    std::string_view part = rel.substr(0, slash);
    if (!part.empty()) out /= os::path_from_utf8(part);
    // The last segment ends the loop here. Without this, npos + 1 would wrap to 0, nothing would
    // be removed from `rel`, and the loop would never finish.
    if (slash == std::string_view::npos) break;
    rel.remove_prefix(slash + 1);
  }
  return out;
}

// A hook set on the engine replaces the built-in tool entirely. The two helpers below follow the
// same rule, so execution, activity text and definitions can each be replaced on their own.
ToolOutcome run_tool(EngineShared& shared, ToolContext& context, std::string_view name, const nlohmann::json& args) {
  if (shared.hooks.execute) return shared.hooks.execute(context, name, args);
  return tools::execute(context, name, args);
}

std::string activity(EngineShared& shared, std::string_view name, const nlohmann::json& args) {
  if (shared.hooks.activity_line) return shared.hooks.activity_line(name, args);
  return tools::activity_line(name, args);
}

nlohmann::json tool_definitions(EngineShared& shared) {
  if (shared.hooks.definitions) return shared.hooks.definitions();
  return tools::definitions();
}

nlohmann::json tool_message(const std::string& id, std::string content) {
  return nlohmann::json{{"content", std::move(content)}, {"role", "tool"}, {"tool_call_id", id}};
}

std::string item_name(const Item& item) {
  return item.id ? *item.id : item.title;
}

// The content part as it is sent to a model without the matching input.
nlohmann::json rewrite_part(const nlohmann::json& part, const models::ModelInfo& model) {
  // The name is only for the placeholder text. `_name` wins over the file part's own filename, and
  // "attachment" stands in when neither is a string.
  std::string name = "attachment";
  if (part.is_object() && part.contains("_name") && part["_name"].is_string()) {
    name = part["_name"].get<std::string>();
  } else if (part.is_object() && part.contains(nlohmann::json::json_pointer("/file/filename")) &&
             part.at(nlohmann::json::json_pointer("/file/filename")).is_string()) {
    name = part.at(nlohmann::json::json_pointer("/file/filename")).get<std::string>();
  }
  std::string type =
      part.is_object() && part.contains("type") && part["type"].is_string() ? part["type"].get<std::string>() : "";
  if (type == "file" && !model.file_input)
    return {{"text", "[file " + name + " not sent: " + model.id + " doesn't accept files]"}, {"type", "text"}};
  if (type == "image_url" && !model.image_input)
    return {{"text", "[image " + name + " not sent: " + model.id + " doesn't accept images]"}, {"type", "text"}};
  // `_name` is the engine's own bookkeeping and is not part of the message format, so it is
  // removed from the copy that goes out while the stored part keeps it.
  nlohmann::json copy = part;
  if (copy.is_object()) copy.erase("_name");
  return copy;
}

}  // namespace

// Returns an empty string for a message that isn't an object or has no string role, so callers can
// compare the result without checking the shape first.
std::string message_role(const nlohmann::json& message) {
  if (message.is_object() && message.contains("role") && message["role"].is_string())
    return message["role"].get<std::string>();
  return {};
}

// Matches the provider's wording in lower case and stops at the first hit, so a message holding
// two of the phrases still gets the hint once. Errors without a match pass through unchanged.
AiError with_context_hint(AiError error) {
  std::string lower = unicode::ascii_lower(error.message);
  for (std::string_view word : {"context length", "context window", "maximum context", "too many tokens"}) {
    if (lower.find(word) != std::string::npos) {
      error.message +=
          " This conversation is longer than the model's context window; start a New Chat if requests keep failing.";
      break;
    }
  }
  return error;
}

// Assembles the whole request from the conversation: system prompt first, then the messages in
// stored order. The conversation stays locked throughout, so the messages and the model id belong
// to the same moment.
nlohmann::json build_request_body(EngineShared& shared) {
  nlohmann::json body = nlohmann::json::object();
  auto conv = shared.conversation.lock();
  nlohmann::json messages = nlohmann::json::array();
  messages.push_back({{"content", conv->system_prompt.value_or("")}, {"role", "system"}});
  for (const nlohmann::json& message : conv->messages) {
    if (conv->resolved && message.is_object() && message.contains("content") && message["content"].is_array()) {
      // Parts are rewritten in a copy at each request and the stored message stays whole. After a
      // switch to a model that accepts files, the next request therefore carries the real file
      // again instead of the placeholder.
      nlohmann::json copy = message;
      nlohmann::json parts = nlohmann::json::array();
      for (const auto& part : message["content"]) parts.push_back(rewrite_part(part, conv->resolved->info));
      copy["content"] = std::move(parts);
      messages.push_back(std::move(copy));
    } else {
      messages.push_back(message);
    }
  }
  body["messages"] = std::move(messages);
  body["model"] = conv->resolved ? conv->resolved->info.id : std::string();
  body["stream"] = true;
  body["tools"] = tool_definitions(shared);
  body["usage"] = {{"include", true}};
  bool web = false;
  {
    // web_mutex is taken while the conversation lock is held. Code that needs both must take them
    // in this order, or two threads can block each other.
    std::lock_guard lock(shared.web_mutex);
    web = shared.web_access;
  }
  if (web) body["plugins"] = nlohmann::json::array({{{"id", "web"}}});
  return body;
}

// Appends the prompt as a user message, preceded by the document's text only when the conversation
// hasn't just been given that document. Chatting twice about a.md sends its block once; moving to
// b.md and back to a.md sends a.md again, because only the last one sent is remembered.
void document_message(EngineShared& shared, const std::optional<std::string>& document, std::string_view prompt) {
  auto conv = shared.conversation.lock();
  std::string text;
  if (document && conv->sent_document != document) {
    text = document_block(shared.root, *document);
    conv->sent_document = document;
  }
  text += prompt;
  conv->messages.push_back({{"content", std::move(text)}, {"role", "user"}});
}

// Alternates between a model request and the tool calls it asks for, until a reply has no calls,
// the run is stopped, the call limit is reached or a request fails. Only the failure returns an
// error. The conversation lock is released between steps, so `generation` is compared after each
// new lock; a mismatch means the messages belong to another conversation and must not be touched.
std::expected<void, AiError> chat_loop(EngineShared& shared, std::string_view api_key,
                                       const std::optional<std::string>& document, std::uint64_t generation) {
  // Counts over all rounds of this one call, not per reply. A folder check calls this function
  // once per item, so each item starts again at zero.
  std::size_t tool_count = 0;
  std::vector<nlohmann::json> parts;
  // The subscription is taken once, before the first request, so a store to the stop flag at any
  // later point shows up as a change in every request of this loop.
  provider::ChatControls controls{shared.stop.subscribe(), shared.shutdown, shared.hooks.sleep};
  auto on_text = [&shared](std::string_view piece) { emit_event(shared, event::AssistantText{std::string(piece)}); };

  for (;;) {
    if (stop_requested(shared) || shared.shutdown.triggered()) return {};
    nlohmann::json body = build_request_body(shared);
    // The conversation isn't locked during the request, so other threads can read or replace it
    // while the reply streams in. That is why the generation is checked before the reply is
    // stored.
    auto reply = provider::chat(shared.provider, api_key, body, on_text, controls);
    if (!reply) {
      // A request that Stop cut short (a rate-limit back-off, say) ends the run as stopped.
      if (stop_requested(shared) || shared.shutdown.triggered()) return {};
      return std::unexpected(with_context_hint(std::move(reply.error())));
    }

    double total = 0;
    {
      auto conv = shared.conversation.lock();
      if (conv->generation != generation) return {};  // New Chat replaced the conversation
      conv->total_cost += reply->cost;
      total = conv->total_cost;
      nlohmann::json message = {{"role", "assistant"}};
      // A reply made only of tool calls has no text and is stored with a null content, the form
      // chat APIs use for such a message.
      message["content"] = reply->text.empty() ? nlohmann::json(nullptr) : nlohmann::json(reply->text);
      if (!reply->tool_calls.empty()) {
        nlohmann::json calls = nlohmann::json::array();
        for (const auto& call : reply->tool_calls) {
          calls.push_back({{"function", {{"arguments", call.arguments}, {"name", call.name}}},
                           {"id", call.id},
                           {"type", "function"}});
        }
        message["tool_calls"] = std::move(calls);
      }
      conv->messages.push_back(std::move(message));
      conv->transcript.push_back({"break", ""});
    }
    emit_event(shared, event::Cost{total});

    // A reply without tool calls is the model's final answer and ends the run normally.
    if (reply->tool_calls.empty()) return {};
    if (stop_requested(shared)) {
      auto conv = shared.conversation.lock();
      if (conv->generation != generation) return {};
      // Chat APIs expect each tool call to be answered by a tool message with the same id. Filling
      // in replies for the calls that won't run keeps the conversation usable for the next
      // request.
      for (const auto& call : reply->tool_calls)
        conv->messages.push_back(tool_message(call.id, "Stopped by the user."));
      return {};
    }

    for (const auto& call : reply->tool_calls) {
      std::string content;
      // Read again for each call, so a Stop during the second of three calls lets that one finish
      // and answers the third with "Stopped by the user."
      bool stopped = stop_requested(shared) || shared.shutdown.triggered();
      if (tool_count < MAX_TOOL_CALLS && !stopped) {
        // Calls with unreadable arguments use up the limit too, so a model that keeps sending
        // broken JSON can't loop forever.
        ++tool_count;
        nlohmann::json args;
        bool valid = true;
        if (auto parsed = jsonio::parse(call.arguments)) {
          args = std::move(*parsed);
        } else {
          args = nullptr;
        }
        // A failed parse and a literal null both leave `args` null, so the text decides: " null "
        // is trimmed to "null" and goes on to the tool, while a cut-off object is invalid.
        if (args.is_null() && unicode::trim(call.arguments) != "null") valid = false;
        emit_event(shared, event::ToolActivity{activity(shared, call.name, args)});
        if (!valid) {
          // The error goes back to the model as the tool's reply instead of ending the run, so it
          // can send the call again in the next round.
          content = "Error: the arguments aren't valid JSON.";
        } else {
          std::optional<ToolOutcome> outcome;
          {
            bool image = false, file = false;
            {
              // This lock is released at the end of the inner block, before the conversation is
              // locked again for the tool itself.
              auto conv = shared.conversation.lock();
              if (conv->resolved) {
                image = conv->resolved->info.image_input;
                file = conv->resolved->info.file_input;
              }
            }
            auto conv = shared.conversation.lock();
            if (conv->generation != generation) return {};
            ToolContext context{document, shared.repo(), shared.root, conv->staging, image, file};
            // The tool runs with the conversation locked, so nothing else that takes this lock can
            // change the staged files meanwhile. A tool must not wait for another thread that
            // needs the conversation.
            outcome.emplace(run_tool(shared, context, call.name, args));
          }
          if (auto* r = std::get_if<ToolOutcome::Reply>(&*outcome)) {
            content = std::move(r->text);
            // Attachments are collected across all calls of this reply and sent in one message
            // after the last tool reply.
            for (auto& p : r->parts) parts.push_back(std::move(p));
          } else {
            auto& questions = std::get<ToolOutcome::Questions>(*outcome).questions;
            std::uint64_t id = shared.next_question_id.fetch_add(1);
            auto [sender, receiver] = one_shot<Answers>();
            {
              auto conv = shared.conversation.lock();
              if (conv->generation != generation) return {};
              // The sender is registered before the event goes out, so an answer that comes back
              // immediately already finds its question under this id.
              conv->pending_questions.emplace(id, std::move(sender));
            }
            emit_event(shared, event::Questions{questions, id});
            std::pair<OneShotEnd, std::optional<Answers>> got;
            {
              // The wait is ended from outside by the stop flag or the shutdown signal. Both
              // callbacks refer to the local `receiver`, so they are unregistered before it goes
              // out of scope. No conversation lock is held while waiting.
              StopWatch watch(shared.stop, [&receiver] { receiver.interrupt(); });
              std::uint64_t wake = shared.shutdown.on_trigger([&receiver] { receiver.interrupt(); });
              // A Stop stored just before the watch was registered triggers no callback, so the
              // flag is read once more. An interrupt is remembered, so it also ends a wait that
              // hasn't begun.
              if (stop_requested(shared)) receiver.interrupt();
              got = receiver.wait();
              shared.shutdown.forget(wake);
            }
            if (got.first == OneShotEnd::Value) {
              const Answers& answers = *got.second;
              nlohmann::json array = nlohmann::json::array();
              std::string lines;
              for (std::size_t i = 0; i < questions.size(); ++i) {
                // Missing answers are treated differently in the two outputs. With questions A and
                // B and the single answer "x", the model gets both entries, B with an empty
                // answer, while the transcript shows only the line for A. Answers beyond the last
                // question are ignored.
                std::string answer = i < answers.size() ? answers[i] : std::string();
                array.push_back({{"answer", answer}, {"question", questions[i].question}});
                if (i < answers.size()) {
                  if (!lines.empty()) lines += "\n";
                  lines += questions[i].question + " \xE2\x86\x92 " + answer;
                }
              }
              content = jsonio::write_compact(array);
              auto conv = shared.conversation.lock();
              if (conv->generation != generation) return {};
              conv->transcript.push_back({"user", std::move(lines)});
            } else {
              // Whatever is left of the question goes; a late answer finds nothing.
              shared.conversation.lock()->pending_questions.erase(id);
              content = "The user stopped the run without answering.";
            }
          }
        }
      } else {
        content = stopped ? "Stopped by the user."
                          : "Not run: this run reached its limit of " + std::to_string(MAX_TOOL_CALLS) + " tool calls.";
      }
      // The lock was free while a question waited for its answer, so the conversation may have
      // been replaced since the last check.
      auto conv = shared.conversation.lock();
      if (conv->generation != generation) return {};
      conv->messages.push_back(tool_message(call.id, std::move(content)));
    }

    // The attachments go into a user message placed after all tool replies, because a message
    // between them would separate a reply from the assistant message that asked for it. `parts` is
    // emptied so the next round doesn't send them twice.
    if (!parts.empty()) {
      nlohmann::json content = nlohmann::json::array();
      content.push_back({{"text", "Content of the attachments read above:"}, {"type", "text"}});
      for (auto& p : parts) content.push_back(std::move(p));
      parts.clear();
      auto conv = shared.conversation.lock();
      if (conv->generation != generation) return {};
      conv->messages.push_back({{"content", std::move(content)}, {"role", "user"}});
    }
    // True as soon as the last permitted call was used, even if no call was refused. With a limit
    // of 3, a reply that makes the third call ends the run here without another request, and its
    // results stay in the conversation for a retry.
    if (tool_count > MAX_TOOL_CALLS - 1) {
      emit_event(shared, event::Notice{"Stopped after " + std::to_string(MAX_TOOL_CALLS) +
                                       " tool calls, the limit for one run."});
      return {};
    }
  }
}

// Carries one run from Started to Finished. The lambda does the work and may return early at any
// point; since that leaves only the lambda, the error, the review, the pending model switch and
// Finished still follow.
void run_task(RunMode mode, const std::shared_ptr<EngineShared>& handle) {
  EngineShared& shared = *handle;
  emit_event(shared, event::Started{std::string(mode_name(mode))});
  std::optional<std::string> document;
  std::uint64_t generation = 0;
  {
    auto conv = shared.conversation.lock();
    // Document and generation are read together at the start. Selecting something else during the
    // run doesn't change what it works on.
    document = conv->current_document;
    generation = conv->generation;
  }
  bool is_spec = document && scan::is_spec_file(shared.root, below(shared.root, *document));
  std::optional<AiError> failure;

  // Everything up to the end; returns early with `failure` set, or without.
  [&] {
    // The mode's checks.
    if (std::holds_alternative<run_mode::CheckProgress>(mode)) {
      if (!document || is_spec) {
        failure = AiError::make(AiErrorKind::Other, "Select an item to check its progress.");
        return;
      }
      auto item = load::load_item_at(shared.root, *document);
      if (!item) {
        failure = AiError::make(AiErrorKind::Other, item.error().text);
        return;
      }
      if (item->approved != TriState::Yes) {
        failure = AiError::make(AiErrorKind::NotApproved,
                                item_name(*item) +
                                    " isn't approved for implementation, so its progress can't be checked. Approve it "
                                    "first (Item \xE2\x80\xBA Approve for Implementation).");
        return;
      }
    } else if (std::holds_alternative<run_mode::Complete>(mode) && !document) {
      failure = AiError::make(AiErrorKind::Other, "Select an item or a spec to complete with AI.");
      return;
    } else if (std::holds_alternative<run_mode::Expand>(mode) && !document) {
      failure = AiError::make(AiErrorKind::Other, "Select an item or a spec to expand.");
      return;
    }

    std::string key;
    // The mock provider needs no stored key, so runs with it work where none was saved.
    if (shared.provider.as_mock()) {
      key = "mock";
    } else if (auto stored = settings::load_api_key()) {
      key = stored->text;
    } else {
      failure = provider::no_key_error();
      return;
    }

    // The model, once per conversation. run_lock stays held through the resolution, so a
    // settings change that arrives meanwhile waits and then finds the key this run stored.
    {
      std::lock_guard run(shared.run_lock);
      // The conversation lock lasts only for this statement, so the conversation stays available
      // while the model is resolved. run_lock is taken first and the conversation second, here and
      // at the end of the run.
      bool resolved = shared.conversation.lock()->resolved.has_value();
      if (!resolved) {
        Config config = settings::load_config();
        auto result =
            resolve_model(shared.provider, settings::config_dir(), config, models::now_secs(), shared.shutdown);
        if (!result) {
          failure = result.error();
          return;
        }
        if (result->choice.note) emit_event(shared, event::Notice{*result->choice.note});
        emit_event(shared, event::ModelChosen{result->choice});
        auto conv = shared.conversation.lock();
        if (conv->generation != generation) return;
        // The three fields are set under one lock, and the key comes from the same config that was
        // resolved. The system prompt is built from the document of the run that resolves the
        // model; a later change of document reaches the model through document_message.
        conv->resolved = ResolvedPair{result->info, result->choice};
        conv->model_key = model_setting_key(config);
        conv->system_prompt = system_prompt(shared.root, document, util::today());
      }
    }

    // Sets `failure` only for a real error. A stop, a new conversation or the call limit leaves it
    // empty, so callers that go on afterwards must check for a stop themselves.
    auto loop = [&](const std::optional<std::string>& doc) {
      auto done = chat_loop(shared, key, doc, generation);
      if (!done) failure = std::move(done.error());
    };

    if (auto* chat = std::get_if<run_mode::Chat>(&mode)) {
      push_user_message(shared, chat->text);
      document_message(shared, document, chat->text);
      loop(document);
    } else if (std::holds_alternative<run_mode::Complete>(mode)) {
      push_user_message(shared, "Complete with AI");
      document_message(shared, document, complete_prompt(*document, is_spec));
      loop(document);
    } else if (std::holds_alternative<run_mode::Expand>(mode)) {
      std::string instruction = Config::expand_instruction_or_default(settings::load_config().expand_instruction);
      push_user_message(shared, instruction);
      document_message(shared, document, expand_prompt(*document, instruction));
      loop(document);
    } else if (std::holds_alternative<run_mode::CheckProgress>(mode)) {
      push_user_message(shared, "Check Progress");
      document_message(shared, document, check_progress_prompt(*document));
      loop(document);
    } else if (auto* folder = std::get_if<run_mode::CheckFolder>(&mode)) {
      push_user_message(shared, "Check Folder " + folder->folder);
      auto items = load::load_folder_items(shared.root, folder->folder);
      if (!items) {
        failure = AiError::make(AiErrorKind::Other, items.error().text);
        return;
      }
      std::vector<Item> chosen;
      for (auto& item : *items) {
        // Only open items with an explicit Yes are checked, the same approval rule the single-item
        // check applies.
        if (ItemFilter(ItemFilter::Open).matches(item) && item.approved == TriState::Yes)
          chosen.push_back(std::move(item));
      }
      if (chosen.empty()) {
        emit_event(shared, event::Notice{folder->folder + " has no open, approved items to check."});
        return;
      }
      for (std::size_t i = 0; i < chosen.size(); ++i) {
        // The loop returns normally after a Stop, so without this test the next item would still
        // be announced and its prompt added.
        if (stop_requested(shared)) return;
        emit_event(shared, event::Notice{"Checking " + item_name(chosen[i]) + " (" + std::to_string(i + 1) + " of " +
                                         std::to_string(chosen.size()) + ")"});
        // The item's own path replaces the selected document, so document_message sees a new
        // document and puts its text before the prompt. All items share one conversation, and the
        // first failure ends the folder check.
        std::optional<std::string> path = chosen[i].path;
        document_message(shared, path, check_progress_prompt(chosen[i].path));
        loop(path);
        if (failure) return;
      }
    } else {
      // The remaining mode sends the conversation again without adding a message. An assistant
      // message is stored only after a successful request, so a failed one leaves a user or tool
      // message last, and that is what shows there is something to retry.
      std::string role;
      {
        auto conv = shared.conversation.lock();
        if (!conv->messages.empty()) role = message_role(conv->messages.back());
      }
      if (role == "user" || role == "tool") {
        loop(document);
      } else {
        emit_event(shared, event::Notice{"There is nothing to retry."});
      }
    }
  }();

  // The end, in its fixed order.
  bool stopped = stop_requested(shared);
  if (failure) emit_event(shared, event::Error{*failure});
  std::vector<FileDiff> review;
  {
    auto conv = shared.conversation.lock();
    // Covers everything in the staging map, not just what this run wrote.
    review = staging::diff_staged(conv->staging, shared.root);
  }
  if (!review.empty()) emit_event(shared, event::Review{std::move(review)});
  // A model switch requested during the run is carried out here, and the loop looks again in case
  // another came in meanwhile. `running` is cleared under the same lock that finds no switch
  // pending, so no request can slip in between. If the generation changed, the flag is left alone,
  // since it then describes a different conversation.
  for (;;) {
    bool do_switch = false;
    {
      auto conv = shared.conversation.lock();
      if (conv->switch_pending && conv->generation == generation && !shared.shutdown.triggered()) {
        conv->switch_pending = false;
        do_switch = true;
      } else if (conv->generation == generation) {
        conv->running = false;
      }
    }
    if (!do_switch) break;
    std::lock_guard run(shared.run_lock);
    switch_model(shared);
  }
  emit_event(shared, event::Finished{stopped});
}

}  // namespace ai
