// TOML for the settings files: reading through toml++, and writing through our own
// serialiser, because the toml++ 3.3 writer can emit text that doesn't parse (a key
// holding an apostrophe, a tab or a line break is printed bare; a text that starts with
// a line break loses it in its multi-line form). Every text written is read back and
// compared with the table before it goes anywhere.
#pragma once

#include <toml++/toml.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/src/base/error.h"

namespace settings::toml_text {

// The document's top-level table, or none when the text isn't valid TOML.
[[nodiscard]] std::optional<toml::table> parse(std::string_view text);

// The table as TOML: in every table the keys with plain values first, then its sub-tables
// as [a.b] sections, each group in ascending byte order of the keys; texts as basic strings,
// arrays and tables inside arrays inline. An error (kind Message) when the text wouldn't
// read back to the same table.
[[nodiscard]] Result<std::string> write(const toml::table& table);

}  // namespace settings::toml_text
