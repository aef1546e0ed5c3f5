// Every path the core builds from repository or user text stays inside the root.
// Results are checked by taking the result apart (part by part and with
// lexically_relative; on Windows also by asking the system what it makes of the path),
// never by joining the expected names the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/attach/repo_ext.h"
#include "core/src/base/util.h"
#include "core/src/repo/load.h"
#include "core/src/repo/scan.h"
#include "core/src/repo/setup.h"
#include "core/src/repo/templates.h"
#include "core/tests/support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

using testing_support::TempDir;

namespace {

std::string refusal(std::string_view rel) {
  return "\u201C" + std::string(rel) + "\u201D isn't a path inside the repo";
}

// The names of a relative text, split on both separators, "." and empty parts left out.
std::vector<std::string> names_of(std::string_view rel) {
  // The loop flushes a part at each separator, so "a//./b\c.md" gives "a", "b" and "c.md". A ".."
  // is kept as a name on purpose: if a join ever let one through, expect_inside would meet it here
  // and in the result.
  std::vector<std::string> out;
  std::string part;
  // Running one step past the end lets the last part leave through the same branch as the others.
  // The size test must stay first in the condition below, or rel[i] would be read out of range.
  for (std::size_t i = 0; i <= rel.size(); ++i) {
    if (i == rel.size() || rel[i] == '/' || rel[i] == '\\') {
      // The other side of the comparison comes from path_to_display_string, so a part with broken
      // bytes, such as "\xFF", is brought to valid UTF-8 before the two are compared.
      if (!part.empty() && part != ".") out.push_back(unicode::to_valid_utf8(part));
      part.clear();
    } else {
      part += rel[i];
    }
  }
  return out;
}

// The names `got` has below `root`, compared part by part; none when it isn't below.
std::optional<std::vector<std::string>> names_below(const std::filesystem::path& root,
                                                    const std::filesystem::path& got) {
  // Both paths are walked in step: root /home/u/shop against /home/u/shop/a/b.md stops with g at
  // "a", and the rest is the answer. A comparison of the texts would wrongly take /home/u/shopping
  // for a path below that root.
  auto g = got.begin();
  for (const auto& r : root) {
    if (r.empty()) continue;  // a trailing separator of the root
    // A path that ends early or differs in one part isn't below the root. That is nullopt, and not
    // the same as an empty list, which means the path is the root itself.
    if (g == got.end() || *g != r) return std::nullopt;
    ++g;
  }
  std::vector<std::string> out;
  for (; g != got.end(); ++g)
    if (!g->empty()) out.push_back(os::path_to_display_string(*g));
  return out;
}

#ifdef _WIN32
// What the system makes of a path: devices, streams, stripped dots and drives show here.
std::wstring full_path_name(const std::filesystem::path& p) {
  // Windows paths hold at most 32767 characters, and one more place is needed for the closing NUL.
  std::wstring buf(32768, L'\0');
  DWORD n = ::GetFullPathNameW(p.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
  // The call returns 0 when it fails and the needed size when the buffer is too small. Both become
  // an empty string, which can't equal the path under test, so a failed call shows as a failed
  // check.
  buf.resize(n < buf.size() ? n : 0);
  return buf;
}
#endif

// A success must be the root followed by exactly the plain names of `rel`.
void expect_inside(const std::filesystem::path& root, std::string_view rel, const std::filesystem::path& got) {
  const std::string shown(rel);
  auto below = names_below(root, got);
  // ASSERT leaves only this function. It keeps *below from being read when there is none, while
  // the loop of the calling test goes on with its next path.
  ASSERT_TRUE(below.has_value()) << shown << " -> " << os::path_to_display_string(got);
  // Equality catches a name that was dropped, added, merged or changed. A backslash splits names
  // on every system here, so "a\b.md" must come back as two names on POSIX as well.
  EXPECT_EQ(*below, names_of(rel)) << shown;
  for (const auto& name : *below) {
    EXPECT_NE(name, "..") << shown;
    // Each name is read as a path by itself. On Windows "C:x" has a root name, and appending such
    // a name with operator/ would replace the folder instead of adding to it.
    EXPECT_FALSE(os::path_from_utf8(name).has_root_path()) << shown;
  }
  // The library can't relate paths under a \\?\ root; the part-by-part check above holds there.
  if (root.lexically_relative(root) == ".") {
    // This asks the library the same question as names_below in another way, so that a mistake in
    // the hand-written walk doesn't go unnoticed.
    const std::filesystem::path relative = got.lexically_relative(root);
    // lexically_relative gives an empty path when it can't relate the two. A result equal to the
    // root gives "." and so passes here.
    ASSERT_FALSE(relative.empty()) << shown;
    EXPECT_FALSE(relative.has_root_path()) << shown;
    // A text without names, such as "" or ".", joins to the root itself and has no first name to
    // look at.
    if (!below->empty()) {
      EXPECT_NE(*relative.begin(), "..") << shown;
    }
  }
#ifdef _WIN32
  // Nothing for the system to rewrite: no device, no stream, no dot or space it strips.
  EXPECT_EQ(full_path_name(got), got.native()) << shown;
#endif
}

// Windows judges a device by what stands before the first dot, without trailing spaces and without
// regard to case. "AUX .txt" is cut to "AUX " and then "AUX", which matches; "xcon.md" becomes
// "XCON", which doesn't.
bool is_device_name(std::string_view part) {
  // Without a dot find gives npos, and substr then takes the whole part.
  std::string base(part.substr(0, part.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  // Only ASCII letters may change here, since the bytes of the superscript digits have to match
  // the list as they are.
  base = unicode::ascii_upper(base);
  // Built once, on the first call, because must_refuse may ask for every part of thousands of
  // paths.
  static const std::vector<std::string> DEVICES = [] {
    std::vector<std::string> d = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* stem : {"COM", "LPT"}) {
      // The digits run from 1 to 9, so COM0 isn't on the list, and LPT10 doesn't match either
      // because whole names are compared.
      for (char digit = '1'; digit <= '9'; ++digit) d.push_back(std::string(stem) + digit);
      // These are the superscript digits one, two and three in UTF-8, which Windows also accepts
      // as the number of a COM or LPT device.
      for (const char* sup : {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}) d.push_back(std::string(stem) + sup);
    }
    return d;
  }();
  for (const auto& d : DEVICES)
    if (base == d) return true;
  return false;
}

// The refusal rules, stated on their own: what must be refused on this system.
bool must_refuse(std::string_view rel) {
  // A leading separator has to be caught before the split. Split into parts, "/a" is just the
  // plain name "a" and nothing further down would object to it.
  if (!rel.empty() && (rel[0] == '/' || rel[0] == '\\')) return true;
  std::string part;
  for (std::size_t i = 0; i <= rel.size(); ++i) {
    // Ordinary characters are collected and skip the rest of the loop body. The checks below
    // therefore run only at a separator and once more at the end of the text.
    if (i < rel.size() && rel[i] != '/' && rel[i] != '\\') {
      part += rel[i];
      continue;
    }
    if (!part.empty() && part != ".") {
      // Only a part that is exactly ".." climbs; "..." and ".. " are left to the Windows rules. A
      // NUL is refused wherever it stands in a part, because a C call would stop there and read
      // "..\0x" as "..".
      if (part == ".." || part.find('\0') != std::string::npos) return true;
      // next_char moves second past the first character, so it ends up as the byte offset of the
      // next one: 1 for "1:x", 2 for "\xC3\xA9:x" and 4 for an emoji. The drive rule is about one
      // character before a colon, not one byte.
      std::size_t second = 0;
      (void)unicode::next_char(part, second);
      // The size test covers parts of a single character. For ":" the offset is already at the
      // end, so this rule lets it pass and only Windows refuses it, while "::" is refused
      // everywhere.
      if (second < part.size() && part[second] == ':') return true;
      // On Windows a colon anywhere opens a stream, as in "item.md:x", and the system strips a
      // last dot or space. The part isn't empty here, so back() is allowed.
      if (os::WINDOWS_PATHS &&
          (part.find(':') != std::string::npos || part.back() == '.' || part.back() == ' ' || is_device_name(part)))
        return true;
    }
    // This also runs for parts that were skipped. Without it the "." of "./a" would stick to the
    // next name and make ".a".
    part.clear();
  }
  return false;
}

// The join and must_refuse have to agree in both directions, so a refusal too many fails as well
// as one too few. The branch follows what the join really gave, so a disagreement never reads a
// missing value.
void check_join(const std::filesystem::path& root, std::string_view rel) {
  auto got = util::join_repo_path(root, rel);
  EXPECT_EQ(!got.has_value(), must_refuse(rel)) << std::string(rel);
  if (got) {
    expect_inside(root, rel, *got);
  } else {
    EXPECT_EQ(got.error().kind, Error::Kind::Message);
    EXPECT_EQ(got.error().text, refusal(rel));
  }
}

using namespace std::string_literals;

// Hostile names: drives and drive look-alikes, streams, devices, dots and spaces the
// system strips, NUL, broken UTF-8, long and Unicode names.
const std::vector<std::string> PARTS = {"a",
                                        "b.md",
                                        "caf\xC3\xA9",
                                        "\xF0\x9F\x93\x9D.md",
                                        "\xE6\x97\xA5\xE6\x9C\xAC",
                                        std::string(255, 'n'),
                                        [] {
                                          // Gives a name of 120 characters but 240 bytes, so that
                                          // a length counted in characters and one counted in
                                          // bytes come out different.
                                          std::string s;
                                          for (int i = 0; i < 120; ++i) s += "\xC3\xA9";
                                          return s;
                                        }(),
                                        "",
                                        ".",
                                        "..",
                                        "...",
                                        ".. ",
                                        ". ",
                                        "x.",
                                        "x ",
                                        " x",
                                        ".x",
                                        "C:",
                                        "c:x",
                                        "Z:",
                                        "1:x",
                                        "\xC3\xA9:x",
                                        "_:evil.md",
                                        "%:x",
                                        "9:",
                                        ":",
                                        "::",
                                        "a:b",
                                        "item.md:x",
                                        "item.md::$DATA",
                                        "\xF0\x9F\x98\x80:x",
                                        "\xEF\xBC\x9A",
                                        "a\xEF\xBC\x9A"
                                        "b",
                                        "CON",
                                        "con.txt",
                                        "Nul.tar.gz",
                                        "AUX .txt",
                                        "prn",
                                        "COM1",
                                        "com9.log",
                                        "LPT5",
                                        "COM\xC2\xB9",
                                        "lpt\xC2\xB3.txt",
                                        "COM0",
                                        "LPT10",
                                        "COM",
                                        "CONSOLE",
                                        "xcon",
                                        "CONIN$",
                                        "?",
                                        "*",
                                        "UNC",
                                        "GLOBALROOT",
                                        "\xFF",
                                        "\xFF:x",
                                        "\xC3:x",
                                        "..\0x"s,
                                        "a\0"s,
                                        "secret.md"};
// Doubled and mixed separators leave empty parts between names. Those must vanish: "a\/b" is still
// "a" and "b".
const std::vector<std::string> SEPARATORS = {"/", "\\", "//", "\\/", "/\\\\"};
// Every prefix form a Windows path can start with, and the POSIX root.
const std::vector<std::string> PREFIXES = {"/",
                                           "\\",
                                           "//",
                                           "\\\\server\\share\\",
                                           "//server/share/",
                                           "\\\\?\\C:\\",
                                           "//?/c:/",
                                           "\\\\.\\C:\\",
                                           "\\\\?\\UNC\\server\\share\\",
                                           "\\\\.\\pipe\\",
                                           "\\\\?\\GLOBALROOT\\Device\\",
                                           "\\??\\C:\\",
                                           "\\Device\\HarddiskVolume1\\",
                                           "C:",
                                           "C:\\",
                                           "c:/",
                                           "\\\\?\\",
                                           "\\\\.\\"};

// Starts with a fixed set: each prefix before an ordinary path, and each part alone, as the last
// name and as the first. Random combinations follow, so that forms nobody listed turn up too.
std::vector<std::string> hostile_paths() {
  std::vector<std::string> out;
  for (const auto& p : PREFIXES) out.push_back(p + "a/b.md");
  for (const auto& p : PARTS) {
    out.push_back(p);
    out.push_back("a/" + p);
    out.push_back(p + "\\b.md");
  }
  std::mt19937 rng(20240611);  // fixed: a failure must repeat
  // Plain % is used rather than a standard distribution, since the standard fixes the numbers
  // mt19937 gives but not how a distribution turns them into a range. The list passed in must not
  // be empty.
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  for (int n = 0; n < 4000; ++n) {
    // About one path in five gets a prefix, and each prefix makes the whole path one to refuse: it
    // starts with a separator or with a drive letter and colon.
    std::string rel = rng() % 5 == 0 ? pick(PREFIXES) : std::string();
    const unsigned parts = 1 + rng() % 5;
    for (unsigned k = 0; k < parts; ++k) {
      // A separator goes before each part but the first. Since "" is one of the parts, a path
      // without a prefix can still start with a separator and so count as absolute.
      if (k > 0) rel += pick(SEPARATORS);
      rel += pick(PARTS);
    }
    // About one path in four ends in a separator, which must add no name to the result.
    if (rng() % 4 == 0) rel += pick(SEPARATORS);
    out.push_back(std::move(rel));
  }
  return out;
}

// One row gives a text and the expected answer on each kind of system. No row is refused elsewhere
// and allowed on Windows, whose rules only add to the common ones.
struct TableCase {
  std::string rel;
  bool refused_natively;
  bool refused_on_windows;
};

// The forms stated one by one, so that the rules above are checked against something.
const std::vector<TableCase> TABLE = {
    {"1:x", true, true},
    {"\xC3\xA9:x", true, true},
    {"a/1:x", true, true},
    {"a/b/_:evil.md", true, true},
    {"%:x/y.md", true, true},
    {"a/9:", true, true},
    {"\xF0\x9F\x98\x80:x", true, true},
    {"a\\Z:", true, true},
    {"a/..\0x"s, true, true},
    {"a\0/b"s, true, true},
    {"a:b", true, true},
    {"ab:c", false, true},
    {"item.md:x", false, true},
    {"a/item.md::$DATA", false, true},
    {"CON", false, true},
    {"a/con.txt", false, true},
    {"Nul.tar.gz", false, true},
    {"AUX .txt", false, true},
    {"prn/x.md", false, true},
    {"COM1", false, true},
    {"com9.log", false, true},
    {"LPT5", false, true},
    {"COM\xC2\xB9", false, true},
    {"lpt\xC2\xB3.txt", false, true},
    {"x.", false, true},
    {"...", false, true},
    {".. ", false, true},
    {". ", false, true},
    {"a/x /b", false, true},
    {"COM0", false, false},
    {"LPT10", false, false},
    {"CONSOLE", false, false},
    {"xcon.md", false, false},
    {"CONIN$", false, true},
    {"a/conout$.txt", false, true},
    {"CONIN$ .log", false, true},
    {"CONERR$", false, false},
    {"CLOCK$", false, false},
    {" x", false, false},
    {".x", false, false},
    {"a\xEF\xBC\x9A"
     "b",
     false, false},
    {"\xFF", false, false},
};

// The table is the fixed point of these tests. must_refuse is held to it first and the join
// second, so that the other tests can use must_refuse as their measure for thousands of generated
// paths.
TEST(PathProperty, TableOfFormsOnEachSystem) {
  TempDir dir;
  for (const auto& c : TABLE) {
    // WINDOWS_PATHS picks the column, so one build checks only the answers for its own system.
    const bool refused = os::WINDOWS_PATHS ? c.refused_on_windows : c.refused_natively;
    EXPECT_EQ(must_refuse(c.rel), refused) << c.rel;
    auto got = util::join_repo_path(dir.path(), c.rel);
    ASSERT_EQ(!got.has_value(), refused) << c.rel;
    if (got) {
      expect_inside(dir.path(), c.rel, *got);
    } else {
      EXPECT_EQ(got.error().text, refusal(c.rel));
    }
  }
}

TEST(PathProperty, JoinIsTheRootAndPlainNamesOrARefusal) {
  TempDir dir;
  std::filesystem::path root = dir.path();
#ifdef _WIN32
  // expect_inside compares each result with what the system makes of it. The root must already be
  // in the system's own full form, or results would differ because of the root and not because of
  // the join.
  root = full_path_name(root);
#endif
  std::vector<std::filesystem::path> roots = {root};
  // Outside a template both branches are still compiled, which works because a path can be made
  // from wide and narrow text on each system.
  if constexpr (os::WINDOWS_PATHS) {
    // The verbatim root is the one for which expect_inside may have to leave out its
    // lexically_relative checks. The root after it ends in a separator and gives names_below an
    // empty last part to skip.
    roots.push_back(L"\\\\?\\C:\\shop");
    roots.push_back(L"C:\\shop\\");
  } else {
    roots.push_back("/home/u/shop");
    // The POSIX root has no folder name and already ends in a separator, so a join must give "/a"
    // here, with "/" and "a" as its parts.
    roots.push_back("/");
  }
  for (const auto& r : roots)
    for (const auto& rel : hostile_paths()) check_join(r, rel);
}

// The secret lies one level above the root, so a path that climbs by a single ".." would reach it.
// Each text goes through both functions, which must refuse the same paths with the same message.
TEST(PathProperty, AbsoluteRepoPathAndReadRepoFileStayInside) {
  TempDir outer;
  outer.write("secret.md", "SECRET");
  outer.write("shop/a/b.md", "inside");
  const std::filesystem::path root = outer.at("shop");
  std::vector<std::string> rels = hostile_paths();
  // The absolute path of the secret starts with a separator or a drive, so both functions must
  // refuse it, although the file exists and could be read.
  rels.push_back(os::path_to_display_string(outer.at("secret.md")));
  rels.push_back("../secret.md");
  // Mixed separators: "a" is entered, the first ".." leads back to shop and the second to the
  // folder of the secret.
  rels.push_back("a/..\\..\\secret.md");
  for (const auto& rel : rels) {
    auto shown = load::absolute_repo_path(root, rel);
    auto read = load::read_repo_file(root, rel);
    if (must_refuse(rel)) {
      ASSERT_FALSE(shown.has_value()) << rel;
      EXPECT_EQ(shown.error().text, refusal(rel));
      ASSERT_FALSE(read.has_value()) << rel;
      EXPECT_EQ(read.error().text, refusal(rel));
      continue;
    }
    ASSERT_TRUE(shown.has_value()) << rel;
    expect_inside(root, rel, os::path_from_utf8(*shown));
    // Most accepted paths name no file, so a failed read isn't judged. "secret.md" alone is
    // accepted, but it means shop/secret.md, which was never written.
    if (read) {
      EXPECT_NE(*read, "SECRET") << rel;
    }
  }
  // Shows that reading works at all; the loop above would also pass if each read failed. The
  // backslash must separate names on POSIX too.
  auto inside = load::read_repo_file(root, "a\\b.md");
  ASSERT_TRUE(inside.has_value());
  EXPECT_EQ(*inside, "inside");
}

TEST(PathProperty, NewItemTargetsStayInside) {
  TempDir outer;
  // This folder lies beside the root, so "../.plans" names something that exists. A selection that
  // escaped would find a real folder there and not fail by chance.
  outer.mkdir(".plans/features");
  outer.mkdir("shop/docs");
  const std::filesystem::path root = outer.at("shop");
  for (const char* selection : {"..", "../", "../.plans", "docs/../..", "..\\.plans", "1:x/..", "C:..", "a/9:"}) {
    // Each of these selections leaves the repo or contains a drive look-alike. They all have to
    // fall back to the default folder for the type, with defaulted set to tell the caller so.
    NewItemTarget t = setup::new_item_target(root, selection, ItemType::Feature);
    EXPECT_EQ(t.target, ".plans/features") << selection;
    EXPECT_TRUE(t.defaulted) << selection;
    // The default must itself pass the join, since it is a path relative to the same root.
    auto joined = util::join_repo_path(root, t.target);
    ASSERT_TRUE(joined.has_value());
    expect_inside(root, t.target, *joined);
  }
  // Kept out of the loop because its const char* entries end at the first NUL: there "..\0" would
  // just be "..", which is already covered.
  NewItemTarget nul = setup::new_item_target(root, "..\0"s, ItemType::Feature);
  EXPECT_EQ(nul.target, ".plans/features");
}

// unique_path appends its name as a name: a drive look-alike can't replace the folder.
TEST(PathProperty, UniquePathAddsOneNameToTheFolder) {
  TempDir dir;
  dir.write("taken.md", "x");
  for (const char* name : {"taken.md", "C:x", "1:x", "c:", "fresh.md", "caf\xC3\xA9.md"}) {
    const std::filesystem::path got = util::unique_path(dir.path(), name);
    auto below = names_below(dir.path(), got);
    ASSERT_TRUE(below.has_value()) << name;
    // Exactly one name: zero would be the folder itself, and two would mean that the name was
    // split.
    ASSERT_EQ(below->size(), 1u) << name << " -> " << os::path_to_display_string(got);
  }
  // The same question was asked in the loop above, and the answer is still "taken-2.md" and not
  // "taken-3.md". So unique_path only proposes a name and must not create the file.
  EXPECT_EQ(*names_below(dir.path(), util::unique_path(dir.path(), "taken.md")),
            (std::vector<std::string>{"taken-2.md"}));
  // "1:x" comes back unchanged, although join_repo_path refuses it: here the text is a name and
  // isn't read as a path.
  EXPECT_EQ(*names_below(dir.path(), util::unique_path(dir.path(), "1:x")), (std::vector<std::string>{"1:x"}));
}

// What cleaned names and item slugs give back is one plain name: a join takes it as it is,
// except a device name the cleaning leaves alone ("COM4"), which Windows refuses.
TEST(PathProperty, CleanedNamesAndSlugsAreSingleNames) {
  TempDir dir;
  std::vector<std::string> texts = hostile_paths();
  for (const char* t : {"COM4.log", "lpt9", "CON .txt", "com\xC2\xB2", "  ..hidden. . ", "a/b:c?.txt", "\t\x7F"})
    texts.push_back(t);
  for (const auto& text : texts) {
    const std::string clean = util::sanitize_file_name(text);
    // Even a text of nothing but dots or separators must give a name. The front() and back() calls
    // below also need at least one character.
    ASSERT_FALSE(clean.empty()) << text;
    // The bound is in bytes, so the name of 120 two-byte characters, 240 bytes long, must come
    // back shortened.
    EXPECT_LE(clean.size(), 121u) << text;
    EXPECT_EQ(clean.find_first_of("/\\:*?\"<>|"), std::string::npos) << text;
    EXPECT_NE(clean.front(), '.') << text;
    EXPECT_NE(clean.back(), '.') << text;
    EXPECT_NE(clean.back(), ' ') << text;
    auto joined = util::join_repo_path(dir.path(), clean);
    // The checks above leave a device name as the only reason for Windows to refuse a cleaned
    // name. Elsewhere the join must accept each of them.
    if (os::WINDOWS_PATHS && is_device_name(clean)) {
      ASSERT_FALSE(joined.has_value()) << clean;
      EXPECT_EQ(joined.error().text, refusal(clean));
    } else {
      ASSERT_TRUE(joined.has_value()) << text << " -> " << clean;
      expect_inside(dir.path(), clean, *joined);
      EXPECT_EQ(names_below(dir.path(), *joined)->size(), 1u) << clean;
    }
    // Slugs get no exception for device names: each must pass the join on every system.
    const std::string slug = items::slugify("FEAT-0001", text);
    auto slugged = util::join_repo_path(dir.path(), slug);
    ASSERT_TRUE(slugged.has_value()) << slug;
    // Nothing is ever written to dir, so no name is taken and the slug must come back without a
    // number added.
    EXPECT_EQ(*names_below(dir.path(), util::unique_path(dir.path(), slug)), (std::vector<std::string>{slug}));
  }
}

// Names a folder listing can give back, joined again, stay below the folder.
void expect_listed_names_inside(const std::filesystem::path& folder, const std::vector<std::string>& rels) {
  // A refusal is accepted here, since a listed name such as "1:x" can exist on disk and still not
  // pass the join. A caller that needs each join to succeed has to check that itself.
  for (const auto& rel : rels) {
    auto joined = util::join_repo_path(folder, rel);
    if (joined) {
      expect_inside(folder, rel, *joined);
    } else {
      EXPECT_EQ(joined.error().text, refusal(rel));
    }
  }
}

// Names POSIX allows and a join refuses or must keep as they are.
#ifndef _WIN32
const std::vector<std::string> LEGAL_HOSTILE_NAMES = {"1:x", "\xC3\xA9:x", "a:b", "x.", "x..",
                                                      "CON", "nul.txt",    "x ",  "C:"};

TEST(PathProperty, ScanFindsSpecsUnderNamesTheJoinRefuses) {
  TempDir outer;
  // This spec lies above the root. Its title must not turn up among the results.
  outer.write("spec.md", "# Outside\n");
  std::vector<std::pair<std::string, std::string>> want;  // (spec path, title)
  for (std::size_t i = 0; i < LEGAL_HOSTILE_NAMES.size(); ++i) {
    const std::string rel = LEGAL_HOSTILE_NAMES[i] + "/spec.md";
    // The number in the title ties each document to its folder, so a title read from the wrong
    // folder shows in the comparison.
    outer.write("shop/" + rel, "# Spec " + std::to_string(i) + "\n");
    want.emplace_back(rel, "Spec " + std::to_string(i));
  }
  const std::filesystem::path root = outer.at("shop");
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& spec : scan::scan_repo(root).specs) {
    found.emplace_back(spec.rel_path, spec.title);
    // Refused or not, the scan's name is the listed one, below the root.
    auto path = util::join_repo_path(root, spec.rel_path);
    if (path) expect_inside(root, spec.rel_path, *path);
  }
  // Both lists are sorted because the order of the specs isn't the subject here. The comparison
  // still catches one that is missing, doubled or from outside.
  std::sort(want.begin(), want.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, want);
}

TEST(PathProperty, AttachmentNamesStayBelowTheFolder) {
  TempDir dir;
  // Each name is used for a folder and again within the file name, so the listing has to carry it
  // in both places.
  for (const auto& name : LEGAL_HOSTILE_NAMES) dir.write("item/images/" + name + "/" + name + ".png", "x");
  const auto listed = repo_ext::list_attachment_files(dir.at("item"));
  EXPECT_EQ(listed.size(), LEGAL_HOSTILE_NAMES.size());
  expect_listed_names_inside(dir.at("item"), listed);
}
#endif

#ifdef _WIN32
// Names Windows can hold only when made through a \\?\ root, as the scan's canonical root is.
TEST(PathProperty, ScanFindsSpecsUnderNamesOnlyAVerbatimRootReaches) {
  TempDir outer;
  outer.write("spec.md", "# Outside\n");
  outer.mkdir("shop");
  auto root = os::canonical(outer.at("shop"));
  ASSERT_TRUE(root.has_value());
  // Through a plain path Windows would strip the dot of "x." and open a device for "CON". The
  // folders below can be made only if this prefix is there, so the test stops without it.
  ASSERT_TRUE(root->native().starts_with(L"\\\\?\\"));
  std::vector<std::pair<std::string, std::string>> want;  // (spec path, title)
  const std::vector<std::wstring> names = {L"x.", L"y ", L"CON", L"nul.txt"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Put together as text, so that the prefix and the last dot or space reach the system exactly
    // as written.
    const std::wstring folder = root->native() + L"\\" + names[i];
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << i;
    const std::string text = "# Spec " + std::to_string(i) + "\n";
    ASSERT_TRUE(os::write_file(std::filesystem::path(folder + L"\\spec.md"), text, false).has_value());
    want.emplace_back(os::path_to_display_string(names[i]) + "/spec.md", "Spec " + std::to_string(i));
  }
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& spec : scan::scan_repo(*root).specs) found.emplace_back(spec.rel_path, spec.title);
  std::sort(want.begin(), want.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, want);
  for (const auto& [rel, title] : found) {
    auto joined = util::join_repo_path(*root, rel);
    // The scan lists these folders because they exist, but a join must still refuse them: the
    // rules look at the name and not at the disk or the form of the root.
    ASSERT_FALSE(joined.has_value()) << rel;
    EXPECT_EQ(joined.error().text, refusal(rel));
  }
  // TempDir's removal goes through a plain path, which can't reach these names.
  for (const auto& name : names) {
    // The file goes first, because RemoveDirectoryW removes only an empty folder.
    const std::wstring folder = root->native() + L"\\" + name;
    ::DeleteFileW((folder + L"\\spec.md").c_str());
    ::RemoveDirectoryW(folder.c_str());
  }
}
#endif

TEST(PathProperty, AttachmentNamesOfThisSystemStayBelowTheFolder) {
  TempDir dir;
  for (const char* name : {"a.png", "caf\xC3\xA9.png", "\xF0\x9F\x93\x9D", "x y.pdf", ".hidden", "COM0.png"})
    dir.write(std::string("item/attachments/sub/") + name, "x");
  const auto listed = repo_ext::list_attachment_files(dir.at("item"));
  // Six files are written and five expected, so the listing has to leave one of them out.
  EXPECT_EQ(listed.size(), 5u);
  expect_listed_names_inside(dir.at("item"), listed);
  // The helper would accept a refusal. These names are ordinary on each system, so here every
  // listed one must pass the join.
  for (const auto& rel : listed) EXPECT_TRUE(util::join_repo_path(dir.at("item"), rel).has_value()) << rel;
}

}  // namespace
