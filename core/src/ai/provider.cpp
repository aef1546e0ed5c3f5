/*
 * Talks to OpenRouter over HTTP, or to a scripted mock that needs no network, and turns failures
 * into AiError values ready to show. Provider::from_env picks one of the two, and check_key and
 * refresh_model_list branch on that choice. On the real path both send one GET and check in the
 * same order: transport, status 200, valid JSON. The error kind alone decides the help link and
 * the retry flag. Copies of a Provider share its client or mock state through a shared pointer.
 */
#include "core/src/ai/provider.h"

#include <utility>

#include "core/src/base/jsonio.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/settings/config.h"
#include "core/src/settings/keystore.h"

namespace provider {

namespace {

// Kinds without a page that helps give an empty view, which becomes an empty link in the error.
std::string_view link_of(AiErrorKind kind) {
  switch (kind) {
    case AiErrorKind::KeyRejected:
    case AiErrorKind::NoApiKey:
      return API_KEYS_URL;
    case AiErrorKind::OutOfCredit:
      return CREDITS_URL;
    default:
      return {};
  }
}

// These kinds may succeed when the same request is repeated. For the others something has to
// change first, such as the key, the credit or an approval. HTTP 503 is mapped to Other, so it
// counts as worth retrying.
bool retry_of(AiErrorKind kind) {
  return kind == AiErrorKind::RateLimited || kind == AiErrorKind::Unreachable || kind == AiErrorKind::Other;
}

// Gives null both for a missing key and for a value that isn't an object, so lookups can be
// chained without exceptions. A member holding JSON null gives a valid pointer, which is why
// callers also test the type. The pointer is into value and lives no longer than it does.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// The first `count` characters of a text (all of it when it is shorter).
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    // Stops at the first byte of the character after the last one wanted, so the view ends on a
    // boundary. "a…b" with count 2 stops at index 4 and keeps "a…".
    if (chars == count) return text.substr(0, i);
    ++chars;
  }
  return text;
}

// The request paths begin with "/", so "host/v1//" has to become "host/v1" for the joined address
// to have a single slash.
std::string without_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// One GET to the service; the answer's status and its body as text.
struct Answer {
  // Whatever status the server sent: get succeeds for 404 as well as for 200, and callers must
  // compare it themselves.
  int status = 0;
  std::string text;
};

std::expected<Answer, AiError> get(const Provider::Real& real, std::string path, std::vector<http::Header> headers,
                                   const http::Abort& abort) {
  http::Request request;
  request.method = "GET";
  request.url = real.base_url + path;
  request.headers = std::move(headers);
  auto response = real.client->send(std::move(request), abort);
  if (!response) return std::unexpected(unreachable_error(response.error()));
  // The body can still fail after the status has arrived. Both failures are reported as
  // Unreachable, and the same abort covers both steps.
  auto text = response->text(abort);
  if (!text) return std::unexpected(unreachable_error(text.error()));
  return Answer{response->status(), std::move(*text)};
}

}  // namespace

// ---------------------------------------------------------------- errors

AiError AiError::make(AiErrorKind kind, std::string message) {
  // Link and retry are derived here rather than passed in, so errors built through make agree with
  // their kind.
  return AiError{std::move(message), std::string(link_of(kind)), retry_of(kind), kind};
}

AiError AiError::with_text(AiErrorKind kind, std::string_view message) {
  return make(kind, std::string(message));
}

// The address appears in the sentence and, through the kind, in the link field too.
AiError no_key_error() {
  return AiError::make(AiErrorKind::NoApiKey, "The assistant needs an OpenRouter API key. Create one at " +
                                                  std::string(API_KEYS_URL) +
                                                  " and paste it in Settings \u203A AI. Everything except the AI "
                                                  "works without a key.");
}

