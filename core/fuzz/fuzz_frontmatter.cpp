// Front matter on any document: the block's offsets are in order and agree with
// the reading; and an edit of one key leaves every other key reading back as it
// did, the edited key reading back as written, and the body as it was.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/fuzz/fuzz_support.h"
#include "core/src/base/unicode.h"
#include "core/src/repo/frontmatter.h"

namespace {

// The entries of a reading without those of `key`, in order.
yaml::Map others(const frontmatter::FrontMatter& fm, std::string_view key) {
  yaml::Map out;
  for (const yaml::Entry& e : fm.map) {
    if (!(e.key.is_string() && e.key.text == key)) out.push_back(e);
  }
  return out;
}

void check_reading(std::string_view INPUT) {
  std::optional<frontmatter::Span> span = frontmatter::split(INPUT);
  frontmatter::FrontMatter fm = frontmatter::parse(INPUT);
  FUZZ_CHECK(fm.has_block == span.has_value(), "has_block " + std::to_string(fm.has_block));
  if (span) {
    FUZZ_CHECK(span->yaml_start <= span->yaml_end && span->yaml_end <= span->body_start &&
                   span->body_start <= INPUT.size() && span->body_start > 0,
               "span " + std::to_string(span->yaml_start) + " " + std::to_string(span->yaml_end) + " " +
                   std::to_string(span->body_start));
    FUZZ_CHECK(fm.body_start == span->body_start, "body_start " + std::to_string(fm.body_start));
    FUZZ_CHECK(INPUT[span->yaml_start - 1] == '\n', "the YAML doesn't start on a line");
    FUZZ_CHECK(frontmatter::body(INPUT) == INPUT.substr(span->body_start), "body");
  } else {
    FUZZ_CHECK(fm.body_start == 0 && fm.map.empty() && !fm.yaml_error, "a reading without a block");
  }
  if (fm.yaml_error) FUZZ_CHECK(fm.map.empty(), "a map beside a YAML error");
  for (const yaml::Entry& e : fm.map) {
    if (!e.key.is_string()) continue;
    (void)frontmatter::get_str(fm, e.key.text);
    std::optional<std::string> word = frontmatter::get_word(fm, e.key.text);
    FUZZ_CHECK(word.has_value(), "no word for the present key " + e.key.text);
  }
  (void)frontmatter::updated_stamp_edit(INPUT);
}

// The edit under test: the new text, or none when the editor refuses it (it reads
// its own result back and refuses an edit that doesn't read back; this target reads
// the result back on its own and checks the refusals leave nothing wrong through).
std::optional<std::string> edit(std::string_view text, std::string_view key, std::optional<std::string_view> value) {
  std::expected<std::string, frontmatter::EditFault> out =
      value ? frontmatter::set_value_checked(text, key, *value)
            : frontmatter::set_line_checked(text, key, std::nullopt, std::nullopt);
  if (!out) return std::nullopt;
  return std::move(*out);
}

void check_edit(std::string_view INPUT, std::string_view doc, std::string_view key,
                std::optional<std::string_view> value) {
  std::optional<std::string> out = edit(doc, key, value);
  if (!unicode::is_valid_utf8(doc) || !out) return;
  frontmatter::FrontMatter before = frontmatter::parse(doc);
  // A front matter that doesn't read can't be checked by reading it back.
  if (before.yaml_error) return;
  std::string what = "edit of " + std::string(key) + (value ? " to \"" + fuzz::escaped(*value) + "\"" : " (removed)") +
                     " gives \"" + fuzz::escaped(*out) + "\"";
  if (!value && !before.has_block) {
    FUZZ_CHECK(*out == doc, what);
    return;
  }
  frontmatter::FrontMatter after = frontmatter::parse(*out);
  FUZZ_CHECK(after.has_block && !after.yaml_error, what + ", which doesn't read");
  FUZZ_CHECK(others(after, key) == others(before, key), what + ", which changes another key");
  const yaml::Value* got = frontmatter::get(after, key);
  if (!value) {
    FUZZ_CHECK(got == nullptr, what + ", which keeps the key");
  } else if (unicode::is_valid_utf8(*value)) {
    FUZZ_CHECK(got != nullptr && *got == yaml::Value::from_string(std::string(*value)),
               what + ", which reads back as something else");
  }
  std::string_view body_before = frontmatter::body(doc);
  std::string_view body_after = frontmatter::body(*out);
  if (before.has_block) {
    FUZZ_CHECK(body_after == body_before, what + ", which changes the body");
  } else {
    // A new block puts at most one line feed before the body.
    FUZZ_CHECK(body_after.ends_with(body_before) && body_after.size() <= body_before.size() + 1,
               what + ", which changes the body");
  }
}

constexpr std::array<std::string_view, 10> KEYS = {"status",      "title", "done",     "verified", "approved",
                                                   "approved-on", "fix",   "priority", "tags",     "updated"};

bool is_plain_key(std::string_view k) {
  if (k.empty() || k.size() > 32) return false;
  for (char c : k) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  }
  return true;
}

}  // namespace

// The input is a document, or a document, a NUL, a byte that picks the key (one of
// KEYS or a key of the document) and the value; a value that is a lone NUL byte
// removes the key.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view INPUT = fuzz::as_text(data, size);
  std::size_t nul = INPUT.find('\0');
  std::string_view doc = INPUT.substr(0, nul);
  check_reading(doc);

  frontmatter::FrontMatter fm = frontmatter::parse(doc);
  std::optional<std::string> own_key;
  for (const yaml::Entry& e : fm.map) {
    if (e.key.is_string() && is_plain_key(e.key.text)) {
      own_key = e.key.text;
      break;
    }
  }
  if (nul == std::string_view::npos || nul + 1 >= INPUT.size()) {
    check_edit(INPUT, doc, "status", "done");
    check_edit(INPUT, doc, "title", "A: B");
    check_edit(INPUT, doc, "approved", "yes");
    if (own_key) {
      check_edit(INPUT, doc, *own_key, "edited");
      check_edit(INPUT, doc, *own_key, std::nullopt);
    }
    return 0;
  }
  auto pick = static_cast<unsigned char>(INPUT[nul + 1]);
  std::string key = pick < KEYS.size() || !own_key ? std::string(KEYS[pick % KEYS.size()]) : *own_key;
  std::string_view value = INPUT.substr(nul + 2);
  check_edit(INPUT, doc, key, value == std::string_view("\0", 1) ? std::nullopt : std::optional(value));
  return 0;
}
