// The service's model list reduced to what the assistant uses, its cache `models.json`, the
// Auto choice with its price cache `prices.json`, the texts that explain Auto, and the
// clock that stamps and ages both caches.
//
// Both caches follow one rule: a stamp `fetched_at` is fresh while
// 0 <= now - fetched_at <= 86399 seconds. Both files are replaced whole through
// `util::write_atomic`; a missing or damaged one counts as no cache.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/src/base/error.h"
#include "core/src/settings/config.h"

namespace models {

struct ModelInfo {
  std::string id;
  std::string name;
  std::int64_t created = 0;  // Unix seconds
  double prompt_price = 0;   // dollars per input token
  double completion_price = 0;
  std::uint64_t context_length = 0;
  bool image_input = false;
  bool file_input = false;

  // One element of the service's "data" array; none when it has no string "id".
  [[nodiscard]] static std::optional<ModelInfo> from_openrouter_json(const nlohmann::json& element);

  friend bool operator==(const ModelInfo&, const ModelInfo&) = default;
};

// Every usable model of the service's answer, in its order; empty without a "data" array.
[[nodiscard]] std::vector<ModelInfo> parse_model_list(const nlohmann::json& answer);

// The first record whose id equals `id` byte for byte.
[[nodiscard]] const ModelInfo* find_model(const std::vector<ModelInfo>& list, std::string_view id);

inline constexpr std::int64_t CACHE_FRESH_SECS = 86399;
[[nodiscard]] bool cache_is_fresh(std::int64_t fetched_at, std::int64_t now) noexcept;

// ---- models.json

struct ModelListFile {
  std::int64_t fetched_at = 0;
  std::vector<ModelInfo> list;

  // What the file holds: nothing usable, a stamped list, or a bare list without a stamp.
  using Loaded = std::variant<std::monostate, ModelListFile, std::vector<ModelInfo>>;

  [[nodiscard]] static Loaded load(const std::filesystem::path& path);
  [[nodiscard]] static Status save(const std::filesystem::path& path, const std::vector<ModelInfo>& list,
                                   std::int64_t fetched_at);
  // The file's bytes: compact JSON, keys in ascending byte order, no final newline.
  [[nodiscard]] static std::string to_json_text(const std::vector<ModelInfo>& list, std::int64_t fetched_at);

  friend bool operator==(const ModelListFile&, const ModelListFile&) = default;
};

// ---- the clock

// `SCRIVANA_NOW` when it holds a signed decimal integer (an optional sign, digits, nothing
// else), else the system clock in whole seconds (0 before 1970).
[[nodiscard]] std::int64_t now_secs();
// The UTC date "YYYY-MM-DD" (years -9999 to 9999, "-005" style below zero), else
// "an unknown date".
[[nodiscard]] std::string format_date(std::int64_t unix_secs);

// ---- the Auto choice

// One of the two candidate id patterns, compiled once for the life of the process.
class IdPattern {
 public:
  explicit IdPattern(std::string_view pattern);
  ~IdPattern();
  IdPattern(const IdPattern&) = delete;
  IdPattern& operator=(const IdPattern&) = delete;
  // The pattern matches the whole id (anchored, "$" only at the very end).
  [[nodiscard]] bool matches(std::string_view id) const;

 private:
  void* code_ = nullptr;  // pcre2_code_8
};

[[nodiscard]] const IdPattern& claude_sonnet_regex();
[[nodiscard]] const IdPattern& gpt_sol_regex();

// An id with ":" anywhere or ending in "-preview".
[[nodiscard]] bool is_variant_id(std::string_view id) noexcept;
// The newest matching record that isn't a variant; of equal `created`, the later one.
[[nodiscard]] const ModelInfo* newest_matching(const std::vector<ModelInfo>& list, const IdPattern& pattern);

struct AutoCandidates {
  std::optional<ModelInfo> claude_sonnet;
  std::optional<ModelInfo> gpt_sol;
};
[[nodiscard]] AutoCandidates auto_candidates(const std::vector<ModelInfo>& list);

// Dollars per token, weighted; the plain mean when the weights sum to 0 or less.
[[nodiscard]] double blended_price(const ModelInfo& model, double w_in, double w_out) noexcept;
// GPT Sol only when strictly cheaper; either one alone when the other is missing.
[[nodiscard]] std::optional<ModelInfo> pick_auto(const std::vector<ModelInfo>& list, double w_in, double w_out);

inline constexpr std::uint32_t AUTO_RULE = 2;

// ---- prices.json

struct PriceCache {
  std::int64_t fetched_at = 0;
  std::optional<ModelInfo> choice;
  std::vector<ModelInfo> candidates;  // Claude Sonnet first, each only when found
  double blend_input_weight = 0;
  double blend_output_weight = 0;
  std::uint32_t rule = 0;

  [[nodiscard]] static std::optional<PriceCache> load(const std::filesystem::path& path);
  [[nodiscard]] static Status save(const std::filesystem::path& path, const PriceCache& cache);
  // The file's bytes: two-space indents, keys in field order, no final newline.
  [[nodiscard]] std::string to_json_text() const;

  // The cache may answer an Auto resolution at `now`: fresh, made by this rule, with a choice.
  [[nodiscard]] bool serves_auto(std::int64_t now) const noexcept;

  friend bool operator==(const PriceCache&, const PriceCache&) = default;
};

// The cache a refresh writes for its list.
[[nodiscard]] PriceCache price_cache_for(const std::vector<ModelInfo>& list, double w_in, double w_out,
                                         std::int64_t now);

// The file names inside the configuration folder.
[[nodiscard]] std::filesystem::path models_json_path(const std::filesystem::path& config_dir);
[[nodiscard]] std::filesystem::path prices_json_path(const std::filesystem::path& config_dir);

// ---- texts

// The shortest decimal text that reads back to the same number, never with an exponent
// (3.0 is "3", 0.5 is "0.5", 1e-7 is "0.0000001").
[[nodiscard]] std::string plain_decimal(double value);

[[nodiscard]] std::string auto_rule_text_for(double w_in, double w_out);
// With the weights of the current settings, read anew at each call.
[[nodiscard]] std::string auto_rule_text();
// "Auto · chosen when you send" for an Auto setting, else the setting trimmed.
[[nodiscard]] std::string auto_pending_label(std::string_view model_setting);

// ---- the resolved model as the assistant shows it

struct ModelChoice {
  std::optional<double> price_per_million;
  std::string id;
  std::string name;
  std::string label;
  std::string rule_text;
  std::optional<std::string> note;
  bool is_auto = false;
  bool image_input = false;
  bool file_input = false;

  friend bool operator==(const ModelChoice&, const ModelChoice&) = default;
};

[[nodiscard]] ModelChoice describe_choice(const ModelInfo& model, const Config& config,
                                          std::optional<std::string> note);

}  // namespace models
