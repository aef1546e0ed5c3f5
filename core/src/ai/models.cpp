/*
 * Reduces the service's model list to ModelInfo records, keeps them in two JSON caches, and works
 * out which model Auto stands for and how to describe it. A fetched answer goes through
 * parse_model_list, which forgives odd fields. The cache loaders use jsonio's strict parser and
 * refuse a model record with a missing or mistyped field. price_cache_for runs the Auto choice
 * over a list and packs the result, the weights and the rule number into a PriceCache; serves_auto
 * later tells whether that stored choice may still be used. Code that stamps or ages a cache takes
 * the time as an argument, and now_secs supplies such a time.
 */
#include "core/src/ai/models.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <pcre2.h>

#include "core/src/base/jsonio.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"

namespace models {

namespace {

using jsonio::Node;
using Kind = Node::Kind;

// Gives null for a non-object as well as for an absent key, so lookups can be chained without a
// type test first. A key that holds JSON null still gives a pointer, so the caller must check the
// value's type.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const nlohmann::json* pointer(const nlohmann::json& value, std::initializer_list<std::string_view> path) {
  const nlohmann::json* at = &value;
  for (std::string_view key : path) {
    // A scalar or array in the middle of the path ends the walk here, because member finds nothing
    // in it.
    at = member(*at, key);
    if (!at) return nullptr;
  }
  return at;
}

// A decimal number as the service writes prices: an optional sign, digits with an optional
// fraction, an optional exponent. Anything else, and anything beyond a double's range,
// reads as none.
std::optional<double> parse_decimal(std::string_view text) {
  std::size_t i = 0;
  // Remembered because std::from_chars takes a leading minus but not a plus; the plus is cut off
  // before the conversion.
  bool plus = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    plus = text[i] == '+';
    ++i;
  }
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "-" don't.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  // Scanning the whole text by hand first keeps out "inf" and "nan", which from_chars would
  // accept, and trailing characters such as a space.
  if (i != text.size()) return std::nullopt;
  std::string_view number = plus ? text.substr(1) : text;
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A missing, mistyped or unreadable price becomes 0, the same value a free model has. The service
// may send the price as a string or as a number.
double price_at(const nlohmann::json& element, std::string_view which) {
  const nlohmann::json* v = pointer(element, {"pricing", which});
  if (!v) return 0;
  double value = 0;
  if (v->is_string()) {
    value = parse_decimal(v->get_ref<const std::string&>()).value_or(0);
  } else if (v->is_number()) {
    value = v->get<double>();
  }
  return std::isfinite(value) ? value : 0;
}

// ---- the cache files' strict reading

bool read_i64(const Node& n, std::int64_t& out) {
  if (n.kind == Kind::Integer) {
    out = n.integer;
    return true;
  }
  // A number above 2^63 - 1 would turn negative in the cast, so it is refused instead.
  if (n.kind == Kind::Unsigned && n.unsigned_ <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    out = static_cast<std::int64_t>(n.unsigned_);
    return true;
  }
  return false;
}

bool read_f64(const Node& n, double& out) {
  if (!n.is_number()) return false;
  out = n.as_double();
  return true;
}

// Each known key sets its own bit in `seen`, and unknown keys set none, so extra fields are
// ignored. On failure `out` may be partly filled; the callers here drop it then.
bool read_model(const Node& n, ModelInfo& out) {
  if (n.kind != Kind::Object) return false;
  unsigned seen = 0;
  for (const jsonio::Member& m : n.members) {
    const Node& v = m.value;
    bool ok = true;
    unsigned bit = 0;
    if (m.key == "id") {
      bit = 1;
      // The comma expression assigns and then yields true, so the assignment runs only after the
      // type test has passed.
      ok = v.kind == Kind::String && (out.id = v.text, true);
    } else if (m.key == "name") {
      bit = 2;
      ok = v.kind == Kind::String && (out.name = v.text, true);
    } else if (m.key == "created") {
      bit = 4;
      ok = read_i64(v, out.created);
    } else if (m.key == "prompt_price") {
      bit = 8;
      ok = read_f64(v, out.prompt_price);
    } else if (m.key == "completion_price") {
      bit = 16;
      ok = read_f64(v, out.completion_price);
    } else if (m.key == "context_length") {
      bit = 32;
      // Only the unsigned kind is taken, so a negative length fails the whole record.
      ok = v.kind == Kind::Unsigned && (out.context_length = v.unsigned_, true);
    } else if (m.key == "image_input") {
      bit = 64;
      ok = v.kind == Kind::Bool && (out.image_input = v.boolean, true);
    } else if (m.key == "file_input") {
      bit = 128;
      ok = v.kind == Kind::Bool && (out.file_input = v.boolean, true);
    }
    if (!ok) return false;
    seen |= bit;
  }
  // All eight bits together, 1 + 2 + 4 + ... + 128 = 255. A record lacking only "file_input" ends
  // at 127 and is refused. A new required field needs its own bit and a new total here.
  return seen == 255;
}

// All or nothing: one bad record fails the list, and `out` then holds just the records before it.
// An empty array is a valid, empty list.
bool read_models(const Node& n, std::vector<ModelInfo>& out) {
  if (n.kind != Kind::Array) return false;
  out.clear();
  out.reserve(n.items.size());
  for (const Node& item : n.items) {
    ModelInfo model;
    if (!read_model(item, model)) return false;
    out.push_back(std::move(model));
  }
  return true;
}

// Must write every key that read_model requires, or the saved file won't load again.
nlohmann::json model_to_json(const ModelInfo& m) {
  // A sorted map: written in ascending byte order of the keys.
  nlohmann::json j = nlohmann::json::object();
  j["completion_price"] = m.completion_price;
  j["context_length"] = m.context_length;
  j["created"] = m.created;
  j["file_input"] = m.file_input;
  j["id"] = m.id;
  j["image_input"] = m.image_input;
  j["name"] = m.name;
  j["prompt_price"] = m.prompt_price;
  return j;
}

// Writes the same eight keys, but ordered_json keeps insertion order, so the order of these
// assignments is the order in the file.
nlohmann::ordered_json model_to_ordered_json(const ModelInfo& m) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = m.id;
  j["name"] = m.name;
  j["created"] = m.created;
  j["prompt_price"] = m.prompt_price;
  j["completion_price"] = m.completion_price;
  j["context_length"] = m.context_length;
  j["image_input"] = m.image_input;
  j["file_input"] = m.file_input;
  return j;
}

