/*
 * Turns the text of a script into a MockScript and then plays it back to the mock provider's
 * callers. Parsing yields a tree of nodes; a reader for each kind of record pairs field names with
 * closures that write into the output struct, and read_record matches the tree against that table.
 * The first Problem ends the read and travels up unchanged until from_json_text returns it as the
 * error. MockState keeps the script constant and moves only its counters and request log, under
 * one mutex.
 */
#include "core/src/ai/mock.h"

#include <functional>
#include <span>
#include <utility>

#include "core/src/base/jsonio.h"

namespace mock {

namespace {

using jsonio::Node;
using Kind = Node::Kind;

// A reader's complaint, or none.
using Problem = std::optional<std::string>;

// For a node of the wrong kind; invalid_value below is for a number of the right sort that the
// target type can't hold. Both end with the node's position.
std::string invalid_type(const Node& n, std::string_view expected) {
  return "invalid type: " + jsonio::describe(n) + ", expected " + std::string(expected) + jsonio::at_text(n.at);
}

std::string invalid_value(const Node& n, std::string_view expected) {
  return "invalid value: " + jsonio::describe(n) + ", expected " + std::string(expected) + jsonio::at_text(n.at);
}

Problem read_string(const Node& n, std::string& out) {
  if (n.kind != Kind::String) return invalid_type(n, "a string");
  out = n.text;
  return std::nullopt;
}

Problem read_f64(const Node& n, double& out) {
  if (!n.is_number()) return invalid_type(n, "f64");
  out = n.as_double();
  return std::nullopt;
}

// A node of kind Integer is still a whole number, so it is reported as a bad value; a string or a
// list is reported as a bad type.
Problem read_u64(const Node& n, std::uint64_t& out) {
  if (n.kind == Kind::Unsigned) {
    out = n.unsigned_;
    return std::nullopt;
  }
  if (n.kind == Kind::Integer) return invalid_value(n, "u64");
  return invalid_type(n, "u64");
}

Problem read_u16(const Node& n, std::uint16_t& out) {
  // The range is tested before the cast, which would otherwise wrap 65536 to 0. 65535 is accepted;
  // 65536 falls through to the invalid-value message.
  if (n.kind == Kind::Unsigned && n.unsigned_ <= 0xFFFF) {
    out = static_cast<std::uint16_t>(n.unsigned_);
    return std::nullopt;
  }
  if (n.is_integral()) return invalid_value(n, "u16");
  return invalid_type(n, "u16");
}

// One row of a record's table. The `read` closures hold references to the reader's output, so a
// table must not outlive the call that built it.
struct Field {
  std::string_view name;
  std::function<Problem(const Node&)> read;
  bool required = false;
};

// A record written as an object (keys in any order, unknown ones ignored) or as an array of
// its values in declared order (missing ones at the end take their defaults).
Problem read_record(const Node& n, std::string_view record, std::span<const Field> fields) {
  std::string expected = "struct " + std::string(record);
  std::vector<bool> seen(fields.size(), false);
  if (n.kind == Kind::Object) {
    for (const jsonio::Member& m : n.members) {
      // A key that matches no row simply runs off the end of this loop, which is how unknown keys
      // are ignored.
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != m.key) continue;
        if (Problem p = fields[i].read(m.value)) return p;
        seen[i] = true;
      }
    }
  } else if (n.kind == Kind::Array) {
    // Checked before any item is read, because the loop below uses the item's index to pick its
    // field.
    if (n.items.size() > fields.size()) {
      return "invalid length " + std::to_string(n.items.size()) + ", expected " + expected + " with at most " +
             std::to_string(fields.size()) + " elements" + jsonio::at_text(n.end);
    }
    for (std::size_t i = 0; i < n.items.size(); ++i) {
      if (Problem p = fields[i].read(n.items[i])) return p;
      seen[i] = true;
    }
    // Items fill the fields from the front, so an unseen required field means the array is too
    // short. For `[]` as a MockToolCall, i is 0 and the message asks for at least 1 element.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required && !seen[i]) {
        return "invalid length " + std::to_string(n.items.size()) + ", expected " + expected + " with at least " +
               std::to_string(i + 1) + (i == 0 ? " element" : " elements") + jsonio::at_text(n.end);
      }
    }
    return std::nullopt;
  } else {
    return invalid_type(n, expected);
  }
  // Reached by objects only. The first missing field in table order is reported, at the end of the
  // object, since there is no node of its own to point to.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i])
      return "missing field `" + std::string(fields[i].name) + "`" + jsonio::at_text(n.end);
  }
  return std::nullopt;
}

// Only `name` is required. `arguments` takes JSON of any shape, so its closure can't fail.
Problem read_tool_call(const Node& n, MockToolCall& out) {
  const Field fields[] = {
      {"name", [&](const Node& v) { return read_string(v, out.name); }, true},
      {"arguments",
       [&](const Node& v) {
         out.arguments = jsonio::to_json(v);
         return Problem();
       }},
  };
  return read_record(n, "MockToolCall", fields);
}

