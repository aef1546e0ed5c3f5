// The AI service as the assistant sees it: the errors of every request (`AiError`), the
// `Provider` through which the model list, the key check and the chat requests go (the
// OpenRouter service over HTTPS, or the scripted mock), the key check and the model-list
// refresh.
//
// The operations the Parts call asynchronous run to completion on the calling thread: a
// Settings job's thread or an engine worker. Each takes an `http::Abort` that ends its
// request at once (the engine's shutdown).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/src/ai/http.h"
#include "core/src/ai/mock.h"
#include "core/src/ai/models.h"

namespace provider {

enum class AiErrorKind : std::uint8_t {
  KeyRejected = 0,
  OutOfCredit = 1,
  RateLimited = 2,
  Unreachable = 3,
  NoApiKey = 4,
  NotApproved = 5,
  Other = 6,
};

inline constexpr std::string_view API_KEYS_URL = "https://openrouter.ai/settings/keys";
inline constexpr std::string_view CREDITS_URL = "https://openrouter.ai/settings/credits";
inline constexpr std::string_view DEFAULT_BASE_URL = "https://openrouter.ai/api/v1";
inline constexpr std::string_view USER_AGENT = "Scrivana/1.0.2";
inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{20000};

// A failure the user sees: the finished sentence, and the help link and retry flag that
// follow from the kind.
struct AiError {
  std::string message;
  std::string link;
  bool retry = false;
  AiErrorKind kind = AiErrorKind::Other;

  [[nodiscard]] static AiError make(AiErrorKind kind, std::string message);
  [[nodiscard]] static AiError with_text(AiErrorKind kind, std::string_view message);

  friend bool operator==(const AiError&, const AiError&) = default;
};

// "The assistant needs an OpenRouter API key. Create one at … and paste it in Settings › AI. …"
[[nodiscard]] AiError no_key_error();

// An unsuccessful answer of the service: its detail from "/error/message" or the body's
// first 300 characters, and the fixed sentences of 401, 402 and 429.
[[nodiscard]] AiError error_from_response(std::uint16_t status, std::string_view body);
// A failed transport: "Couldn't reach OpenRouter: {}".
[[nodiscard]] AiError unreachable_error(const http::TransportError& error);

class Provider {
 public:
  struct Real {
    std::string base_url;  // never ends in "/"
    std::shared_ptr<http::Client> client;
  };
  struct Mock {
    std::shared_ptr<mock::MockState> state;
  };

  // The mock when `SCRIVANA_AI_MOCK` names a script, else the service at
  // `SCRIVANA_OPENROUTER_URL` or its own address.
  [[nodiscard]] static std::expected<Provider, AiError> from_env();
  [[nodiscard]] static Provider mock(mock::MockScript script);
  [[nodiscard]] static Provider real(std::string base_url, std::shared_ptr<http::Client> client);

  [[nodiscard]] const Real* as_real() const noexcept { return std::get_if<Real>(&variant_); }
  [[nodiscard]] const Mock* as_mock() const noexcept { return std::get_if<Mock>(&variant_); }

  // 0 and nothing for the real service.
  [[nodiscard]] std::uint64_t mock_fetch_count() const;
  [[nodiscard]] std::vector<std::string> mock_requests() const;

 private:
  explicit Provider(std::variant<Real, Mock> variant) : variant_(std::move(variant)) {}
  std::variant<Real, Mock> variant_;
};

// ---- the key check

struct KeyInfo {
  std::string label;
  std::optional<double> limit_remaining;
  double usage = 0;
  bool is_free_tier = false;

  friend bool operator==(const KeyInfo&, const KeyInfo&) = default;
};

// Checks the given key (trimmed), or the stored one when none or only blanks are given.
[[nodiscard]] std::expected<KeyInfo, AiError> check_key(const Provider& provider, std::optional<std::string_view> key,
                                                        const http::Abort& abort = http::Abort::never());
// The Settings page's job: a provider of its own from the environment, then `check_key`.
[[nodiscard]] std::expected<KeyInfo, AiError> key_info_task(std::optional<std::string_view> key,
                                                            const http::Abort& abort = http::Abort::never());

// ---- the model list

// Fetches the list (the mock's, or GET "{}/models"), renews `prices.json` and `models.json`
// in the folder (a failed write is ignored) and gives the list.
[[nodiscard]] std::expected<std::vector<models::ModelInfo>, AiError> refresh_model_list(
    const Provider& provider, const std::filesystem::path& config_dir, double w_in, double w_out, std::int64_t now,
    const http::Abort& abort = http::Abort::never());

}  // namespace provider
