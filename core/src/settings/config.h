// The configuration folder and the application settings in config.toml.
//
// Every per-user file of the program lives in one folder (config_dir). config.toml is
// read afresh at every load_config and written whole by save_config, which keeps the
// keys it doesn't know. Nothing here caches: a change saved by one part of the program
// is seen by the next reader.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/src/base/error.h"

namespace settings {

inline constexpr std::string_view DEFAULT_EXPAND_INSTRUCTION =
    "Expand this spec. Ask any questions in an interactive manner to clarify.";

}  // namespace settings

// The settings of config.toml, fields in the file's key names.
struct Config {
  std::string model = "auto";
  bool web_access = true;
  double blend_input_weight = 3.0;
  double blend_output_weight = 1.0;
  std::string expand_instruction = std::string(settings::DEFAULT_EXPAND_INSTRUCTION);

  // The record with every default.
  [[nodiscard]] static Config defaults() { return Config{}; }
  // Blank or "auto" (any ASCII case, blanks around it) means the automatic model choice.
  [[nodiscard]] static bool model_is_auto(std::string_view model) noexcept;
  // The instruction without its outer white space, or DEFAULT_EXPAND_INSTRUCTION when blank.
  [[nodiscard]] static std::string expand_instruction_or_default(std::string_view instruction);

  friend bool operator==(const Config&, const Config&) = default;
};

namespace settings {

// SCRIVANA_CONFIG_DIR when set and not empty (unchanged); else %APPDATA%\Halvexa\Scrivana\config
// when APPDATA is set and not empty; else "scrivana" in the temporary folder. Never fails and
// never creates the folder.
[[nodiscard]] std::filesystem::path config_dir();
// config.toml in config_dir().
[[nodiscard]] std::filesystem::path config_path();

// The settings file's record; a missing, unreadable or invalid file, or a known key of the
// wrong type, gives Config::defaults(). Never fails, never reports.
[[nodiscard]] Config load_config();
// Puts the five keys into the file's table (other keys kept, written in ascending byte order)
// and replaces the file through util::write_atomic. A file that exists but can't be read as
// valid settings is first kept beside it as config.toml.bak.
[[nodiscard]] Status save_config(const Config& config);

}  // namespace settings