// With status 429 and the body {"error":{"message":"Slow down"}} the result reads "OpenRouter is
// rate limiting requests. Slow down". A body that isn't JSON, or has another shape, is quoted
// directly.
AiError error_from_response(std::uint16_t status, std::string_view body) {
  std::string detail;
  bool found = false;
  if (auto json = jsonio::parse(body)) {
    if (const nlohmann::json* error = member(*json, "error")) {
      if (const nlohmann::json* message = member(*error, "message"); message && message->is_string()) {
        detail = message->get<std::string>();
        found = true;
      }
    }
  }
  // The flag keeps an empty message apart from a missing one: an empty string sent by the service
  // stays empty and isn't replaced by the raw body.
  if (!found) detail = std::string(first_chars(body, 300));
  // 401 and 402 have fixed sentences and drop the detail; 429 and the default append it.
  switch (status) {
    case 429:
      return AiError::make(AiErrorKind::RateLimited, "OpenRouter is rate limiting requests. " + detail);
    case 402:
      return AiError::make(AiErrorKind::OutOfCredit, "Out of credit. Add credits on OpenRouter to continue.");
    case 401:
      return AiError::make(AiErrorKind::KeyRejected, "Key rejected. Check the OpenRouter API key in Settings.");
    default:
      return AiError::make(AiErrorKind::Other, "OpenRouter returned HTTP " + std::to_string(status) + ". " + detail);
  }
}

AiError unreachable_error(const http::TransportError& error) {
  return AiError::make(AiErrorKind::Unreachable, "Couldn't reach OpenRouter: " + error.text);
}

// ---------------------------------------------------------------- the provider

std::expected<Provider, AiError> Provider::from_env() {
  // An empty variable counts as unset. Once a script is named, a problem with it is returned as an
  // error and the real service isn't used instead.
  if (auto path = os::get_env("SCRIVANA_AI_MOCK"); path && !path->empty()) {
    auto bytes = os::read_file(os::path_from_utf8(*path));
    if (!bytes) {
      return std::unexpected(AiError::make(
          AiErrorKind::Other, "Couldn't read the mock script " + *path + ": " + os::describe(bytes.error())));
    }
    if (!unicode::is_valid_utf8(*bytes)) {
      return std::unexpected(AiError::make(
          AiErrorKind::Other, "Couldn't read the mock script " + *path + ": stream did not contain valid UTF-8"));
    }
    auto script = mock::MockScript::from_json_text(*bytes);
    if (!script) {
      return std::unexpected(
          AiError::make(AiErrorKind::Other, "The mock script " + *path + " isn't valid: " + script.error()));
    }
    // This calls the static member. In mock::MockScript the same name means the namespace, since
    // functions are ignored when a name before :: is looked up.
    return mock(std::move(*script));
  }
  // Tested before the client is created, so a library built without TLS gets its own message here
  // instead of failing at the first request.
  if (http::tls_backend().empty()) {
    return std::unexpected(AiError::make(AiErrorKind::Other,
                                         "Couldn't load the system certificates: the HTTP library has no TLS support"));
  }
  auto client = http::Client::create(http::ClientOptions{std::string(USER_AGENT), CONNECT_TIMEOUT});
  if (!client)
    return std::unexpected(AiError::make(AiErrorKind::Other, "Couldn't set up HTTPS: " + client.error().text));
  std::string base(DEFAULT_BASE_URL);
  if (auto url = os::get_env("SCRIVANA_OPENROUTER_URL"); url && !url->empty()) base = std::move(*url);
  // The override and the default address both pass through the slash removal.
  return real(without_trailing_slashes(std::move(base)), std::move(*client));
}

// The state is shared, so fetch counts and logged requests are seen through every copy of this
// Provider.
Provider Provider::mock(mock::MockScript script) {
  return Provider(Mock{std::make_shared<mock::MockState>(std::move(script))});
}

// Takes the address as given; a caller that doesn't come through from_env has to strip trailing
// slashes first.
Provider Provider::real(std::string base_url, std::shared_ptr<http::Client> client) {
  return Provider(Real{std::move(base_url), std::move(client)});
}

std::uint64_t Provider::mock_fetch_count() const {
  const Mock* m = as_mock();
  return m ? m->state->fetch_count() : 0;
}

std::vector<std::string> Provider::mock_requests() const {
  const Mock* m = as_mock();
  return m ? m->state->request_log() : std::vector<std::string>();
}

// ---------------------------------------------------------------- the key check

