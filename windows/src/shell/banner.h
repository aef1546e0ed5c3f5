// The strip under the toolbar: which note it shows, by priority, and its texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct Banner {
  enum class Kind { None, SetUp, MovePlans, WebView2Missing, Message };
  Kind kind = Kind::None;
  std::string message;  // Message only

  friend bool operator==(const Banner&, const Banner&) = default;
};

struct BannerInput {
  bool repo_open = false;
  // With a repository: no spec.md at the root, or new items would fall back to .plans at
  // the root because no plans folder exists.
  bool needs_set_up = false;
  bool legacy_plans = false;  // the items live in plans/
  bool webview_unavailable = false;
  std::optional<std::string> message;  // the stored note
};

// SetUp, then MovePlans (with a repository), then WebView2Missing, then the stored note.
[[nodiscard]] Banner choose_banner(const BannerInput& in);
// The sentence the banner shows (empty for None).
[[nodiscard]] std::string banner_text(const Banner& banner);
// The action button's caption; empty for Message and None, which have no action.
[[nodiscard]] std::string_view banner_action_caption(Banner::Kind kind);
[[nodiscard]] bool banner_has_action(Banner::Kind kind);
// A different variant, or two notes with different texts.
[[nodiscard]] bool banner_changed(const Banner& shown, const Banner& next);

}  // namespace shell
