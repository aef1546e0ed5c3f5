/*
 * Finds the per-user configuration folder and moves the application settings between config.toml
 * and a Config record. Loading goes from the file read through the TOML parse to a type check of
 * the known keys, and a failure at any of these steps ends in the defaults. Saving repeats the
 * same read and check first, because it needs the old table to carry unknown keys over and the
 * verdict to decide whether the old file must be kept.
 */
#include "core/src/settings/config.h"

#include <system_error>
#include <utility>

#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/settings/settings_file.h"
#include "core/src/settings/toml_text.h"

bool Config::model_is_auto(std::string_view model) noexcept {
  const std::string_view trimmed = unicode::trim(model);
  // " AUTO " trims to four matching letters and counts as automatic; "auto-x" has six bytes and is
  // taken as a model name.
  return trimmed.empty() || (trimmed.size() == 4 && unicode::ascii_iequals(trimmed, "auto"));
}

std::string Config::expand_instruction_or_default(std::string_view instruction) {
  const std::string_view trimmed = unicode::trim(instruction);
  return std::string(trimmed.empty() ? settings::DEFAULT_EXPAND_INSTRUCTION : trimmed);
}

namespace settings {
namespace {

// A weight may be written as a TOML float or integer.
std::optional<double> as_number(const toml::node& node) {
  // The typed accessors don't convert, so a weight written as 3 is missed here and picked up by
  // the integer branch as 3.0.
  if (const auto* f = node.as_floating_point()) return f->get();
  if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
  return std::nullopt;
}

// The record of the file's table; none when one of the five keys has the wrong type.
std::optional<Config> config_from_table(const toml::table& table) {
  // Starting from the defaults lets a file leave keys out: one holding only web_access = false
  // still gives model "auto" and weights 3.0 and 1.0.
  Config config = Config::defaults();
  if (const toml::node* node = table.get("model")) {
    const auto* text = node->as_string();
    if (!text) return std::nullopt;
    config.model = text->get();
  }
  if (const toml::node* node = table.get("web_access")) {
    const auto* flag = node->as_boolean();
    if (!flag) return std::nullopt;
    config.web_access = flag->get();
  }
  if (const toml::node* node = table.get("blend_input_weight")) {
    const auto weight = as_number(*node);
    if (!weight) return std::nullopt;
    config.blend_input_weight = *weight;
  }
  if (const toml::node* node = table.get("blend_output_weight")) {
    const auto weight = as_number(*node);
    if (!weight) return std::nullopt;
    config.blend_output_weight = *weight;
  }
  if (const toml::node* node = table.get("expand_instruction")) {
    const auto* text = node->as_string();
    if (!text) return std::nullopt;
    config.expand_instruction = text->get();
  }
  return config;
}

}  // namespace

std::filesystem::path config_dir() {
  if (auto dir = os::get_env("SCRIVANA_CONFIG_DIR"); dir && !dir->empty()) return os::path_from_utf8(*dir);
  if (auto appdata = os::get_env("APPDATA"); appdata && !appdata->empty())
    return os::path_from_utf8(*appdata) / "Halvexa" / "Scrivana" / "config";
  std::error_code ec;
  // The error_code overload doesn't throw when there is no temporary folder; the cleared path then
  // makes the result the relative "scrivana".
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  // Without a temporary folder the current folder is the last resort.
  if (ec) temp.clear();
  return temp / "scrivana";
}

std::filesystem::path config_path() {
  return config_dir() / "config.toml";
}

Config load_config() {
  const SettingsFileRead read = read_settings_file(config_path());
  const auto text = read.text();
  if (!text) return Config::defaults();
  const auto table = toml_text::parse(*text);
  if (!table) return Config::defaults();
  // The record is taken whole or not at all: model = 5 beside web_access = false gives web_access
  // true again.
  return config_from_table(*table).value_or(Config::defaults());
}

Status save_config(const Config& config) {
  const std::filesystem::path path = config_path();
  const SettingsFileRead read = read_settings_file(path);
  toml::table table;
  bool valid = false;
  if (const auto text = read.text()) {
    if (auto parsed = toml_text::parse(*text)) {
      valid = config_from_table(*parsed).has_value();
      // The table is taken over even when a known key has the wrong type, so the unknown keys
      // survive and the assignments below replace the bad value. Text that doesn't parse leaves
      // the table empty.
      table = std::move(*parsed);
    }
  }
  // This has to come before the write, which replaces the old content; if it fails, the save stops
  // with config.toml not yet rewritten.
  if (auto kept = keep_invalid_file(path, read, valid); !kept) return kept;

  table.insert_or_assign("model", config.model);
  table.insert_or_assign("web_access", config.web_access);
  table.insert_or_assign("blend_input_weight", config.blend_input_weight);
  table.insert_or_assign("blend_output_weight", config.blend_output_weight);
  table.insert_or_assign("expand_instruction", config.expand_instruction);
  auto text = toml_text::write(table);
  if (!text) return error::fail(std::move(text.error()));
  return util::write_atomic(path, *text);
}

}  // namespace settings
