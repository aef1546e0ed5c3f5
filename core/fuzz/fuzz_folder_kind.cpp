// A folder marker (.tavrel.toml) of any content: read without a crash, always
// present once the file exists, and a kind only when a "kind" line names one.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/fuzz/fuzz_support.h"
#include "core/src/base/unicode.h"
#include "core/src/repo/classify.h"

namespace {

// A scratch folder of this process, removed when the run ends.
struct Scratch {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("scrivana-fuzz-folder-kind-" + std::to_string(::getpid()));
  Scratch() { std::filesystem::create_directories(dir); }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const std::filesystem::path& folder() {
  static const Scratch scratch;
  return scratch.dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view INPUT = fuzz::as_text(data, size);
  std::filesystem::path file = folder() / ".tavrel.toml";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return 0;
  bool written = std::fwrite(INPUT.data(), 1, INPUT.size(), f) == INPUT.size();
  written = std::fclose(f) == 0 && written;
  if (!written) return 0;
  instructions::FolderMarker marker = instructions::read_folder_kind(folder());
  // Text that isn't UTF-8 doesn't read, and counts as no marker.
  bool readable = unicode::is_valid_utf8(INPUT);
  FUZZ_CHECK(marker.present == readable, "present " + std::to_string(marker.present));
  if (marker.kind) FUZZ_CHECK(INPUT.find("kind") != std::string_view::npos, "a kind without a kind line");
  return 0;
}
