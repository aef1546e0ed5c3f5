// The quick reader of plain front matter against the reader on libyaml's events:
// whatever the quick reader takes must read exactly as the event reader reads it, and
// whatever it doesn't fully understand it must leave to the event reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/src/base/yaml.h"

namespace {

using Kind = yaml::Value::Kind;

// The quick reader's answer agrees with the event reader's, whatever it is.
void expect_agrees(std::string_view text) {
  auto quick = yaml::detail::parse_quick(text);
  if (!quick) return;
  auto events = yaml::detail::parse_events(text);
  ASSERT_TRUE(events.has_value()) << "the quick reader took a text the event reader refuses:\n"
                                  << text << "\n"
                                  << events.error().text;
  ASSERT_TRUE(*quick == *events) << "the readers disagree on:\n"
                                 << text << "\nquick:\n"
                                 << yaml::emit(*quick) << "\nevents:\n"
                                 << yaml::emit(*events);
}

TEST(YamlQuickReader, ReadsPlainFrontMatterAsTheEventReaderDoes) {
  const char* texts[] = {
      "id: FEAT-0001\ntitle: Add the login\nstatus: open\n",
      "title: \"Fix the sync cache\"\npriority: high\n",
      "title: 'it''s done'\n",
      "title: \"a \\\"b\\\" \\\\ c\\nd\\te\"\n",
      "created: 2024-05-01\nestimate: 3\nratio: 1.5\nflag: true\nnothing: ~\nempty:\nword: yes\n",
      "tags:\n  - sync\n  - login\nowner:\n  name: Person 3\n  team: team-1\nlabels: [sync, login]\n",
      "tags:\n- a\n- b\nnext: c\n",
      "attachments: []\nmeta: {}\nspaced: [ ]\n",
      "attachments:\n- file: images/a b.png\n  kind: image\n  size: 120\n  added: 2024-05-06\n  description: \"\"\n"
      "- file: attachments/log.txt\n  kind: text\n  size: 3\n  added: 2024-05-07\n  description: a log\n",
      "summary: |\n  A longer note that spans\n\n  two lines: of text.\n    indented # kept\nnext: x\n",
      "summary: |-\n  kept without its line end\n\n\nstatus: done\n",
      "# a comment\nid: TASK-7\n\n# another\nstatus: todo\n",
      "title: Issue#12 and C# build\nurl: http://example.com/a?b=c\ntime: 10:30\n",
      "title: naïve café 😀\n",
      "true: a\nnull: b\nx-y_z: c\n",
      "deep:\n  a:\n    b:\n      c: d\n    e: [1, 2.5, -3, ~]\n",
      "title: -x\nneg: -7\n",
      "owner:\n    name: wide\n    team: t\nafter: 1\n",
      "list:\n  - a: 1\n    b: 2\n  - c\n",
  };
  for (const char* t : texts) {
    EXPECT_TRUE(yaml::detail::parse_quick(t).has_value()) << t;
    expect_agrees(t);
  }
}

TEST(YamlQuickReader, TakesTheFrontMatterTheProgramWrites) {
  // The texts the item templates and the attachment lists write must take the quick
  // path, or it gains nothing; what they read as is checked literally here.
  auto v = yaml::detail::parse_quick(
      "id: FEAT-0007\ntype: feature\ntitle: \"A: B\"\nstatus: proposed\nimplementation: none\napproved: no\n"
      "priority: medium\ncreated: 2024-05-01\nupdated: 2024-05-01\nattachments: []\n");
  ASSERT_TRUE(v.has_value());
  ASSERT_EQ(v->kind, Kind::Map);
  ASSERT_EQ(v->entries.size(), 10U);
  EXPECT_EQ(v->find("title")->text, "A: B");
  EXPECT_EQ(v->find("approved")->text, "no");
  EXPECT_EQ(v->find("attachments")->kind, Kind::Seq);
  EXPECT_TRUE(v->find("attachments")->items.empty());

  auto list = yaml::detail::parse_quick(
      "attachments:\n- file: images/shot.png\n  kind: image\n  size: 2048\n  added: 2024-05-06\n"
      "  description: \"the \\\"main\\\" view\"\n");
  ASSERT_TRUE(list.has_value());
  const yaml::Value* items = list->find("attachments");
  ASSERT_TRUE(items && items->is_seq() && items->items.size() == 1);
  const yaml::Value& entry = items->items[0];
  EXPECT_EQ(entry.find("file")->text, "images/shot.png");
  EXPECT_EQ(entry.find("size")->kind, Kind::Int);
  EXPECT_EQ(entry.find("size")->integer, 2048);
  EXPECT_EQ(entry.find("description")->text, "the \"main\" view");

  auto block = yaml::detail::parse_quick("summary: |\n  one\n\n  two\n\n\nnext: x\n");
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->find("summary")->text, "one\n\ntwo\n");
}

