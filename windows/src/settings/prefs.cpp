/*
 * Turns the preferences record into JSON text and back, and loads and saves the file that holds
 * it. Reading runs the text through an event parser that fills a record directly and stops at the
 * first wrong type, repeated key or unexpected nesting, so the caller gets a whole record or none.
 * Both saves read the stored file first, because what that read gives decides whether the old file
 * must be set aside before new text replaces it. The list helpers at the end compare paths with
 * ASCII case ignored, and push_recent builds on one of them.
 */
#include "windows/src/settings/prefs.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>

#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/settings/config.h"
#include "core/src/settings/settings_file.h"

void Prefs::push_recent(std::string_view path) {
  prefs::push_front_unique(recents, path);
  // The cut follows the insert: with 12 entries and a new path the list grows to 13 and its oldest
  // entry, at the end, goes. A longer list read from the file is cut here too.
  if (recents.size() > prefs::MAX_RECENTS) recents.resize(prefs::MAX_RECENTS);
}

namespace prefs {
namespace {

// ---- reading ----

enum class Field {
  Favorites,
  Recents,
  SidebarWidth,
  ListWidth,
  AssistantWidth,
  AssistantVisible,
  View,
  Window,
  Maximized,
  ReopenLastRepo,
  ComposerHeight,
  // A key outside the table; its value is skipped, not refused.
  Unknown,
};

// The match is exact and case-sensitive. A new key needs an enumerator, an entry here, a case in
// the reader and a line in to_json.
Field field_of(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, Field>, 11> FIELDS{{
      {"favorites", Field::Favorites},
      {"recents", Field::Recents},
      {"sidebar_width", Field::SidebarWidth},
      {"list_width", Field::ListWidth},
      {"assistant_width", Field::AssistantWidth},
      {"assistant_visible", Field::AssistantVisible},
      {"view", Field::View},
      {"window", Field::Window},
      {"maximized", Field::Maximized},
      {"reopen_last_repo", Field::ReopenLastRepo},
      {"composer_height", Field::ComposerHeight},
  }};
  for (const auto& [name, field] : FIELDS)
    if (name == key) return field;
  return Field::Unknown;
}

// One pass over the JSON events. The top-level object's members go straight into the
// record, each value checked against its key's type; a key that stands twice stops the
// reading; an unknown key is skipped with whatever it holds. Returning false ends the
// parse, and the caller then takes the defaults.
class PrefsReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Starts with the defaults, so a key the file leaves out keeps its default.
  Prefs prefs;

  bool null() override {
    if (skipping() || unknown_member()) return true;
    // Only window may be null, which clears the rectangle. A null under another known key, inside
    // a known array or as the whole text ends the parse.
    if (depth_ == 1 && field_ == Field::Window) {
      prefs.window.reset();
      return true;
    }
    return false;
  }

  bool boolean(bool value) override {
    if (skipping() || unknown_member()) return true;
    // Inside an array field_ still names the array's key, so the depth has to be tested before the
    // key is trusted to describe this value.
    if (depth_ != 1) return false;
    switch (field_) {
      case Field::AssistantVisible:
        prefs.assistant_visible = value;
        return true;
      case Field::Maximized:
        prefs.maximized = value;
        return true;
      case Field::ReopenLastRepo:
        prefs.reopen_last_repo = value;
        return true;
      default:
        return false;
    }
  }

  bool number_integer(number_integer_t value) override {
    if (skipping() || unknown_member()) return true;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
      return false;
    return integer(static_cast<std::int32_t>(value));
  }

