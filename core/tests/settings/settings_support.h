// A scratch configuration folder for the settings tests: SCRIVANA_CONFIG_DIR points at a
// fresh folder while it lives.
#pragma once

#include <string>
#include <string_view>

#include "core/tests/support/test_support.h"

namespace settings_test {

class ScratchConfig {
 public:
  ScratchConfig() : env_("SCRIVANA_CONFIG_DIR", os::path_to_display_string(dir_.path() / "config")) {}

  const testing_support::TempDir& dir() const { return dir_; }
  // A file of the configuration folder.
  std::filesystem::path path(std::string_view name) const { return dir_.path() / "config" / os::path_from_utf8(name); }
  void write(std::string_view name, std::string_view bytes) const {
    (void)dir_.write("config/" + std::string(name), bytes);
  }
  std::string read(std::string_view name) const { return dir_.read("config/" + std::string(name)); }
  bool exists(std::string_view name) const { return dir_.exists("config/" + std::string(name)); }

 private:
  testing_support::TempDir dir_;
  testing_support::ScopedEnv env_;
};

}  // namespace settings_test
