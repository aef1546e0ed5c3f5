// The settings' TOML on any text: read without a crash, and a table that was read
// is written as text that reads back as the same table, or the writer refuses it.
#include <string>
#include <string_view>

#include "core/fuzz/fuzz_support.h"
#include "core/src/settings/toml_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view INPUT = fuzz::as_text(data, size);
  std::optional<toml::table> table = settings::toml_text::parse(INPUT);
  if (!table) return 0;
  Result<std::string> written = settings::toml_text::write(*table);
  if (!written) return 0;
  std::optional<toml::table> again = settings::toml_text::parse(*written);
  FUZZ_CHECK(again.has_value(), "written as \"" + fuzz::escaped(*written) + "\", which doesn't read");
  FUZZ_CHECK(*again == *table, "written as \"" + fuzz::escaped(*written) + "\", which reads as another table");
  return 0;
}