// An unreadable file and one that isn't valid UTF-8 give the same empty result, which both loaders
// treat as no cache.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  auto bytes = os::read_file(path);
  if (!bytes || !unicode::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

// ---------------------------------------------------------------- the service's list

std::optional<ModelInfo> ModelInfo::from_openrouter_json(const nlohmann::json& element) {
  const nlohmann::json* id = member(element, "id");
  if (!id || !id->is_string()) return std::nullopt;
  ModelInfo m;
  m.id = id->get<std::string>();
  const nlohmann::json* name = member(element, "name");
  // A missing or non-string name falls back to the id, so the record isn't dropped for it.
  m.name = name && name->is_string() ? name->get<std::string>() : m.id;
  if (const nlohmann::json* created = member(element, "created")) {
    // The unsigned test must come first, since is_number_integer is true for unsigned values too.
    // A value beyond the signed range, or one that isn't an integer, leaves `created` at 0.
    if (created->is_number_unsigned()) {
      auto v = created->get<std::uint64_t>();
      if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        m.created = static_cast<std::int64_t>(v);
    } else if (created->is_number_integer()) {
      m.created = created->get<std::int64_t>();
    }
  }
  m.prompt_price = price_at(element, "prompt");
  m.completion_price = price_at(element, "completion");
  if (const nlohmann::json* context = member(element, "context_length")) {
    // A negative, fractional or non-numeric length leaves 0 in place and keeps the record.
    if (context->is_number_unsigned()) {
      m.context_length = context->get<std::uint64_t>();
    } else if (context->is_number_integer() && context->get<std::int64_t>() >= 0) {
      m.context_length = static_cast<std::uint64_t>(context->get<std::int64_t>());
    }
  }
  if (const nlohmann::json* modalities = pointer(element, {"architecture", "input_modalities"});
      modalities && modalities->is_array()) {
    for (const nlohmann::json& item : *modalities) {
      if (!item.is_string()) continue;
      const auto& text = item.get_ref<const std::string&>();
      if (text == "image") m.image_input = true;
      if (text == "file") m.file_input = true;
    }
  }
  return m;
}

std::vector<ModelInfo> parse_model_list(const nlohmann::json& answer) {
  std::vector<ModelInfo> out;
  const nlohmann::json* data = member(answer, "data");
  if (!data || !data->is_array()) return out;
  out.reserve(data->size());
  for (const nlohmann::json& element : *data) {
    // An element without a usable id is skipped and the rest survive, unlike in read_models, where
    // one bad record fails the whole list.
    if (auto model = ModelInfo::from_openrouter_json(element)) out.push_back(std::move(*model));
  }
  return out;
}

// The result points into `list`, so it is valid only while the vector lives and isn't changed.
// Null when no id matches.
const ModelInfo* find_model(const std::vector<ModelInfo>& list, std::string_view id) {
  for (const ModelInfo& m : list)
    if (m.id == id) return &m;
  return nullptr;
}

bool cache_is_fresh(std::int64_t fetched_at, std::int64_t now) noexcept {
  // A stamp from the future counts as stale. This test must precede the unsigned subtraction,
  // which would wrap to a huge age otherwise.
  if (now < fetched_at) return false;
  // Exact even across the whole range: the difference is at most 2^64 - 1.
  std::uint64_t age = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(fetched_at);
  // With fetched_at 1000 the cache is fresh up to now = 87399 and stale from 87400.
  return age <= static_cast<std::uint64_t>(CACHE_FRESH_SECS);
}

// ---------------------------------------------------------------- models.json

ModelListFile::Loaded ModelListFile::load(const std::filesystem::path& path) {
  auto text = read_text(path);
  if (!text) return std::monostate{};
  auto node = jsonio::parse_strict(*text);
  if (!node) return std::monostate{};
  if (node->kind == Kind::Object) {
    ModelListFile file;
    bool has_stamp = false, has_list = false;
    for (const jsonio::Member& m : node->members) {
      if (m.key == "fetched_at") {
        if (!read_i64(m.value, file.fetched_at)) return std::monostate{};
        has_stamp = true;
      } else if (m.key == "list") {
        if (!read_models(m.value, file.list)) return std::monostate{};
        has_list = true;
      }
    }
    // Both keys are required in the object form; other keys are ignored.
    if (has_stamp && has_list) return file;
    return std::monostate{};
  }
  // Anything but an object is tried as a bare list. It has no age, so it comes back as its own
  // variant alternative rather than with an invented stamp.
  std::vector<ModelInfo> bare;
  if (read_models(*node, bare)) return bare;
  return std::monostate{};
}

std::string ModelListFile::to_json_text(const std::vector<ModelInfo>& list, std::int64_t fetched_at) {
  nlohmann::json j = nlohmann::json::object();
  j["fetched_at"] = fetched_at;
  nlohmann::json items = nlohmann::json::array();
  for (const ModelInfo& m : list) items.push_back(model_to_json(m));
  j["list"] = std::move(items);
  return jsonio::write_compact(j);
}

Status ModelListFile::save(const std::filesystem::path& path, const std::vector<ModelInfo>& list,
                           std::int64_t fetched_at) {
  return util::write_atomic(path, to_json_text(list, fetched_at));
}

// ---------------------------------------------------------------- the clock

std::int64_t now_secs() {
  if (auto fixed = os::get_env("SCRIVANA_NOW")) {
    std::string_view text = *fixed;
    std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    std::string_view unsigned_part = digits.starts_with('-') ? digits.substr(1) : digits;
    // from_chars takes a "-" but no "+", and no second sign after a "+".
    if (!unsigned_part.empty() && unsigned_part.front() >= '0' && unsigned_part.front() <= '9' &&
        !(text.starts_with('+') && digits.starts_with('-'))) {
      std::int64_t value = 0;
      // The whole text must be consumed: "12x" stops at the x, and a number too large for 64 bits
      // sets an error. Both fall through to the system clock.
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (ec == std::errc() && end == digits.data() + digits.size()) return value;
    }
  }
  std::int64_t nanos = os::now_unix_nanos();
  return nanos < 0 ? 0 : nanos / 1'000'000'000;
}

std::string format_date(std::int64_t unix_secs) {
  constexpr std::int64_t FIRST = -377705116800;  // -9999-01-01 00:00:00 UTC
  constexpr std::int64_t END = 253402300800;     // 10000-01-01 00:00:00 UTC
  if (unix_secs < FIRST || unix_secs >= END) return "an unknown date";
  std::int64_t days = unix_secs / 86400;
  // Division rounds toward zero, but days must round down. For -1 second the quotient is 0 and the
  // remainder negative, so the day becomes -1, which is 1969-12-31.
  if (unix_secs % 86400 < 0) --days;
  // Days to a proleptic Gregorian date (H. Hinnant's civil_from_days).
  std::int64_t z = days + 719468;
  // An era is 400 years, or 146097 days. The adjustment for negative z makes the division round
  // down, which keeps `doe` within 0 to 146096.
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t year = yoe + era * 400;
  // Day of the year counted from 1 March. For 1970-01-01, z is 719468, era 4, doe 135080, yoe 369
  // and doy 306; then mp is 10, day 1 and month 1.
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so the calendar year is one more:
  // 1969 becomes 1970 in the example above.
  if (month <= 2) ++year;
  std::string y = std::to_string(year < 0 ? -year : year);
  std::size_t width = year < 0 ? 3 : 4;  // the minus sign counts toward the four
  // The size test also protects the subtraction: for year -9999 the text has four digits against a
  // width of 3, and the unsigned difference would wrap.
  if (y.size() < width) y.insert(0, width - y.size(), '0');
  if (year < 0) y.insert(0, 1, '-');
  return fmt::format("{}-{:02}-{:02}", y, month, day);
}

// ---------------------------------------------------------------- Auto

IdPattern::IdPattern(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // "$" only at the very end, as in a whole-text match; no "$" before a final line feed.
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_DOLLAR_ENDONLY, &error,
                        &offset, nullptr);
}

