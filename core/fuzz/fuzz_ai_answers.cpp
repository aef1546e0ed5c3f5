// What the AI service sends back, as any bytes: a body decodes to valid UTF-8 text
// whatever its charset; an error answer gives a message; a model list reads
// without a crash and its auto choice is one of its models; and an address is
// refused unless it is https, or http to this computer.
#include <string>
#include <string_view>

#include <curl/curl.h>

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
    // As libcurl, which sends the request, reads the address: https to a host, or
    // http to this computer.
    std::string url(INPUT);
    CURLU* u = curl_url();
    char* scheme = nullptr;
    char* host = nullptr;
    bool parsed = u != nullptr && curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
                  curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                  curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    std::string s = scheme != nullptr ? unicode::ascii_lower(scheme) : "";
    std::string h = host != nullptr ? unicode::ascii_lower(host) : "";
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(u);
    FUZZ_CHECK(parsed, "an address libcurl can't read let through");
    FUZZ_CHECK((s == "https" && !h.empty()) || (s == "http" && http::is_loopback_host(h)),
               "let through: scheme " + s + ", host " + h);
  }
  return 0;
}
