// Front matter read through the quick reader is read exactly as the event reader reads
// it: every item of the listing benchmark's generated repository, and every Markdown
// and YAML fixture of the core's tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/bench/bench_repo.h"
#include "core/src/base/yaml.h"
#include "core/src/os/os.h"
#include "core/src/repo/frontmatter.h"
#include "core/src/repo/load.h"
#include "core/tests/support/test_support.h"

namespace {

// The YAML text of a document's block; none without one.
std::optional<std::string_view> block_yaml(std::string_view text) {
  auto parts = frontmatter::split(text);
  if (!parts) return std::nullopt;
  return text.substr(parts->yaml_start, parts->yaml_end - parts->yaml_start);
}

TEST(FrontMatterQuickReader, ReadsEveryGeneratedItemAsTheEventReaderDoes) {
  struct Range {
    const char* prefix;
    int first, count;
  } ranges[] = {{"FEAT", 0, 2000}, {"BUG", 0, 2000}, {"TASK", 0, 2000}, {"TASK", 5000, 300}};
  std::size_t items = 0;
  for (const auto& r : ranges) {
    for (int n = r.first; n < r.first + r.count; ++n) {
      std::string text = bench_repo::item_text(r.prefix, n, n % 2 == 1);
      auto yaml_text = block_yaml(text);
      ASSERT_TRUE(yaml_text.has_value()) << r.prefix << n;
      // Every generated item must take the quick path, or the benchmark measures nothing of it.
      auto quick = yaml::detail::parse_quick(*yaml_text);
      ASSERT_TRUE(quick.has_value()) << text;
      auto events = yaml::detail::parse_events(*yaml_text);
      ASSERT_TRUE(events.has_value()) << text;
      ASSERT_TRUE(*quick == *events) << text;
      ++items;
    }
  }
  EXPECT_EQ(items, 6300U);
}

TEST(FrontMatterQuickReader, ReadsEveryMarkdownFixtureAsTheEventReaderDoes) {
  std::size_t files = 0, quick_taken = 0;
  // Every Markdown and YAML file among the core's tests.
  const std::filesystem::path tests = os::path_from_utf8(SCRIVANA_TEST_DATA).parent_path().parent_path();
  for (const auto& e : std::filesystem::recursive_directory_iterator(tests)) {
    if (!e.is_regular_file()) continue;
    auto ext = e.path().extension();
    if (ext != ".md" && ext != ".yaml" && ext != ".markdown") continue;
    auto bytes = os::read_file(e.path());
    ASSERT_TRUE(bytes.has_value());
    ++files;
    auto yaml_text = block_yaml(*bytes);
    if (!yaml_text) continue;
    auto quick = yaml::detail::parse_quick(*yaml_text);
    if (!quick) continue;
    ++quick_taken;
    auto events = yaml::detail::parse_events(*yaml_text);
    ASSERT_TRUE(events.has_value()) << e.path();
    EXPECT_TRUE(*quick == *events) << e.path();
  }
  EXPECT_GT(files, 10U);
  std::printf("[ quick    ] %zu of %zu fixtures taken by the quick reader\n", quick_taken, files);
}

// The whole listing of the generated repository, read with the quick reader and with
// the event reader alone, and items read one by one without what the walk saw of their
// folders: all the same.
TEST(FrontMatterQuickReader, ListsTheGeneratedRepositoryAsTheEventReaderDoes) {
  testing_support::TempDir tmp;
  auto g = bench_repo::build(tmp.path() / "repo", 20000);
  std::vector<Item> quick = load::list_items(g.root, ItemFilter::All);
  yaml::detail::use_quick_reader(false);
  std::vector<Item> events = load::list_items(g.root, ItemFilter::All);
  yaml::detail::use_quick_reader(true);
  EXPECT_EQ(quick.size(), 6300U);
  EXPECT_TRUE(quick == events);
  // Only items directly in their Tavrel folder: for one deeper down, load_item takes the
  // nearest folder that reads as a Tavrel folder (an archive by its content).
  std::size_t compared = 0;
  for (std::size_t i = 0; i < quick.size(); i += 401) {
    std::string_view in_folder = std::string_view(quick[i].path).substr(quick[i].folder.size() + 1);
    bool direct =
        quick[i].item_dir ? in_folder.find('/') == in_folder.rfind('/') : in_folder.find('/') == std::string_view::npos;
    if (!direct) continue;
    ++compared;
    auto one = load::load_item_at(g.root, quick[i].path);
    ASSERT_TRUE(one.has_value()) << quick[i].path;
    EXPECT_EQ(*one, quick[i]) << quick[i].path;
  }
  EXPECT_GE(compared, 8U);
}

}  // namespace