IdPattern::~IdPattern() {
  pcre2_code_free(static_cast<pcre2_code*>(code_));
}

bool IdPattern::matches(std::string_view id) const {
  auto* code = static_cast<pcre2_code*>(code_);
  if (!code) return false;
  // The match data is made afresh for each call, so a const IdPattern holds no state that changes
  // between matches.
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  if (!data) return false;
  // pcre2_match searches anywhere in the text. Matching the whole id depends on the "^" and "$" in
  // the pattern itself, so a new pattern must carry both.
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(id.data()), id.size(), 0, 0, data, nullptr);
  pcre2_match_data_free(data);
  // Negative codes cover both no match and a matching error, so an error reads as no match.
  return rc >= 0;
}

const IdPattern& claude_sonnet_regex() {
  // Built on the first call and kept until the process ends. It accepts
  // "anthropic/claude-sonnet-4.5" but not "anthropic/claude-sonnet-latest", as only digits, dots
  // and hyphens may follow.
  static const IdPattern PATTERN("^anthropic/claude-sonnet-[0-9.\\-]+$");
  return PATTERN;
}

const IdPattern& gpt_sol_regex() {
  // Accepts "openai/gpt-5.1-sol" but not "openai/gpt-5.1", since the "-sol" ending is required.
  static const IdPattern PATTERN("^openai/gpt-[0-9.\\-]+-sol$");
  return PATTERN;
}