// Each item is read into a fresh T, so fields it leaves out keep the defaults of the struct. On
// failure `out` keeps the items read so far, and the caller must drop it.
template <class T, class ReadOne>
Problem read_list(const Node& n, std::vector<T>& out, ReadOne read_one) {
  if (n.kind != Kind::Array) return invalid_type(n, "a sequence");
  out.clear();
  out.reserve(n.items.size());
  for (const Node& item : n.items) {
    T value;
    if (Problem p = read_one(item, value)) return p;
    out.push_back(std::move(value));
  }
  return std::nullopt;
}

Problem read_response(const Node& n, MockResponse& out) {
  const Field fields[] = {
      {"text", [&](const Node& v) { return read_string(v, out.text); }},
      {"tool_calls", [&](const Node& v) { return read_list(v, out.tool_calls, read_tool_call); }},
      {"cost", [&](const Node& v) { return read_f64(v, out.cost); }},
      {"status",
       [&](const Node& v) -> Problem {
         // An explicit null means the same as leaving the key out. Without this case read_u16
         // would refuse it as a wrong type.
         if (v.kind == Kind::Null) {
           out.status.reset();
           return std::nullopt;
         }
         std::uint16_t status = 0;
         if (Problem p = read_u16(v, status)) return p;
         out.status = status;
         return std::nullopt;
       }},
  };
  return read_record(n, "MockResponse", fields);
}

Problem read_key(const Node& n, MockKey& out) {
  const Field fields[] = {
      {"label", [&](const Node& v) { return read_string(v, out.label); }},
      {"limit_remaining",
       [&](const Node& v) -> Problem {
         if (v.kind == Kind::Null) {
           out.limit_remaining.reset();
           return std::nullopt;
         }
         double limit = 0;
         if (Problem p = read_f64(v, limit)) return p;
         out.limit_remaining = limit;
         return std::nullopt;
       }},
      {"usage", [&](const Node& v) { return read_f64(v, out.usage); }},
  };
  return read_record(n, "MockKey", fields);
}

Problem read_script(const Node& n, MockScript& out) {
  const Field fields[] = {
      {"models",
       [&](const Node& v) {
         // Null becomes "no models" here, not a JSON null held in the optional, so fetch_models
         // returns none for it.
         if (v.kind == Kind::Null) {
           out.models.reset();
         } else {
           out.models = jsonio::to_json(v);
         }
         return Problem();
       }},
      {"key",
       [&](const Node& v) -> Problem {
         if (v.kind == Kind::Null) {
           out.key.reset();
           return std::nullopt;
         }
         // Read into a local first, so `out.key` is set only once the whole record has been
         // accepted.
         MockKey key;
         if (Problem p = read_key(v, key)) return p;
         out.key = std::move(key);
         return std::nullopt;
       }},
      {"responses", [&](const Node& v) { return read_list(v, out.responses, read_response); }},
      {"chunk_delay_ms", [&](const Node& v) { return read_u64(v, out.chunk_delay_ms); }},
  };
  return read_record(n, "MockScript", fields);
}

}  // namespace

// Syntax errors come from the parser and shape errors from the readers, both as plain text. A
// script that fails halfway is discarded with the local variable.
std::expected<MockScript, std::string> MockScript::from_json_text(std::string_view text) {
  auto node = jsonio::parse_strict(text);
  if (!node) return std::unexpected(std::move(node.error()));
  MockScript script;
  if (Problem p = read_script(*node, script)) return std::unexpected(std::move(*p));
  return script;
}

std::optional<nlohmann::json> MockState::fetch_models() {
  std::lock_guard lock(mutex_);
  ++fetch_count_;
  return script_.models;
}

std::optional<MockKey> MockState::key() const {
  std::lock_guard lock(mutex_);
  return script_.key;
}

// Logging the body and picking the response happen under one lock, so entry i of the log belongs
// to response i even with concurrent callers. With two scripted responses, the third call finds
// the position at 2 and returns no response, but still carries the chunk delay.
MockTurn MockState::take_chat_turn(std::string body) {
  std::lock_guard lock(mutex_);
  request_log_.push_back(std::move(body));
  MockTurn turn;
  if (next_response_ < script_.responses.size()) turn.response = script_.responses[next_response_];
  ++next_response_;
  turn.chunk_delay_ms = script_.chunk_delay_ms;
  return turn;
}

std::uint64_t MockState::fetch_count() const {
  std::lock_guard lock(mutex_);
  return fetch_count_;
}

// Returns a copy, so the caller can go through it while further requests are being logged.
std::vector<std::string> MockState::request_log() const {
  std::lock_guard lock(mutex_);
  return request_log_;
}

}  // namespace mock
