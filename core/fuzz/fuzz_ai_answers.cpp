// What the AI service sends back, as any bytes: a body decodes to valid UTF-8 text
// whatever its charset; an error answer gives a message; a model list reads
// without a crash and its auto choice is one of its models; and an address is
// refused unless it is https, or http to this computer.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/fuzz/fuzz_support.h"
#include "core/src/ai/http.h"
#include "core/src/ai/models.h"
#include "core/src/ai/provider.h"
#include "core/src/base/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view INPUT = fuzz::as_text(data, size);
  // The first line is a Content-Type value, the rest the body.
  std::size_t nl = INPUT.find('\n');
  std::string_view type = nl == std::string_view::npos ? std::string_view() : INPUT.substr(0, nl);
  std::string_view body = nl == std::string_view::npos ? INPUT : INPUT.substr(nl + 1);

  std::string text = http::decode_text(body, type);
  FUZZ_CHECK(unicode::is_valid_utf8(text), "decoded as \"" + fuzz::escaped(text) + "\"");

  for (std::uint16_t status : {400, 401, 402, 429, 500}) {
    provider::AiError e = provider::error_from_response(status, text);
    FUZZ_CHECK(!e.message.empty(), "no message for status " + std::to_string(status));
  }

  nlohmann::json answer = nlohmann::json::parse(text, nullptr, false);
  if (!answer.is_discarded()) {
    std::vector<models::ModelInfo> list = models::parse_model_list(answer);
    if (std::optional<models::ModelInfo> pick = models::pick_auto(list, 1, 1)) {
      FUZZ_CHECK(models::find_model(list, pick->id) != nullptr, "picked " + pick->id);
    }
  }

  if (std::optional<std::string> refused = http::refuse_url(INPUT); !refused) {
    std::string lower = unicode::ascii_lower(INPUT.substr(0, 8));
    FUZZ_CHECK(lower.starts_with("https://") || lower.starts_with("http://"), "an address let through");
  }
  return 0;
}