bool is_variant_id(std::string_view id) noexcept {
  return id.find(':') != std::string_view::npos || id.ends_with("-preview");
}

const ModelInfo* newest_matching(const std::vector<ModelInfo>& list, const IdPattern& pattern) {
  const ModelInfo* best = nullptr;
  for (const ModelInfo& m : list) {
    // Both Auto patterns already refuse a colon and a "-preview" ending; this test keeps the rule
    // for any other pattern passed in.
    if (is_variant_id(m.id) || !pattern.matches(m.id)) continue;
    if (!best || m.created >= best->created) best = &m;
  }
  return best;
}

// Copies the records out of the list, so the result stays valid after the list is gone.
AutoCandidates auto_candidates(const std::vector<ModelInfo>& list) {
  AutoCandidates out;
  if (const ModelInfo* c = newest_matching(list, claude_sonnet_regex())) out.claude_sonnet = *c;
  if (const ModelInfo* g = newest_matching(list, gpt_sol_regex())) out.gpt_sol = *g;
  return out;
}

double blended_price(const ModelInfo& model, double w_in, double w_out) noexcept {
  double sum = w_in + w_out;
  // Guards the division against a zero sum. With weights 3 and 1 and prices 2 and 10, the result
  // is (6 + 10) / 4 = 4.
  if (sum > 0) return (w_in * model.prompt_price + w_out * model.completion_price) / sum;
  return (model.prompt_price + model.completion_price) * 0.5;
}

