// The YAML reader on any text: no crash, hang or blow-up; what it reads, the
// writer writes as text that reads back as the same value; a string quoted as a
// scalar reads back as that string.
#include <string>
#include <string_view>

#include "core/fuzz/fuzz_support.h"
#include "core/src/base/unicode.h"
#include "core/src/base/yaml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view INPUT = fuzz::as_text(data, size);
  if (Result<yaml::Value> v = yaml::parse(INPUT)) {
    std::string written = yaml::emit(*v);
    Result<yaml::Value> again = yaml::parse(written);
    FUZZ_CHECK(again.has_value(), "written as \"" + fuzz::escaped(written) +
                                      "\", which doesn't read: " + (again ? std::string() : again.error().text));
    FUZZ_CHECK(*again == *v, "written as \"" + fuzz::escaped(written) + "\", which reads as another value");
  }
  if (unicode::is_valid_utf8(INPUT)) {
    std::string line = "k: " + yaml::quote_scalar(INPUT);
    Result<yaml::Value> read = yaml::parse(line);
    const yaml::Value* k = read ? read->find("k") : nullptr;
    FUZZ_CHECK(k != nullptr && k->is_string() && k->text == INPUT, "quoted as \"" + fuzz::escaped(line) + "\"");
  }
  return 0;
}
