/*
 * Turns the words people write for item types, folder kinds and ids into small values and back,
 * and draws new word ids. ItemType::id_prefix is the hinge: both id readers match the text before
 * the first dash against it, and both id formatters write it back. ItemId::parse and from_name
 * share the same helper checks and end in the same formatters, so different spellings of an id
 * become one canonical text. generate_id builds ids of the same shape and relies on the caller's
 * IdPool to remember which are taken.
 */
#include "core/src/repo/vocabulary.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/src/base/util.h"

// ---------------------------------------------------------------- item types

std::optional<ItemType> ItemType::from_id_prefix(std::string_view text) {
  // The whole text must equal the prefix, so callers cut it off at the dash first; "features"
  // matches nothing.
  for (ItemType t : ALL)
    if (unicode::ascii_iequals(text, t.id_prefix())) return t;
  return std::nullopt;
}

std::optional<ItemType> ItemType::parse(std::string_view text) {
  // Trimming and lower-casing come first because the lists below hold lower-case words compared as
  // a whole. An unknown word gives nullopt and leaves the choice of a default to the caller.
  std::string word = unicode::ascii_lower(unicode::trim(text));
  for (std::string_view w : {"feature", "feat", "spec", "plan", "story", "enhancement"})
    if (word == w) return ItemType(Feature);
  for (std::string_view w : {"bug", "issue", "crash", "defect", "bug report", "bug-report"})
    if (word == w) return ItemType(Bug);
  for (std::string_view w : {"task", "todo", "to-do", "chore"})
    if (word == w) return ItemType(Task);
  return std::nullopt;
}

std::string_view ItemType::word() const {
  // The cases cover the whole enum; the return after the switch only serves a value outside it.
  // The other word functions here follow the same pattern.
  switch (v_) {
    case Feature:
      return "feature";
    case Bug:
      return "bug";
    case Task:
      return "task";
  }
  return "feature";
}

// from_id_prefix reads ids by these same words, so changing one stops existing ids with the old
// prefix from being recognised.
std::string_view ItemType::id_prefix() const {
  switch (v_) {
    case Feature:
      return "FEAT";
    case Bug:
      return "BUG";
    case Task:
      return "TASK";
  }
  return "FEAT";
}

std::string_view ItemType::folder_name() const {
  switch (v_) {
    case Feature:
      return "features";
    case Bug:
      return "bugs";
    case Task:
      return "tasks";
  }
  return "features";
}

// new_item_front_matter writes this as a new item's status.
std::string_view ItemType::default_status() const {
  switch (v_) {
    case Feature:
      return "proposed";
    case Bug:
      return "open";
    case Task:
      return "todo";
  }
  return "proposed";
}

// ---------------------------------------------------------------- folder kinds

FolderKind FolderKind::of_type(ItemType type) noexcept {
  switch (type) {
    case ItemType::Feature:
      return features;
    case ItemType::Bug:
      return bugs;
    case ItemType::Task:
      break;
  }
  return tasks;
}

FolderKind FolderKind::from_counts(std::uint32_t features_count, std::uint32_t bugs_count, std::uint32_t tasks_count,
                                   FolderKind fallback) {
  // Each comparison adds 0 or 1, so this counts the types present, not the items: counts of 3, 0
  // and 1 give 2, which means mixed.
  int present = (features_count > 0) + (bugs_count > 0) + (tasks_count > 0);
  if (present == 0) return fallback;
  if (present > 1) return FolderKind(mixed);
  if (features_count > 0) return FolderKind(features);
  if (bugs_count > 0) return FolderKind(bugs);
  return FolderKind(tasks);
}

std::string_view FolderKind::fmt() const {
  switch (v_) {
    case features:
      return "features";
    case bugs:
      return "bugs";
    case tasks:
      return "tasks";
    case mixed:
      return "mixed";
    case other:
      return "other";
  }
  return "other";
}

// ---------------------------------------------------------------- ids

namespace {

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_id_word(std::string_view s) {
  // Any letters of fitting length pass, whether or not they stand in the word lists, so ids with
  // other words are read too.
  if (s.size() < 2 || s.size() > 12) return false;
  return std::all_of(s.begin(), s.end(), is_ascii_letter);
}

// Expects digits only, and at most nine of them: 999999999 fits in 32 bits, while ten digits could
// wrap around. Both callers check this first.
std::uint32_t decimal(std::string_view digits) {
  std::uint32_t n = 0;
  for (char c : digits) n = n * 10 + static_cast<std::uint32_t>(c - '0');
  return n;
}

std::vector<std::string_view> split_dashes(std::string_view s, std::size_t max_parts) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  for (;;) {
    // The last allowed part takes the remainder, dashes included: with a limit of 4,
    // "brave-otter-7K2M-fix-login" ends in "fix-login". An empty text gives one empty part.
    if (parts.size() + 1 == max_parts) {
      parts.push_back(s.substr(pos));
      break;
    }
    std::size_t dash = s.find('-', pos);
    if (dash == std::string_view::npos) {
      parts.push_back(s.substr(pos));
      break;
    }
    parts.push_back(s.substr(pos, dash - pos));
    pos = dash + 1;
  }
  return parts;
}

}  // namespace