std::optional<ModelInfo> pick_auto(const std::vector<ModelInfo>& list, double w_in, double w_out) {
  AutoCandidates c = auto_candidates(list);
  if (c.claude_sonnet && c.gpt_sol) {
    if (blended_price(*c.gpt_sol, w_in, w_out) < blended_price(*c.claude_sonnet, w_in, w_out)) return c.gpt_sol;
    return c.claude_sonnet;
  }
  if (c.claude_sonnet) return c.claude_sonnet;
  // Holds the lone GPT Sol candidate, or nothing when neither was found.
  return c.gpt_sol;
}

// ---------------------------------------------------------------- prices.json

std::optional<PriceCache> PriceCache::load(const std::filesystem::path& path) {
  auto text = read_text(path);
  if (!text) return std::nullopt;
  auto node = jsonio::parse_strict(*text);
  if (!node || node->kind != Kind::Object) return std::nullopt;
  PriceCache cache;
  // Only the stamp is required. Other absent keys keep their defaults, and a missing rule stays 0,
  // which serves_auto refuses because it differs from AUTO_RULE.
  bool has_stamp = false;
  for (const jsonio::Member& m : node->members) {
    const Node& v = m.value;
    if (m.key == "fetched_at") {
      if (!read_i64(v, cache.fetched_at)) return std::nullopt;
      has_stamp = true;
    } else if (m.key == "choice") {
      // A null choice is valid: to_json_text writes it when no candidate was found.
      if (v.kind == Kind::Null) continue;
      ModelInfo choice;
      if (!read_model(v, choice)) return std::nullopt;
      cache.choice = std::move(choice);
    } else if (m.key == "candidates") {
      if (!read_models(v, cache.candidates)) return std::nullopt;
    } else if (m.key == "blend_input_weight") {
      if (!read_f64(v, cache.blend_input_weight)) return std::nullopt;
    } else if (m.key == "blend_output_weight") {
      if (!read_f64(v, cache.blend_output_weight)) return std::nullopt;
    } else if (m.key == "rule") {
      // Checked before the cast, which would otherwise cut a larger number down to 32 bits and
      // could make it look like a valid rule.
      if (v.kind != Kind::Unsigned || v.unsigned_ > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
      cache.rule = static_cast<std::uint32_t>(v.unsigned_);
    }
  }
  if (!has_stamp) return std::nullopt;
  return cache;
}

std::string PriceCache::to_json_text() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["fetched_at"] = fetched_at;
  j["choice"] = choice ? model_to_ordered_json(*choice) : nlohmann::ordered_json(nullptr);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ModelInfo& m : candidates) list.push_back(model_to_ordered_json(m));
  j["candidates"] = std::move(list);
  j["blend_input_weight"] = blend_input_weight;
  j["blend_output_weight"] = blend_output_weight;
  j["rule"] = rule;
  return jsonio::write_pretty(j);
}

Status PriceCache::save(const std::filesystem::path& path, const PriceCache& cache) {
  return util::write_atomic(path, cache.to_json_text());
}

bool PriceCache::serves_auto(std::int64_t now) const noexcept {
  // Comparing the rule number retires caches made under another rule even while they are fresh, so
  // a change to how Auto chooses needs a new AUTO_RULE. The stored weights play no part here.
  return rule == AUTO_RULE && choice.has_value() && cache_is_fresh(fetched_at, now);
}