std::expected<KeyInfo, AiError> check_key(const Provider& provider, std::optional<std::string_view> key,
                                          const http::Abort& abort) {
  std::string key_text;
  if (key) key_text = std::string(unicode::trim(*key));
  // The mock answers whatever key was given and doesn't look for a stored one, so this branch
  // comes before the key is resolved. Without a key record in the script it reports a remaining
  // limit of 10 and a usage of 0.
  if (const Provider::Mock* m = provider.as_mock()) {
    KeyInfo info;
    if (auto record = m->state->key()) {
      info.label = record->label;
      info.limit_remaining = record->limit_remaining;
      info.usage = record->usage;
    } else {
      info.label = "mock key";
      info.limit_remaining = 10;
      info.usage = 0;
    }
    return info;
  }
  // Real and Mock are the only alternatives and the mock has returned above, so the pointer isn't
  // null.
  const Provider::Real& real = *provider.as_real();
  if (key_text.empty()) {
    auto stored = settings::load_api_key();
    if (!stored) return std::unexpected(no_key_error());
    // The stored key is used as loaded; only a key passed in is trimmed.
    key_text = std::move(stored->text);
  }
  std::vector<http::Header> headers;
  headers.push_back(http::Header{"Authorization", "Bearer " + key_text, true});
  // Overwrites the local copy. This has to follow the header line, which still reads key_text.
  std::fill(key_text.begin(), key_text.end(), '\0');
  auto answer = get(real, "/key", std::move(headers), abort);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status != 200)
    return std::unexpected(error_from_response(static_cast<std::uint16_t>(answer->status), answer->text));
  // A 200 answer that isn't JSON comes from something in between (a proxy, a captive
  // portal), not from the service: it says nothing about the key.
  auto json = jsonio::parse(answer->text);
  if (!json) {
    return std::unexpected(
        AiError::make(AiErrorKind::Other, "OpenRouter's answer to the key check isn't valid JSON: " + json.error()));
  }
  // A missing field or one of the wrong type keeps its default instead of failing the check. A
  // null limit_remaining leaves the optional empty, which stays distinct from a limit of 0.
  KeyInfo info;
  if (const nlohmann::json* data = member(*json, "data")) {
    if (const nlohmann::json* label = member(*data, "label"); label && label->is_string())
      info.label = label->get<std::string>();
    if (const nlohmann::json* limit = member(*data, "limit_remaining"); limit && limit->is_number())
      info.limit_remaining = limit->get<double>();
    if (const nlohmann::json* usage = member(*data, "usage"); usage && usage->is_number())
      info.usage = usage->get<double>();
    if (const nlohmann::json* free = member(*data, "is_free_tier"); free && free->is_boolean())
      info.is_free_tier = free->get<bool>();
  }
  return info;
}

std::expected<KeyInfo, AiError> key_info_task(std::optional<std::string_view> key, const http::Abort& abort) {
  auto provider = Provider::from_env();
  if (!provider) return std::unexpected(std::move(provider.error()));
  return check_key(*provider, key, abort);
}

// ---------------------------------------------------------------- the model list

std::expected<std::vector<models::ModelInfo>, AiError> refresh_model_list(const Provider& provider,
                                                                          const std::filesystem::path& config_dir,
                                                                          double w_in, double w_out, std::int64_t now,
                                                                          const http::Abort& abort) {
  nlohmann::json answer;
  if (const Provider::Mock* m = provider.as_mock()) {
    auto models = m->state->fetch_models();
    // Reported as Unreachable, so it carries the retry flag like a failed connection.
    if (!models) return std::unexpected(AiError::make(AiErrorKind::Unreachable, "The mock script has no model list."));
    answer = std::move(*models);
  } else {
    // No headers are passed, so the list is requested without a key.
    auto got = get(*provider.as_real(), "/models", {}, abort);
    if (!got) return std::unexpected(std::move(got.error()));
    if (got->status != 200)
      return std::unexpected(error_from_response(static_cast<std::uint16_t>(got->status), got->text));
    auto json = jsonio::parse(got->text);
    if (!json)
      return std::unexpected(AiError::make(AiErrorKind::Other, "The model list isn't valid JSON: " + json.error()));
    answer = std::move(*json);
  }
  // Mock and service answers meet here and go through the same parser. Both cache files below are
  // then written from this one list with the same now.
  std::vector<models::ModelInfo> list = models::parse_model_list(answer);
  // A cache that can't be written only costs a fetch next time.
  (void)models::PriceCache::save(models::prices_json_path(config_dir), models::price_cache_for(list, w_in, w_out, now));
  (void)models::ModelListFile::save(models::models_json_path(config_dir), list, now);
  return list;
}

}  // namespace provider