std::optional<ItemId> ItemId::parse(std::string_view text) {
  std::string_view s = unicode::trim(text);
  std::size_t dash = s.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto type = ItemType::from_id_prefix(s.substr(0, dash));
  if (!type) return std::nullopt;
  std::string_view rest = s.substr(dash + 1);
  // Leading zeros vanish in the number and format_numeric pads again, so "feat-7" and "FEAT-0007"
  // give equal ids.
  if (!rest.empty() && rest.size() <= 9 && std::all_of(rest.begin(), rest.end(), is_ascii_digit))
    return format_numeric(*type, decimal(rest));
  // No limit on parts here: a slug after the code makes a fourth part and the text is refused,
  // since this must be a whole id.
  auto parts = split_dashes(rest, SIZE_MAX);
  if (parts.size() != 3 || !is_id_word(parts[0]) || !is_id_word(parts[1]) || !items::is_id_code(parts[2]))
    return std::nullopt;
  return format_words(*type, parts[0], parts[1], parts[2]);
}

std::optional<ItemId> ItemId::from_name(std::string_view name) {
  std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto type = ItemType::from_id_prefix(name.substr(0, dash));
  if (!type) return std::nullopt;
  std::string_view rest = name.substr(dash + 1);
  std::size_t digits = 0;
  while (digits < rest.size() && is_ascii_digit(rest[digits])) ++digits;
  // The digits must end at the name's end or at a separator: "BUG-12-crash.md" gives BUG-0012,
  // while "BUG-12ab" falls through to the word form and fails there, because an id word can't hold
  // digits.
  if (digits >= 1 && digits <= 9 &&
      (digits == rest.size() || rest[digits] == '-' || rest[digits] == '.' || rest[digits] == ' ' ||
       rest[digits] == '_'))
    return format_numeric(*type, decimal(rest.substr(0, digits)));
  // Cutting at the first dot keeps an extension out of the code, so "7K2M.md" is tested as "7K2M".
  std::string_view stem = rest.substr(0, rest.find('.'));
  // Four parts are enough: two words, the code, and any slug left whole and ignored.
  auto parts = split_dashes(stem, 4);
  if (parts.size() < 3 || !is_id_word(parts[0]) || !is_id_word(parts[1]) || !items::is_id_code(parts[2]))
    return std::nullopt;
  return format_words(*type, parts[0], parts[1], parts[2]);
}

ItemId ItemId::format_numeric(ItemType type, std::uint32_t number) {
  // Four digits is the least width, not a limit: 12345 gives "FEAT-12345".
  return ItemId{fmt::format("{}-{:04}", type.id_prefix(), number), number, type};
}

ItemId ItemId::format_words(ItemType type, std::string_view adjective, std::string_view noun, std::string_view code) {
  // Settling the case here matters because ItemId equality compares the text byte for byte.
  return ItemId{fmt::format("{}-{}-{}-{}", type.id_prefix(), unicode::ascii_lower(adjective),
                            unicode::ascii_lower(noun), unicode::ascii_upper(code)),
                std::nullopt, type};
}

// The default pool starts with no ids taken; known ids have to be put into taken before drawing.
IdPool::IdPool() : random(util::random_u64) {}
IdPool::IdPool(std::function<std::uint64_t()> source) : random(std::move(source)) {}