PriceCache price_cache_for(const std::vector<ModelInfo>& list, double w_in, double w_out, std::int64_t now) {
  PriceCache cache;
  cache.fetched_at = now;
  AutoCandidates c = auto_candidates(list);
  // pick_auto finds its candidates in the same list again, so the choice is equal to one of the
  // records stored below. With no candidate the cache is still stamped, but has no choice and
  // never serves Auto.
  cache.choice = pick_auto(list, w_in, w_out);
  if (c.claude_sonnet) cache.candidates.push_back(std::move(*c.claude_sonnet));
  if (c.gpt_sol) cache.candidates.push_back(std::move(*c.gpt_sol));
  cache.blend_input_weight = w_in;
  cache.blend_output_weight = w_out;
  cache.rule = AUTO_RULE;
  return cache;
}

std::filesystem::path models_json_path(const std::filesystem::path& config_dir) {
  return config_dir / "models.json";
}
std::filesystem::path prices_json_path(const std::filesystem::path& config_dir) {
  return config_dir / "prices.json";
}

// ---------------------------------------------------------------- texts

std::string plain_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back to the same double. The
  // scientific form puts exactly one digit before the point, which the arithmetic below relies on.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return "0";
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));  // "-1.25e-07"
  bool negative = sci.starts_with('-');
  if (negative) sci.remove_prefix(1);
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars refuses a leading plus, and to_chars writes one for exponents of zero or more.
  if (exp_text.starts_with('+')) exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  int point = exponent + 1;  // digits before the decimal point
  int n = static_cast<int>(digits.size());
  std::string out = negative ? "-" : "";
  // For 1.25e-07 the digits are "125" and point is -6, so six zeros follow "0." and the text is
  // "0.000000125".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    // For 1500, written 1.5e+03, the digits are "15" and point is 4, so two zeros are appended.
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    // For 12.5 the digits are "125" and point is 2, which splits them into "12" and "5".
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string auto_rule_text_for(double w_in, double w_out) {
  return fmt::format(
      "Auto picks between the newest Claude Sonnet model and the newest OpenAI GPT Sol model on OpenRouter. It uses "
      "the one with the lower blended price per token, ({} \u00D7 prompt price + {} \u00D7 completion price) / {}, and "
      "Claude when they cost the same. The choice is checked when a conversation starts, at most once every 24 hours. "
      "Pick a model in Settings \u203A AI to use a larger one, such as Claude Opus.",
      plain_decimal(w_in), plain_decimal(w_out), plain_decimal(w_in + w_out));
}

std::string auto_rule_text() {
  Config config = settings::load_config();
  return auto_rule_text_for(config.blend_input_weight, config.blend_output_weight);
}

std::string auto_pending_label(std::string_view model_setting) {
  if (Config::model_is_auto(model_setting)) return "Auto \u00B7 chosen when you send";
  return std::string(unicode::trim(model_setting));
}

ModelChoice describe_choice(const ModelInfo& model, const Config& config, std::optional<std::string> note) {
  ModelChoice choice;
  double w_in = config.blend_input_weight;
  double w_out = config.blend_output_weight;
  std::string price_text;
  // With no positive price, price_per_million stays unset and the label carries no price, rather
  // than showing $0.00.
  if (model.prompt_price > 0 || model.completion_price > 0) {
    // A blended price of 0.000004 dollars per token becomes 4 and shows as "$4.00 / M tokens
    // (blended)".
    double per_million = blended_price(model, w_in, w_out) * 1'000'000.0;
    choice.price_per_million = per_million;
    price_text = fmt::format(" \u00B7 ${:.2f} / M tokens (blended)", per_million);
  }
  // Taken from the setting, not from the model: the same model is labelled "Auto" or not depending
  // on how it was selected.
  choice.is_auto = Config::model_is_auto(config.model);
  choice.label = (choice.is_auto ? "Auto \u00B7 " : "") + model.id + price_text;
  choice.id = model.id;
  choice.name = model.name;
  choice.rule_text = auto_rule_text_for(w_in, w_out);
  choice.note = std::move(note);
  choice.image_input = model.image_input;
  choice.file_input = model.file_input;
  return choice;
}

}  // namespace models
