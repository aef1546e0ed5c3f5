/*
 * Builds the starting texts of a new work item as strings, keeping no state between calls. slugify
 * turns a title into the lower-case ASCII tail of a folder name, folding accented letters before
 * it tests them. new_item_front_matter and body_template each write a frame common to the types
 * and switch on the type for the rest, so a further type needs a case in both. The front matter
 * ends with an empty line, so a body can follow it directly.
 */
#include "core/src/repo/templates.h"

#include "core/src/base/util.h"
#include "core/src/repo/frontmatter.h"

namespace items {
namespace {

// Latin-1 letters with an accent fold to their base letter; nothing else folds.
char32_t fold_latin1(char32_t c) noexcept {
  if (c >= U'À' && c <= U'Å') return U'A';
  if (c == U'Ç') return U'C';
  if (c >= U'È' && c <= U'Ë') return U'E';
  if (c >= U'Ì' && c <= U'Ï') return U'I';
  if (c == U'Ñ') return U'N';
  // The sign × sits between Ö and Ø in Latin-1, so Ø needs its own test. Letters outside these
  // ranges, such as Æ or ß, come back unchanged and end up as separators in slugify.
  if ((c >= U'Ò' && c <= U'Ö') || c == U'Ø') return U'O';
  if (c >= U'Ù' && c <= U'Ü') return U'U';
  if (c >= U'à' && c <= U'å') return U'a';
  if (c == U'ç') return U'c';
  if (c >= U'è' && c <= U'ë') return U'e';
  if (c >= U'ì' && c <= U'ï') return U'i';
  if (c == U'ñ') return U'n';
  if ((c >= U'ò' && c <= U'ö') || c == U'ø') return U'o';
  if (c >= U'ù' && c <= U'ü') return U'u';
  return c;
}

bool is_ascii_alnum(char32_t c) noexcept {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

// body_template appends this after its switch, so each type's text has to end with the log heading
// and an empty line.
constexpr std::string_view LOG_COMMENT = "<!-- Agents append one dated entry per work session, newest last. -->\n";

}  // namespace

std::string slugify(std::string_view id, std::string_view title) {
  std::string slug;
  // A dash is only owed here and is written when the next letter or digit arrives. Runs therefore
  // collapse and no dash leads or trails: "(Fix) login!" gives "fix-login".
  bool separator_due = false;
  // Titles come from users and the assistant; a broken byte is just a separator.
  const std::string valid = unicode::to_valid_utf8(title);
  std::size_t pos = 0;
  while (pos < valid.size()) {
    // next_char moves pos past the character it reads, which is what ends the loop. Folding comes
    // before the test so that "Café" gives "cafe" and not "caf".
    char32_t c = fold_latin1(unicode::next_char(valid, pos));
    if (is_ascii_alnum(c)) {
      if (separator_due && !slug.empty()) slug += '-';
      separator_due = false;
      char a = static_cast<char>(c);
      slug += (a >= 'A' && a <= 'Z') ? static_cast<char>(a - 'A' + 'a') : a;
    } else {
      separator_due = true;
    }
    // One pass can add a dash and a letter, so a slug of 47 may grow to 49 before this stops it.
    if (slug.size() >= 48) break;
  }
  while (slug.ends_with('-')) slug.pop_back();
  if (slug.empty()) slug = "item";
  std::string out(id);
  out += '-';
  out += slug;
  return out;
}

std::string new_item_front_matter(std::string_view id, ItemType type, std::string_view title, std::string_view date) {
  std::string out = "---\n";
  out += "id: ";
  out += id;
  out += "\ntype: ";
  out += type.word();
  out += "\ntitle: ";
  // The title is free text and goes through yaml_scalar; id and date are written exactly as passed
  // in.
  out += frontmatter::yaml_scalar(title);
  out += "\nstatus: ";
  out += type.default_status();
  out += '\n';
  // Only the progress fields differ by type, and each starts at its "nothing done yet" value.
  switch (type) {
    case ItemType::Feature:
      out += "implementation: none\n";
      break;
    case ItemType::Bug:
      out += "fix: none\nverified: no\n";
      break;
    case ItemType::Task:
      out += "done: no\n";
      break;
  }
  out += "approved: no\n";
  out += "priority: medium\n";
  out += "created: ";
  out += date;
  out += "\nupdated: ";
  out += date;
  out += "\nattachments: []\n---\n\n";
  return out;
}

std::string body_template(ItemType type, std::string_view title) {
  std::string out = "# ";
  // Unlike in the front matter, the title goes into the heading unescaped.
  out += title;
  out += "\n\n## Summary\n\n";
  switch (type) {
    case ItemType::Feature:
      out +=
          "<!-- One or two sentences: what this feature does and who it is for. -->\n\n"
          "## Motivation\n\n"
          "<!-- Why it is needed. Link related items by id, for example BUG-brave-otter-7K2M. -->\n\n"
          "## Requirements\n\n"
          "<!-- One checkbox per requirement. Agents check a box only when that requirement is fully "
          "implemented. -->\n"
          "- [ ] \n\n"
          "## Acceptance criteria\n\n"
          "- [ ] \n\n"
          "## Design notes\n\n"
          "## Out of scope\n\n"
          "## Implementation log\n\n";
      break;
    case ItemType::Bug:
      out +=
          "<!-- One or two sentences describing the problem. -->\n\n"
          "## Environment\n\n"
          "- App version: \n"
          "- OS: \n\n"
          "## Steps to reproduce\n\n"
          "1. \n\n"
          "## Expected result\n\n"
          "## Actual result\n\n"
          "## Fix checklist\n\n"
          "- [ ] Root cause identified\n"
          "- [ ] Fix implemented\n"
          "- [ ] Regression test added\n"
          "- [ ] Verified with the steps to reproduce\n\n"
          "## Implementation log\n\n";
      break;
    case ItemType::Task:
      out +=
          "<!-- One or two sentences: what needs doing and why. Tasks are work that is neither a feature nor "
          "a bug. -->\n\n"
          "## Steps\n\n"
          "<!-- One checkbox per step. Agents check a box only when that step is fully done. -->\n"
          "- [ ] \n\n"
          "## Done when\n\n"
          "- [ ] \n\n"
          "## Notes\n\n"
          "## Implementation log\n\n";
      break;
  }
  out += LOG_COMMENT;
  return out;
}

}  // namespace items
