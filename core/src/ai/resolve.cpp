/*
 * Finds the details of the configured model, trying sources in order of how current they are. Auto
 * needs a real pick and can fail, while an explicit id ends in a placeholder at worst, so a
 * conversation can still name it. A refresh renews the cache files on disk, but the copies loaded
 * before it stay in memory and serve as the fallback. load_model_list_task applies the same
 * freshness test but returns the whole list.
 */
#include "core/src/ai/resolve.h"

#include <variant>

#include "core/src/base/util.h"

namespace ai {

std::expected<ResolvedModel, provider::AiError> resolve_model(const provider::Provider& provider,
                                                              const std::filesystem::path& config_dir,
                                                              const Config& config, std::int64_t now,
                                                              const http::Abort& abort) {
  using models::ModelInfo;
  // Both caches are read every time: another job may have renewed them.
  std::optional<models::PriceCache> prices = models::PriceCache::load(models::prices_json_path(config_dir));
  // The result is a variant: a list with its fetch time, or a bare list without one, which can't
  // be judged fresh and is therefore tried last.
  models::ModelListFile::Loaded listed = models::ModelListFile::load(models::models_json_path(config_dir));
  double w_in = config.blend_input_weight;
  double w_out = config.blend_output_weight;

  if (Config::model_is_auto(config.model)) {
    ModelInfo model;
    std::optional<std::string> note;
    if (prices && prices->serves_auto(now)) {
      // Relies on serves_auto being true only when a choice is present.
      model = *prices->choice;
    } else {
      auto fetched = provider::refresh_model_list(provider, config_dir, w_in, w_out, now, abort);
      if (fetched) {
        auto pick = models::pick_auto(*fetched, w_in, w_out);
        // The fetch worked but nothing matched, so this is an error and an older cached pick isn't
        // used.
        if (!pick) {
          return std::unexpected(provider::AiError::make(
              provider::AiErrorKind::Other,
              "OpenRouter lists no Claude Sonnet or GPT Sol model, so Auto can't pick one. Choose a model in "
              "Settings."));
        }
        model = std::move(*pick);
      } else if (prices && prices->rule == models::AUTO_RULE && prices->choice) {
        // The old pick serves only if it was made under the current AUTO_RULE. The note gives its
        // date to show that it isn't new.
        model = *prices->choice;
        note = "Using cached model choice from " + models::format_date(prices->fetched_at);
      } else {
        return std::unexpected(std::move(fetched.error()));
      }
    }
    // The choice has to be described before model is moved into the result.
    models::ModelChoice choice = models::describe_choice(model, config, std::move(note));
    return ResolvedModel{std::move(choice), std::move(model), std::nullopt};
  }

  std::string id(unicode::trim(config.model));
  const models::ModelListFile* stamped = std::get_if<models::ModelListFile>(&listed);
  // A fresh list answers without a request. If it lacks the id, the code goes on to fetch, as the
  // model may be newer than the cache.
  if (stamped && models::cache_is_fresh(stamped->fetched_at, now)) {
    if (const ModelInfo* hit = models::find_model(stamped->list, id)) {
      return ResolvedModel{models::describe_choice(*hit, config, std::nullopt), *hit, std::nullopt};
    }
  }
  auto fetched = provider::refresh_model_list(provider, config_dir, w_in, w_out, now, abort);
  const ModelInfo* hit = fetched ? models::find_model(*fetched, id) : nullptr;
  // listed was loaded before the refresh, so an id that has since left the service's list can
  // still be found here. The pointer refers into fetched or listed, and both live until the
  // return.
  if (!hit && stamped) hit = models::find_model(stamped->list, id);
  if (!hit) {
    if (const auto* bare = std::get_if<std::vector<ModelInfo>>(&listed)) hit = models::find_model(*bare, id);
  }
  if (hit) return ResolvedModel{models::describe_choice(*hit, config, std::nullopt), *hit, std::nullopt};

  ModelInfo placeholder;
  placeholder.id = id;
  placeholder.name = id;
  std::string note = "Couldn't load details for " + id + "; prices and attachment support are unknown.";
  // Tells apart a list that arrived without the id from a list that couldn't be fetched.
  std::string reason = fetched ? "OpenRouter's model list doesn't include it." : fetched.error().message;
  models::ModelChoice choice = models::describe_choice(placeholder, config, std::move(note));
  return ResolvedModel{std::move(choice), std::move(placeholder), std::move(reason)};
}

}  // namespace ai

namespace models {

// Follows whatever model the config names, Auto or an explicit id.
std::expected<std::pair<ModelInfo, ModelChoice>, provider::AiError> resolve_auto_task(
    const provider::Provider& provider, const std::filesystem::path& config_dir, const Config& config, std::int64_t now,
    const http::Abort& abort) {
  auto resolved = ai::resolve_model(provider, config_dir, config, now, abort);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return std::pair{std::move(resolved->info), std::move(resolved->choice)};
}

std::expected<std::vector<ModelInfo>, provider::AiError> load_model_list_task(const http::Abort& abort) {
  auto provider = provider::Provider::from_env();
  if (!provider) return std::unexpected(std::move(provider.error()));
  std::filesystem::path dir = settings::config_dir();
  Config config = settings::load_config();
  std::int64_t now = now_secs();
  ModelListFile::Loaded cached = ModelListFile::load(models_json_path(dir));
  if (auto* file = std::get_if<ModelListFile>(&cached); file && cache_is_fresh(file->fetched_at, now)) {
    // The explicit move is needed because list is a member reached through a pointer; a plain
    // return would copy it.
    return std::move(file->list);
  }
  // If this refresh fails the caller gets the error, even when an outdated list was loaded above.
  return provider::refresh_model_list(*provider, dir, config.blend_input_weight, config.blend_output_weight, now,
                                      abort);
}

}  // namespace models