TEST(YamlQuickReader, LeavesWhatItDoesNotFullyUnderstandToTheEventReader) {
  const char* texts[] = {
      "title: \"a \\x41\"\n",              // an escape outside the few it knows
      "title: \"a\n  b\"\n",               // a quoted text over two lines
      "title: a\n  b\n",                   // a plain text over two lines
      "title: a\n\n  b\n",                 // the same after an empty line
      "meta: {a: b}\n",                    // a flow mapping
      "tags: [a, [b]]\n",                  // nested flow
      "tags: [\"a\", b]\n",                // quoted words in flow
      "tags: [a,]\n",                      // an empty flow entry
      "tags: [a,\n  b]\n",                 // flow over two lines
      "base: &a x\nother: *a\n",           // anchors and aliases
      "size: !!int 5\n",                   // tags
      "id: 1\nid: 2\n",                    // a repeated key
      "a:\n  b: 1\n  b: 2\n",              // repeated in a nested mapping
      "true: 1\nTrue: 2\n",                // one key in two spellings
      "title: a\tb\n",                     // a tab
      "\xEF\xBB\xBFtitle: a\n",            // a byte-order mark
      "title: a\r\n",                      // CR LF
      "title: a\xC2\x85z\n",               // NEL, a line break to YAML
      "title: a\xE2\x80\xA8z\n",           // LS
      "title: a # trailing comment\n",     // comments after a value
      "title: # only a comment\n",         //
      "  # indented comment\ntitle: a\n",  // a comment not at the first column
      "summary: >\n  folded\n",            // folded text
      "summary: |+\n  kept\n\n",           // keep chomping
      "summary: |2\n   x\n",               // an explicit indentation
      "summary: |\n\n  leading empty line\n",
      "summary: |\n  a\n  \n  b\n",   // a line of spaces inside a literal text
      "summary: |\n  a\n# c\n  b\n",  // a comment ending a literal text
      "? key\n: value\n",             // an explicit key
      "\"quoted key\": x\n",          // a quoted key
      "key with space: x\n",          // a key of several words
      "a: b: c\n",                    // a mapping where none may stand
      "a: b:\n",                      //
      "a: - b\n",                     //
      "a:\n  - b\n  c: d\n",          // a key inside a sequence's block
      "a:\n    b: 1\n  c: 2\n",       // indentation between two levels
      "  a: 1\n",                     // an indented document
      "a: 1",                         // no final line end
      "a: 1\n---\nb: 2\n",            // a second document
      "%YAML 1.2\n---\na: 1\n",       // a directive
      "- a\n- b\n",                   // a sequence document
      "",                             // nothing at all
      "# only comments\n",            //
      "a: \x01\n",                    // a control character
      "a: x\x7F\n",                   //
      "a: \xC3\n",                    // broken UTF-8
      "list:\n- - nested\n",          // a sequence in a sequence's item
      "list:\n-\n  a: 1\n",           // an item that begins on the next line
      "list:\n- |\n  text\n",         // a literal text as an item
      "a: @x\n",                      // reserved indicators
      "a: `x\n",                      //
      "a: %x\n",                      //
      "a: [b] c\n",                   //
  };
  for (const char* t : texts) {
    EXPECT_FALSE(yaml::detail::parse_quick(t).has_value()) << t;
    // And parse() gives exactly the event reader's answer.
    auto full = yaml::detail::parse_events(t);
    auto combined = yaml::parse(t);
    ASSERT_EQ(full.has_value(), combined.has_value()) << t;
    if (full) {
      EXPECT_TRUE(*full == *combined) << t;
    }
  }
}

