/*
 * Picks the one note the strip shows and supplies its wording, working on plain values without any
 * window calls. choose_banner ranks the candidates, and the kind it returns then decides the text,
 * the caption and whether there is a button. Only a Message carries text of its own.
 * banner_changed compares the value on show with a newly chosen one.
 */
#include "windows/src/shell/banner.h"

namespace shell {

Banner choose_banner(const BannerInput& in) {
  // Both flags count only with a repository open; without one they are skipped even when set.
  if (in.repo_open) {
    if (in.needs_set_up) return {Banner::Kind::SetUp, {}};
    if (in.legacy_plans) return {Banner::Kind::MovePlans, {}};
  }
  if (in.webview_unavailable) return {Banner::Kind::WebView2Missing, {}};
  if (in.message) return {Banner::Kind::Message, *in.message};
  return {};
}

std::string banner_text(const Banner& banner) {
  switch (banner.kind) {
    case Banner::Kind::SetUp:
      return "This repo has no spec.md or .plans folder yet. Set Up creates spec.md and .plans/ with features, "
             "bugs and tasks.";
    case Banner::Kind::MovePlans:
      return "This repo keeps its items in plans/. Scrivana now uses .plans/; moving keeps every item.";
    case Banner::Kind::WebView2Missing:
      return "The Microsoft Edge WebView2 Runtime is missing, so Preview and Split can't show. Everything else "
             "works.";
    case Banner::Kind::Message:
      return banner.message;
    case Banner::Kind::None:
      break;
  }
  return {};
}

std::string_view banner_action_caption(Banner::Kind kind) {
  switch (kind) {
    case Banner::Kind::SetUp:
      return "Set Up";
    case Banner::Kind::MovePlans:
      return "Move to .plans";
    case Banner::Kind::WebView2Missing:
      return "Get WebView2";
    case Banner::Kind::Message:
    case Banner::Kind::None:
      break;
  }
  return {};
}

bool banner_has_action(Banner::Kind kind) {
  return kind == Banner::Kind::SetUp || kind == Banner::Kind::MovePlans || kind == Banner::Kind::WebView2Missing;
}

bool banner_changed(const Banner& shown, const Banner& next) {
  if (shown.kind != next.kind) return true;
  // The other kinds have fixed wording, so a difference in their message field is no change.
  return next.kind == Banner::Kind::Message && shown.message != next.message;
}

}  // namespace shell