  bool number_unsigned(number_unsigned_t value) override {
    if (skipping() || unknown_member()) return true;
    // Checked before the cast, which would turn 4294967536 into 240 and let it pass as a width.
    if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int32_t>::max())) return false;
    return integer(static_cast<std::int32_t>(value));
  }

  // A fraction or an exponent is never one of our numbers.
  bool number_float(number_float_t, const string_t&) override { return skipping() || unknown_member(); }

  bool string(string_t& value) override {
    if (skipping() || unknown_member()) return true;
    // Any text is taken; whether it names a view isn't checked while reading.
    if (depth_ == 1 && field_ == Field::View) {
      prefs.view = std::move(value);
      return true;
    }
    // list_ is set only while favorites or recents is open, so a string inside the window array is
    // refused.
    if (depth_ == 2 && list_ != nullptr) {
      list_->push_back(std::move(value));
      return true;
    }
    return false;
  }

  // JSON text never raises this event, but the interface requires the method.
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    // Inside a skipped value only the depth is counted, so that close can recognise the end of the
    // outermost skipped container.
    if (skipping()) return ++depth_, true;
    if (depth_ == 0) return ++depth_, true;
    // No known key holds an object, so below the top level one is accepted only under an unknown
    // key.
    if (unknown_member()) return start_skip();
    return false;
  }

  bool end_object() override { return close(); }

  bool start_array(std::size_t) override {
    if (skipping()) return ++depth_, true;
    if (unknown_member()) return start_skip();
    // Refuses an array as the whole text and an array nested in a known one.
    if (depth_ != 1) return false;
    switch (field_) {
      case Field::Favorites:
        list_ = &prefs.favorites;
        break;
      case Field::Recents:
        list_ = &prefs.recents;
        break;
      case Field::Window:
        in_window_ = true;
        window_count_ = 0;
        break;
      default:
        return false;
    }
    ++depth_;
    return true;
  }

  bool end_array() override {
    if (!skipping() && depth_ == 2) {
      if (in_window_) {
        // Exactly four numbers make a rectangle: [0, 0, 800] ends the parse here, and a fifth
        // number already does so in integer.
        if (window_count_ != 4) return false;
        prefs.window = Prefs::WindowRect{window_[0], window_[1], window_[2], window_[3]};
        in_window_ = false;
      }
      // Left set, the pointer would let a string in a later window array land in favorites or
      // recents.
      list_ = nullptr;
    }
    return close();
  }

  bool key(string_t& key) override {
    if (skipping()) return true;
    // Unknown keys are recorded as well, so repeating one of them also ends the parse. Keys inside
    // a skipped value never get here and may repeat.
    if (!seen_.insert(key).second) return false;
    field_ = field_of(key);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  [[nodiscard]] bool skipping() const noexcept { return skip_depth_ != 0; }
  // A value of an unknown key, directly in the top-level object.
  [[nodiscard]] bool unknown_member() const noexcept { return depth_ == 1 && field_ == Field::Unknown; }

  // The depth is raised before it is noted: a container under an unknown top-level key gives
  // skip_depth_ 2. Plain values of unknown keys need no skip, as their own events pass over them.
  bool start_skip() {
    ++depth_;
    skip_depth_ = depth_;
    return true;
  }

  // Compares before lowering the depth. In {"x": [[1]]} the inner array ends at depth 3 and the
  // skip goes on; the outer one ends at 2, clears it and leaves depth 1.
  bool close() {
    if (depth_ == skip_depth_) skip_depth_ = 0;
    --depth_;
    return true;
  }

  // Both number events end here once the value fits 32 bits. An integer in favorites or recents is
  // at depth 2 without in_window_ and is refused.
  bool integer(std::int32_t value) {
    if (depth_ == 2 && in_window_) {
      if (window_count_ == 4) return false;
      window_[window_count_++] = value;
      return true;
    }
    if (depth_ != 1) return false;
    switch (field_) {
      case Field::SidebarWidth:
        prefs.sidebar_width = value;
        return true;
      case Field::ListWidth:
        prefs.list_width = value;
        return true;
      case Field::AssistantWidth:
        prefs.assistant_width = value;
        return true;
      case Field::ComposerHeight:
        prefs.composer_height = value;
        return true;
      default:
        return false;
    }
  }

  int depth_ = 0;       // containers open at this event
  int skip_depth_ = 0;  // the depth of the unknown value being skipped, 0 when none
  Field field_ = Field::Unknown;
  std::set<std::string, std::less<>> seen_;
  // Points into prefs and owns nothing, so the reader must stay in place during a parse.
  std::vector<std::string>* list_ = nullptr;
  bool in_window_ = false;
  std::array<std::int32_t, 4> window_{};
  int window_count_ = 0;
};

// ---- writing ----