// Random front matter from pieces that mix what the quick reader takes with what it
// must refuse, then damaged line by line; the two readers must agree on every text the
// quick one takes.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  std::string document() {
    std::string out;
    int keys = pick(1, 8);
    for (int i = 0; i < keys; ++i) entry(out, 0, 0);
    damage(out);
    return out;
  }

 private:
  std::mt19937 rng_;

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }
  template <std::size_t N>
  const char* one_of(const char* const (&list)[N]) {
    return list[static_cast<std::size_t>(pick(0, static_cast<int>(N) - 1))];
  }

  const char* key() {
    static const char* const KEYS[] = {
        "id",   "title",    "status",   "a",           "b-c",     "_x",     "true",     "null",      "True",    "k1",
        "tags", "owner",    "x.y",      "Key",         "é",       "k",      "priority", "created",   "updated", "done",
        "fix",  "verified", "approved", "approved-on", "summary", "labels", "estimate", "milestone", "type",    "z"};
    return one_of(KEYS);
  }

  // Mostly values the quick reader takes, sometimes one it must refuse or one that
  // breaks the text.
  const char* scalar() {
    static const char* const TAKEN[] = {
        "open",    "Fix the login", "42",      "-7",       "1.5",        ".inf",       "~",
        "null",    "yes",           "true",    "FALSE",    "2024-05-01", "a#b",        "C#",
        "-x",      "'q'",           "'it''s'", "\"dq\"",   "\"a\\\"b\"", "\"a\\nb\"",  "[a, b]",
        "[]",      "[ ]",           "{}",      "[a b, c]", "é",          "naïve café", "a  b",
        "a \"b\"", "0x1F",          "0o17",    "+3",       "1e3",        "a, b",       "\\x",
        "a:b",     "[1, 2.5, ~]",   "\"\"",    "''",       "\"a\\\\\"",  "[-1, x]",    "a'b",
        "0",       "-.5",           "x y z",   "a ? b",    "http://x/y", "[a,b]",
    };
    static const char* const REFUSED[] = {
        "a: b",    "a #b",       "x:",          ":x",      "- x",      "-",    "?x",         "? x",
        "&a x",    "*a",         "!x",          "!!str 5", "|",        ">",    "%x",         "@x",
        "'open",   "\"a\\x41\"", "\"\\u00e9\"", "{a: b}",  "[a, [b]]", "[a,]", "#x",         "[a] b",
        "\"a\\\"", "'a'b'",      "[- x]",       "'",       "\"",       "`x",   "[\"a\", b]", "a\tb",
    };
    return chance(88) ? one_of(TAKEN) : one_of(REFUSED);
  }

  void indent(std::string& out, int n) { out.append(static_cast<std::size_t>(n), ' '); }

  void entry(std::string& out, int col, int depth) {
    indent(out, col);
    out += key();
    out += ':';
    int shape = depth > 2 ? 0 : pick(0, 9);
    if (shape <= 4) {
      out += chance(10) ? "  " : " ";
      out += scalar();
      if (chance(5)) out += "  ";
      out += '\n';
    } else if (shape == 5) {
      out += '\n';  // null
    } else if (shape == 6) {
      out += '\n';
      int step = pick(1, 4);
      int n = pick(1, 3);
      for (int i = 0; i < n; ++i) entry(out, col + step, depth + 1);
    } else if (shape == 7) {
      out += '\n';
      int step = chance(40) ? 0 : pick(1, 3);
      int n = pick(1, 3);
      for (int i = 0; i < n; ++i) {
        indent(out, col + step);
        out += '-';
        out += chance(10) ? "   " : " ";
        if (chance(40) && depth < 2) {
          int inner = col + step + 2;
          out += key();
          out += ": ";
          out += scalar();
          out += '\n';
          int more = pick(0, 2);
          for (int j = 0; j < more; ++j) entry(out, inner, depth + 2);
        } else {
          out += scalar();
          out += '\n';
        }
      }
    } else {
      out += chance(70) ? " |\n" : chance(50) ? " |-\n" : " >\n";
      int m = col + pick(1, 3);
      int n = pick(1, 4);
      for (int i = 0; i < n; ++i) {
        if (i > 0 && chance(25)) out += '\n';
        indent(out, m + (chance(15) ? pick(1, 2) : 0));
        out += chance(20) ? "# not a comment: here" : "text line - with: colons";
        out += '\n';
      }
      if (chance(30)) out += '\n';
    }
  }

  // Line-level damage: comments, blank lines, changed indentation, dropped, doubled or
  // swapped lines, carriage returns, tabs, byte-order marks, trailing comments.
  void damage(std::string& text) {
    if (!chance(45)) return;
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < text.size();) {
      std::size_t nl = text.find('\n', pos);
      lines.emplace_back(text.substr(pos, nl - pos));
      pos = nl + 1;
    }
    int edits = pick(1, 3);
    for (int k = 0; k < edits && !lines.empty(); ++k) {
      auto at = static_cast<std::size_t>(pick(0, static_cast<int>(lines.size()) - 1));
      switch (pick(0, 11)) {
        case 0:
          lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), chance(50) ? "# note" : "  # note");
          break;
        case 1:
          lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), chance(50) ? "" : "   ");
          break;
        case 2:
          lines[at].insert(0, " ");
          break;
        case 3:
          if (lines[at].starts_with(' ')) lines[at].erase(0, 1);
          break;
        case 4:
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        case 5:
          lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), lines[at]);
          break;
        case 6:
          std::swap(lines[at], lines[static_cast<std::size_t>(pick(0, static_cast<int>(lines.size()) - 1))]);
          break;
        case 7:
          lines[at] += '\r';
          break;
        case 8:
          lines[at].insert(lines[at].size() / 2, "\t");
          break;
        case 9:
          lines[0].insert(0, "\xEF\xBB\xBF");
          break;
        case 10:
          lines[at] += " # c";
          break;
        default:
          lines[at] += chance(50) ? ":" : " x";
          break;
      }
    }
    text.clear();
    for (const auto& l : lines) {
      text += l;
      text += '\n';
    }
  }
};

TEST(YamlQuickReader, AgreesWithTheEventReaderOnRandomFrontMatter) {
  std::size_t taken = 0, left = 0;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    Generator gen(seed);
    for (int i = 0; i < 5000; ++i) {
      std::string text = gen.document();
      if (yaml::detail::parse_quick(text)) {
        ++taken;
      } else {
        ++left;
      }
      expect_agrees(text);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  std::printf("[ quick    ] %zu taken, %zu left to the event reader\n", taken, left);
  // Both sides must be well exercised for the comparison to mean something.
  EXPECT_GT(taken, 2000U);
  EXPECT_GT(left, 2000U);
}

}  // namespace
