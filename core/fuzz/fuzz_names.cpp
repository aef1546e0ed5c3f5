// Ids and names on any text: ids parse to their canonical form and back; words
// normalise to single-spaced words; a cleaned file name is one the platform
// creates as it is.
#include <array>
#include <string>
#include <string_view>

#include "core/fuzz/fuzz_support.h"
#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/repo/classify.h"
#include "core/src/repo/vocabulary.h"

namespace {

// FUZZ_CHECK expands to code that reads INPUT from the scope it is used in, so the parameter must
// keep this name. Text that gives no id passes.
void check_id(std::string_view INPUT, const std::optional<ItemId>& id) {
  if (!id) return;
  // The canonical text is itself an id, and the same one.
  std::optional<ItemId> again = ItemId::parse(id->text);
  FUZZ_CHECK(again.has_value() && *again == *id, "id " + id->text);
  // A name that is nothing but the canonical id must give that same id.
  std::optional<ItemId> named = ItemId::from_name(id->text);
  FUZZ_CHECK(named.has_value() && *named == *id, "id " + id->text);
  FUZZ_CHECK(id->text.starts_with(std::string(id->item_type.id_prefix()) + "-"), "id " + id->text);
}

void check_file_name(std::string_view INPUT, std::string_view text) {
  std::string name = util::sanitize_file_name(text);
  std::string shown = "name \"" + fuzz::escaped(name) + "\"";
  // This check comes first because front() and back() below are undefined on an empty string; a
  // failed check aborts before reaching them.
  FUZZ_CHECK(!name.empty(), shown);
  FUZZ_CHECK(name.find_first_of("/\\:*?\"<>|") == std::string::npos, shown);
  FUZZ_CHECK(name.front() != '.', shown);
  FUZZ_CHECK(name.back() != '.' && name.back() != ' ', shown);
  FUZZ_CHECK(name.size() <= 121, shown);
  // As plain char, where that is signed, UTF-8 bytes from 0x80 up would compare as negative and
  // fail the 0x20 test.
  for (unsigned char c : name) FUZZ_CHECK(c >= 0x20 && c != 0x7F, shown);
  if (unicode::is_valid_utf8(text)) FUZZ_CHECK(unicode::is_valid_utf8(name), shown);
  // Windows reserves device names in any letter case and with an extension, so "con.txt" is
  // compared as "CON". Without a dot, find gives npos and substr takes the whole name.
  std::string head = unicode::ascii_upper(std::string_view(name).substr(0, name.find('.')));
  static constexpr std::array<std::string_view, 10> DEVICES = {"CON",  "PRN",  "AUX",  "NUL",  "COM1",
                                                               "COM2", "COM3", "LPT1", "LPT2", "LPT3"};
  for (std::string_view d : DEVICES) FUZZ_CHECK(head != d, shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view INPUT = fuzz::as_text(data, size);
  check_id(INPUT, ItemId::parse(INPUT));
  check_id(INPUT, ItemId::from_name(INPUT));
  (void)FolderKind::from_name(INPUT);

  std::string words = classify::normalize_words(INPUT);
  FUZZ_CHECK(!words.starts_with(' ') && !words.ends_with(' ') && words.find("  ") == std::string::npos,
             "words \"" + fuzz::escaped(words) + "\"");
  // Input that isn't UTF-8 is held only to the spacing rules above.
  if (unicode::is_valid_utf8(INPUT))
    FUZZ_CHECK(unicode::is_valid_utf8(words), "words \"" + fuzz::escaped(words) + "\"");

  check_file_name(INPUT, INPUT);
  return 0;
}