namespace items {

// Each word must pass is_id_word, or parse would refuse the ids made from it. The array size is
// fixed in the header: with too few words, the remaining entries would be empty strings.
const std::array<std::string_view, ADJECTIVE_COUNT> ID_ADJECTIVES = {
    "able",   "amber",    "ample",  "azure",    "bold",    "brave",  "breezy", "bright",  "brisk",  "calm",
    "candid", "cheery",   "civic",  "clever",   "cosmic",  "cozy",   "crisp",  "curious", "dapper", "daring",
    "deft",   "eager",    "early",  "easy",     "elegant", "epic",   "fair",   "fancy",   "fast",   "fearless",
    "fond",   "frank",    "fresh",  "friendly", "frosty",  "gentle", "giddy",  "glad",    "golden", "grand",
    "green",  "happy",    "hardy",  "hearty",   "honest",  "humble", "jolly",  "jovial",  "keen",   "kind",
    "lively", "loyal",    "lucky",  "lunar",    "magic",   "mellow", "merry",  "mighty",  "misty",  "modest",
    "neat",   "nimble",   "noble",  "plucky",   "polite",  "proud",  "quick",  "quiet",   "rapid",  "ready",
    "regal",  "rosy",     "royal",  "rustic",   "silent",  "silver", "simple", "sleek",   "smart",  "snowy",
    "solar",  "sound",    "spry",   "steady",   "stellar", "sturdy", "sunny",  "super",   "sweet",  "swift",
    "tidy",   "tranquil", "trusty", "upbeat",   "vivid",   "warm",   "wise",   "witty",   "zesty"};

const std::array<std::string_view, NOUN_COUNT> ID_NOUNS = {
    "alpaca", "apple",  "badger",  "beaver",  "bison",   "cedar",   "cherry", "clover", "comet",    "condor",
    "coral",  "cougar", "coyote",  "crane",   "cricket", "dolphin", "dove",   "eagle",  "falcon",   "ferret",
    "finch",  "fox",    "gazelle", "gecko",   "ginkgo",  "heron",   "ibis",   "iguana", "jaguar",   "kestrel",
    "kiwi",   "koala",  "lemur",   "lily",    "lotus",   "lynx",    "magpie", "mango",  "maple",    "marlin",
    "meadow", "mink",   "moose",   "narwhal", "newt",    "ocelot",  "olive",  "orca",   "osprey",   "otter",
    "owl",    "panda",  "panther", "parrot",  "peach",   "pelican", "pepper", "pine",   "plum",     "puffin",
    "quail",  "rabbit", "raven",   "robin",   "salmon",  "sparrow", "spruce", "squid",  "starling", "stork",
    "swan",   "tapir",  "thistle", "tiger",   "toucan",  "trout",   "tulip",  "turtle", "walnut",   "walrus",
    "willow", "wombat", "wren",    "yak",     "zebra"};

bool is_id_code(std::string_view text) noexcept {
  if (text.size() != 4) return false;
  bool digit = false;
  for (char c : text) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c)) return false;
    // The digit tells a code from an ordinary word: in "bug-login-page-slow" the last part has
    // four letters but no digit, so the name isn't taken for an id.
    digit = digit || is_ascii_digit(c);
  }
  return digit;
}

Result<std::string> generate_id(IdPool& pool, ItemType type) {
  // A sound source finds a free id within a few draws while the pool holds fewer
  // than billions of ids; a source that keeps repeating itself must not hang the caller.
  constexpr std::uint64_t MAX_DRAWS = 1'000'000;
  std::uint64_t draws = 0;
  auto draw = [&] {
    ++draws;
    // An empty function object would throw when called, so the pool falls back to the default
    // source.
    return pool.random ? pool.random() : util::random_u64();
  };
  while (draws < MAX_DRAWS) {
    std::string_view adjective = ID_ADJECTIVES[draw() % ADJECTIVE_COUNT];
    std::string_view noun = ID_NOUNS[draw() % NOUN_COUNT];
    std::string code(4, '2');
    // The code alphabet has 23 letters among 31 characters, so about 30 in 100 codes lack a digit
    // and are drawn again. Only the code is redrawn; the two words stay.
    do {
      for (char& c : code) c = ID_CODE_ALPHABET[draw() % ID_CODE_ALPHABET.size()];
    } while (!is_id_code(code) && draws < MAX_DRAWS);
    // The inner loop may also end because the draws ran out, leaving a code without a digit; this
    // keeps it from becoming an id.
    if (!is_id_code(code)) break;
    std::string candidate = fmt::format("{}-{}-{}-{}", type.id_prefix(), adjective, noun, code);
    // The insert both tests and reserves the id, so a second call on the same pool can't return
    // it. taken holds upper-case text, and an entry added in another case would not be matched.
    if (pool.taken.insert(unicode::ascii_upper(candidate)).second) return candidate;
  }
  return error::fail_message(fmt::format(
      "Couldn't find a free {} id: the random numbers kept giving ids that are already taken.", type.word()));
}

}  // namespace items

namespace items {

std::vector<std::string> default_priorities() {
  // new_item_front_matter writes "medium" for new items, so that word has to stay in step with
  // this list.
  return {"low", "medium", "high", "critical"};
}

}  // namespace items
