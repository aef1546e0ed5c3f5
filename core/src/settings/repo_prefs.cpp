/*
 * Keeps a filter word and a split fraction for each repository in repos.toml, one table per
 * repository key under "repos". Loading reads the whole file and picks one entry; saving reads it,
 * replaces one entry and writes them all back. Stored values aren't range-checked on the way in or
 * out: applied_filter and applied_split turn them into usable ones, while filter_word and
 * split_from_position work from a choice or a position towards such values.
 */
#include "core/src/settings/repo_prefs.h"

#include <algorithm>
#include <utility>

#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/settings/config.h"
#include "core/src/settings/settings_file.h"
#include "core/src/settings/toml_text.h"

namespace settings {
namespace {

// The file's entries; none when anything in `repos` has the wrong shape or type.
std::optional<ReposFile> repos_from_table(const toml::table& table) {
  ReposFile file;
  const toml::node* repos = table.get("repos");
  // A file without "repos" is valid and empty, which differs from the none that marks a wrong
  // shape.
  if (!repos) return file;
  const auto* entries = repos->as_table();
  if (!entries) return std::nullopt;
  for (auto&& [key, node] : *entries) {
    const auto* entry = node.as_table();
    // One malformed entry rejects the whole file, so the other repositories get default
    // preferences too.
    if (!entry) return std::nullopt;
    RepoPrefs prefs;
    if (const toml::node* filter = entry->get("filter")) {
      const auto* text = filter->as_string();
      if (!text) return std::nullopt;
      prefs.filter = text->get();
    }
    if (const toml::node* split = entry->get("split_fraction")) {
      if (const auto* f = split->as_floating_point()) {
        prefs.split_fraction = f->get();
      } else if (const auto* i = split->as_integer()) {
        prefs.split_fraction = static_cast<double>(i->get());
      } else {
        return std::nullopt;
      }
    }
    file.repos.emplace(std::string(key.str()), std::move(prefs));
  }
  return file;
}

std::optional<ReposFile> read_repos(const SettingsFileRead& read) {
  const auto text = read.text();
  if (!text) return std::nullopt;
  const auto table = toml_text::parse(*text);
  if (!table) return std::nullopt;
  return repos_from_table(*table);
}

}  // namespace

std::filesystem::path repos_path() {
  return config_dir() / "repos.toml";
}

RepoPrefs load_repo_prefs(std::string_view repo_key) {
  const auto file = read_repos(read_settings_file(repos_path()));
  if (!file) return RepoPrefs{};
  const auto found = file->repos.find(repo_key);
  return found == file->repos.end() ? RepoPrefs{} : found->second;
}

Status save_repo_prefs(std::string_view repo_key, const RepoPrefs& prefs) {
  const std::filesystem::path path = repos_path();
  const SettingsFileRead read = read_settings_file(path);
  std::optional<ReposFile> file = read_repos(read);
  if (auto kept = keep_invalid_file(path, read, file.has_value()); !kept) return kept;
  // With no usable file the save starts from an empty set, so the result holds this repository's
  // entry alone.
  if (!file) file.emplace();
  file->repos.insert_or_assign(std::string(repo_key), prefs);

  // The tables are built anew from the records, so just the two known fields of each entry are
  // written; unlike save_config, this carries no other keys over.
  toml::table entries;
  for (const auto& [key, entry] : file->repos) {
    toml::table row;
    row.insert_or_assign("filter", entry.filter);
    row.insert_or_assign("split_fraction", entry.split_fraction);
    entries.insert_or_assign(key, std::move(row));
  }
  toml::table table;
  table.insert_or_assign("repos", std::move(entries));
  auto text = toml_text::write(table);
  if (!text) return error::fail(std::move(text.error()));
  return util::write_atomic(path, *text);
}

ItemFilter applied_filter(std::string_view word) {
  // " Done " folds to "done"; an empty or unknown word ends as All.
  const std::string folded = unicode::ascii_lower(unicode::trim(word));
  if (folded == "open") return ItemFilter::Open;
  if (folded == "done") return ItemFilter::Done;
  return ItemFilter::All;
}

double applied_split(double split_fraction) noexcept {
  // Both bounds are exclusive: 0.94 stays, while 0.05, 0.95 and 1.0 give 0.5. A NaN fails the
  // comparisons and gives 0.5 as well.
  return split_fraction > 0.05 && split_fraction < 0.95 ? split_fraction : 0.5;
}

std::string_view filter_word(ItemFilter filter) noexcept {
  switch (filter) {
    case ItemFilter::Open:
      return "open";
    case ItemFilter::Done:
      return "done";
    case ItemFilter::All:
      break;
  }
  return "all";
}

// Limits a position to 0.15 through 0.85, so 0.02 gives 0.15 and 0.9 gives 0.85. This range lies
// inside the one applied_split accepts, so a result from here passes through it unchanged; keep it
// so when changing either pair of bounds.
double split_from_position(double fraction) noexcept {
  if (!(fraction >= 0.15)) return 0.15;  // also a NaN from an empty area
  return std::min(fraction, 0.85);
}

}  // namespace settings