void put_string(std::string& out, std::string_view raw) {
  static constexpr char HEX[] = "0123456789abcdef";
  // A text that isn't UTF-8 couldn't be read back; the file must always read.
  const std::string text = unicode::to_valid_utf8(raw);
  out += '"';
  for (char ch : text) {
    // Unsigned, because a negative char from a multi-byte sequence would pass the test for control
    // characters below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += HEX[c >> 4];
          out += HEX[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// The key isn't escaped, so it must hold no quotes, backslashes or control characters.
void put_key(std::string& out, std::string_view key) {
  out += "  \"";
  out += key;
  out += "\": ";
}

void put_strings(std::string& out, const std::vector<std::string>& list) {
  if (list.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (std::size_t i = 0; i < list.size(); ++i) {
    out += "    ";
    put_string(out, list[i]);
    // No comma after the last entry: the parser would refuse the file.
    out += i + 1 < list.size() ? ",\n" : "\n";
  }
  out += "  ]";
}

const char* bool_text(bool value) {
  return value ? "true" : "false";
}

// The file as it stands, when it exists and holds a valid record.
struct StoredPrefs {
  settings::SettingsFileRead read;
  // None both when there was no text and when the text didn't parse.
  std::optional<Prefs> prefs;
};

StoredPrefs read_stored(const std::filesystem::path& path) {
  StoredPrefs stored{settings::read_settings_file(path), std::nullopt};
  if (const auto text = stored.read.text()) stored.prefs = parse_json(*text);
  return stored;
}

// stored must come from a read of the same path just before. When setting the old file aside
// fails, the function returns without writing, so that file isn't replaced.
void write_file(const std::filesystem::path& path, const StoredPrefs& stored, const Prefs& prefs) {
  // Nothing is reported: a failed save is silent and the next one tries again.
  if (!settings::keep_invalid_file(path, stored.read, stored.prefs.has_value())) return;
  (void)util::write_atomic(path, to_json(prefs));
}

}  // namespace

std::filesystem::path prefs_path() {
  return settings::config_dir() / "windows-app.json";
}

std::optional<Prefs> parse_json(std::string_view text) {
  // After the object only white space may follow; JSON's own four characters are the
  // parser's, the rest of Unicode's White_Space is taken off here.
  const std::string_view body = unicode::trim_end(text);
  PrefsReader reader;
  // On failure the reader may be half filled, so its record is dropped.
  if (!nlohmann::json::sax_parse(body.begin(), body.end(), &reader, nlohmann::json::input_format_t::json, true))
    return std::nullopt;
  return std::move(reader.prefs);
}

Prefs load(bool ui_test) {
  const settings::SettingsFileRead read = settings::read_settings_file(prefs_path());
  std::optional<Prefs> parsed;
  if (const auto text = read.text()) parsed = parse_json(*text);
  // One damaged value costs the whole record: a list_width written as a string loses the favorites
  // too.
  Prefs prefs = parsed ? std::move(*parsed) : Prefs::defaults();
  // A stored 10 becomes 56 and 9000 becomes 4000; the other numbers are used as read.
  prefs.composer_height = std::clamp(prefs.composer_height, MIN_COMPOSER_HEIGHT, MAX_COMPOSER_HEIGHT);
  if (ui_test) {
    Prefs kept = Prefs::defaults();
    kept.favorites = std::move(prefs.favorites);
    kept.recents = std::move(prefs.recents);
    kept.composer_height = prefs.composer_height;
    return kept;
  }
  return prefs;
}

void save(const Prefs& prefs) {
  const std::filesystem::path path = prefs_path();
  write_file(path, read_stored(path), prefs);
}

void save_ui_test(const Prefs& live) {
  const std::filesystem::path path = prefs_path();
  const StoredPrefs stored = read_stored(path);
  // Without a valid file the fields not taken from live are written with their defaults.
  Prefs merged = stored.prefs.value_or(Prefs::defaults());
  merged.favorites = live.favorites;
  merged.recents = live.recents;
  merged.composer_height = live.composer_height;
  write_file(path, stored, merged);
}

// Every key written here must be known to field_of, or the next load would skip its value.
std::string to_json(const Prefs& prefs) {
  std::string out = "{\n";
  const auto number = [&out](std::string_view key, std::int32_t value) {
    put_key(out, key);
    out += std::to_string(value);
    out += ",\n";
  };
  const auto flag = [&out](std::string_view key, bool value) {
    put_key(out, key);
    out += bool_text(value);
    out += ",\n";
  };
  put_key(out, "favorites");
  put_strings(out, prefs.favorites);
  out += ",\n";
  put_key(out, "recents");
  put_strings(out, prefs.recents);
  out += ",\n";
  number("sidebar_width", prefs.sidebar_width);
  number("list_width", prefs.list_width);
  number("assistant_width", prefs.assistant_width);
  flag("assistant_visible", prefs.assistant_visible);
  put_key(out, "view");
  put_string(out, prefs.view);
  out += ",\n";
  put_key(out, "window");
  if (prefs.window) {
    const Prefs::WindowRect& w = *prefs.window;
    out += "[\n    " + std::to_string(w.x) + ",\n    " + std::to_string(w.y) + ",\n    " + std::to_string(w.width) +
           ",\n    " + std::to_string(w.height) + "\n  ]";
  } else {
    out += "null";
  }
  out += ",\n";
  flag("maximized", prefs.maximized);
  flag("reopen_last_repo", prefs.reopen_last_repo);
  // Written without the number helper, which would add a comma after the last member.
  put_key(out, "composer_height");
  out += std::to_string(prefs.composer_height);
  out += "\n}";
  return out;
}

// Only ASCII letters fold: "C:\Repo" equals "c:\repo", while "Ä" and "ä" differ.
bool contains_path(const std::vector<std::string>& list, std::string_view path) noexcept {
  for (const std::string& entry : list)
    if (unicode::ascii_iequals(entry, path)) return true;
  return false;
}

// The path is copied first: it may be one of the list's own entries.
void toggle_path(std::vector<std::string>& list, std::string_view path) {
  std::string text(path);
  if (contains_path(list, text)) {
    std::erase_if(list, [&text](const std::string& entry) { return unicode::ascii_iequals(entry, text); });
  } else {
    list.push_back(std::move(text));
  }
}

void push_front_unique(std::vector<std::string>& list, std::string_view path) {
  // Copied before the erase, which could destroy the entry that path points into. The new spelling
  // replaces the old one.
  std::string text(path);
  std::erase_if(list, [&text](const std::string& entry) { return unicode::ascii_iequals(entry, text); });
  list.insert(list.begin(), std::move(text));
}

}  // namespace prefs
