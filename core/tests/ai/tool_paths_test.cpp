#include "core/src/ai/tool_paths.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/src/repo/setup.h"
#include "core/tests/ai/tool_fixture.h"
#include "core/tests/support/host_link.h"

namespace {

using nlohmann::json;
using testing_support::depth_below;
using testing_support::TempDir;
using tool_test::ToolRepo;

constexpr std::string_view PLAIN_REFUSAL =
    " isn't a plain path. Device names such as CON or NUL, \":\" and names that end in a dot or a space can't be "
    "used.";

std::string outside(std::string_view cleaned) {
  return "\u201C" + std::string(cleaned) + "\u201D is outside the repo. Use a path relative to the repo root.";
}
std::string through_link(std::string_view cleaned) {
  return "\u201C" + std::string(cleaned) + "\u201D leads outside the repo (through a symlink).";
}

std::filesystem::path real_path(const std::filesystem::path& p) {
  return os::canonical(p).value();
}

TEST(ResolveToolPath, CleanedFormsNameTheSameFile) {
  TempDir dir;
  dir.write("sub/a.md", "x");
  const auto expected = real_path(dir.path()) / "sub" / "a.md";
  for (const char* text : {"sub/a.md", "  sub/a.md\t", "./sub/a.md", "././sub/a.md", ".\\sub\\a.md", "sub\\a.md",
                           "sub/./a.md", "sub//a.md", "\u00A0sub/a.md\u3000"}) {
    auto resolved = tools::resolve_tool_path(dir.path(), text);
    ASSERT_TRUE(resolved) << text << ": " << resolved.error().text;
    EXPECT_EQ(*resolved, expected) << text;
    EXPECT_EQ(depth_below(*resolved, real_path(dir.path())), 2u);
  }
}

TEST(ResolveToolPath, EmptyAndDotAreTheRootAsGiven) {
  TempDir dir;
  for (const char* text : {"", " ", ".", "./", "././", " . "}) {
    auto resolved = tools::resolve_tool_path(dir.path(), text);
    ASSERT_TRUE(resolved) << text;
    EXPECT_EQ(*resolved, dir.path()) << "\"" << text << "\"";
  }
}

TEST(ResolveToolPath, MissingPartsAreAppendedToTheDeepestExistingOne) {
  TempDir dir;
  dir.mkdir(".plans/features");
  auto resolved = tools::resolve_tool_path(dir.path(), ".plans/features/FEAT-new-thing/README.md");
  ASSERT_TRUE(resolved) << resolved.error().text;
  EXPECT_EQ(*resolved, real_path(dir.path()) / ".plans" / "features" / "FEAT-new-thing" / "README.md");
  auto nothing = tools::resolve_tool_path(dir.path(), "a/b/c/d.md");
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, real_path(dir.path()) / "a" / "b" / "c" / "d.md");
}

// The escapes every host refuses, with the cleaned path in the message.
TEST(ResolveToolPath, EscapesAreRefusedOnEveryHost) {
  TempDir dir;
  dir.write("inside/x.md", "x");
  const struct {
    const char* text;
    const char* cleaned;
  } cases[] = {
      {"..", ".."},
      {"../x", "../x"},
      {"a/../../x", "a/../../x"},
      {"inside/..", "inside/.."},
      {" ..\\x ", "../x"},
      {"/etc/passwd", "/etc/passwd"},
      {"\\Windows\\win.ini", "/Windows/win.ini"},
      {"C:x", "C:x"},
      {"C:/x", "C:/x"},
      {"C:\\x", "C:/x"},
      {"c:", "c:"},
      {"1:x", "1:x"},
      {"\u00E9:x", "\u00E9:x"},
      {"inside/C:x", "inside/C:x"},
      {"\\\\server\\share\\x", "//server/share/x"},
      {"\\\\?\\C:\\", "//?/C:/"},
      {"//?/", "//?/"},
      {"//./PhysicalDrive0", "//./PhysicalDrive0"},
      {"./../x", "../x"},
  };
  for (const auto& c : cases) {
    auto resolved = tools::resolve_tool_path(dir.path(), c.text);
    ASSERT_FALSE(resolved) << c.text << " resolved to " << os::path_to_display_string(*resolved);
    EXPECT_EQ(resolved.error().text, outside(c.cleaned)) << c.text;
  }
  auto nul = tools::resolve_tool_path(dir.path(), std::string("inside\0/../../x", 15));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().text, outside(std::string("inside\0/../../x", 15)));  // ".." decides first
  auto nul_name = tools::resolve_tool_path(dir.path(), std::string("x\0y", 3));
  ASSERT_FALSE(nul_name);
  EXPECT_EQ(nul_name.error().text, "\u201C" + std::string("x\0y", 3) + "\u201D" + std::string(PLAIN_REFUSAL));
}

// What Windows reads as something else than it looks: refused there, plain names elsewhere.
TEST(ResolveToolPath, StreamsDevicesAndTrailingDotsOnWindows) {
  TempDir dir;
  dir.write("item.md", "x");
  const char* cases[] = {"item.md:secret", "item.md::$DATA", "CON",     "nul",    "nul.txt",
                         "a/COM1.md",      "Lpt3.log",       "AUX .md", "CONIN$", "spec.md./x",
                         "folder./x",      "x /spec.md",     "a.. /b"};
  for (const char* text : cases) {
    auto resolved = tools::resolve_tool_path(dir.path(), text);
    if constexpr (os::WINDOWS_PATHS) {
      ASSERT_FALSE(resolved) << text;
      EXPECT_EQ(resolved.error().text, "\u201C" + std::string(text) + "\u201D" + std::string(PLAIN_REFUSAL));
    } else {
      // Linux has no streams or devices in folders: these are plain names inside the root.
      ASSERT_TRUE(resolved) << text;
      EXPECT_TRUE(depth_below(*resolved, real_path(dir.path())).has_value()) << text;
    }
  }
}

struct LinkRepo {
  TempDir dir;
  std::filesystem::path root;
  LinkRepo() {
    dir.write("repo/sub/in.md", "in");
    dir.write("outside/secret.txt", "secret");
    root = dir.at("repo");
  }
};

TEST(ResolveToolPath, ALinkThatLeavesTheRootIsRefusedForEveryPathThroughIt) {
  LinkRepo r;
  auto link = testing_support::HostLink::symlink(r.dir.at("outside"), r.dir.at("repo/out"));
  if (!link) FAIL() << "couldn't make a link: " << *link.error;
  for (const char* text : {"out", "out/secret.txt", "out/missing/new.md", "./out"}) {
    auto resolved = tools::resolve_tool_path(r.root, text);
    ASSERT_FALSE(resolved) << text << " resolved to " << os::path_to_display_string(*resolved);
    std::string cleaned = text;
    if (cleaned.starts_with("./")) cleaned.erase(0, 2);
    EXPECT_EQ(resolved.error().text, through_link(cleaned));
  }
  // A link that stays inside is followed.
  auto alias = testing_support::HostLink::symlink(r.dir.at("repo/sub"), r.dir.at("repo/alias"));
  if (!alias) FAIL() << "couldn't make a link: " << *alias.error;
  auto inside = tools::resolve_tool_path(r.root, "alias/in.md");
  ASSERT_TRUE(inside) << inside.error().text;
  EXPECT_EQ(*inside, real_path(r.root) / "sub" / "in.md");
}

TEST(ResolveToolPath, ADanglingLinkCountsAsMissingAndStaysInside) {
  LinkRepo r;
  auto link = testing_support::HostLink::symlink(r.dir.at("nowhere"), r.dir.at("repo/dangling"));
  if (!link) FAIL() << "couldn't make a link: " << *link.error;
  auto resolved = tools::resolve_tool_path(r.root, "dangling/new.md");
  ASSERT_TRUE(resolved) << resolved.error().text;
  EXPECT_EQ(*resolved, real_path(r.root) / "dangling" / "new.md");
}

TEST(ResolveToolPath, AJunctionThatLeavesTheRootIsRefused) {
  if constexpr (!os::WINDOWS_PATHS) {
    GTEST_SKIP() << "junctions exist on Windows only; links are covered natively";
  } else {
    LinkRepo r;
    auto link = testing_support::HostLink::junction(r.dir.at("outside"), r.dir.at("repo/jn"));
    if (!link) {
      // Wine 8 can't make junctions (error 50); the host's link is the reparse point it has.
      ASSERT_TRUE(os::running_under_wine()) << *link.error;
      RecordProperty("junction", "Wine can't make one; a host link stands in");
      const std::string why = *link.error;
      link = testing_support::HostLink::symlink(r.dir.at("outside"), r.dir.at("repo/jn"));
      if (!link) FAIL() << "no junction (" << why << ") and no link: " << *link.error;
    }
    for (const char* text : {"jn", "jn/secret.txt", "jn\\new\\x.md"}) {
      auto resolved = tools::resolve_tool_path(r.root, text);
      ASSERT_FALSE(resolved) << text;
      std::string cleaned = text;
      std::replace(cleaned.begin(), cleaned.end(), '\\', '/');
      EXPECT_EQ(resolved.error().text, through_link(cleaned));
    }
  }
}

TEST(LiesWithin, ComparesWholeParts) {
  const auto p = [](const char* s) { return os::path_from_utf8(s); };
  if constexpr (os::WINDOWS_PATHS) {
    EXPECT_TRUE(tools::lies_within(p("\\\\?\\C:\\shop"), p("\\\\?\\C:\\shop\\a.md")));
    EXPECT_TRUE(tools::lies_within(p("\\\\?\\C:\\shop"), p("\\\\?\\c:\\SHOP")));
    EXPECT_FALSE(tools::lies_within(p("\\\\?\\C:\\shop"), p("\\\\?\\C:\\shopping\\a.md")));
    EXPECT_FALSE(tools::lies_within(p("\\\\?\\C:\\shop"), p("\\\\?\\D:\\shop\\a.md")));
    EXPECT_FALSE(tools::lies_within(p("\\\\?\\C:\\shop"), p("\\\\?\\UNC\\server\\shop")));
  } else {
    EXPECT_TRUE(tools::lies_within(p("/home/u/shop"), p("/home/u/shop/a.md")));
    EXPECT_TRUE(tools::lies_within(p("/home/u/shop"), p("/home/u/shop")));
    EXPECT_TRUE(tools::lies_within(p("/home/u/shop/"), p("/home/u/shop//a")));
    EXPECT_FALSE(tools::lies_within(p("/home/u/shop"), p("/home/u/shopping/a.md")));
    EXPECT_FALSE(tools::lies_within(p("/home/u/shop"), p("/home/u")));
    EXPECT_FALSE(tools::lies_within(p("/home/u/shop"), p("/home/U/shop/a")));
    EXPECT_TRUE(tools::lies_within(p("/"), p("/etc")));
  }
}

// ---- write targets ----

class CheckTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        setup::create_tavrel_folder(repo.repo().path, std::string(".plans/features"), "nested", FolderKind::features));
    for (const char* file :
         {".plans/features/FEAT-a-x/README.md", ".plans/features/FEAT-b.md", ".plans/features/README.md",
          ".plans/features/FEAT-a-x/images/shot.md", ".plans/features/FEAT-c/Images/x.md", "notes.txt",
          "docs/readme.md", "docs/spec.md", "spec-assets/x.md", ".plans/features/nested/README.md",
          ".plans/features/nested/FEAT-z.md", ".plans/features/nested/FEAT-y/README.md"})
      repo.dir().write(file, "# x\n");
  }

  std::expected<std::string, std::string> check(std::string_view path) {
    ToolContext c = repo.context();
    return staging::check_target(c, path);
  }

  ToolRepo repo{true};
};

TEST_F(CheckTarget, ItemsAndSpecsAreAccepted) {
  const struct {
    const char* path;
    const char* key;
  } cases[] = {
      {"spec.md", "spec.md"},
      // Windows' names don't differ by case: there the path names the stored spec.md.
      {"SPEC.md", os::WINDOWS_PATHS ? "spec.md" : "SPEC.md"},
      {"docs/spec.md", "docs/spec.md"},
      {".plans/features/FEAT-a-x/README.md", ".plans/features/FEAT-a-x/README.md"},
      {" .plans\\features\\FEAT-b.md ", ".plans/features/FEAT-b.md"},
      {"./.plans/features/FEAT-new.md", ".plans/features/FEAT-new.md"},
      // A capital letter makes it no attachment folder (an item without an images/ folder,
      // since Windows' names don't differ by case).
      {".plans/features/FEAT-c/Images/x.md", ".plans/features/FEAT-c/Images/x.md"},
      {".plans/features/FEAT-a-x/notes.markdown", ".plans/features/FEAT-a-x/notes.markdown"},
      {".plans/features/FEAT-a-x/spec.md", ".plans/features/FEAT-a-x/spec.md"},
      {".plans/features/nested/FEAT-z.md", ".plans/features/nested/FEAT-z.md"},
      {".plans/features/nested/FEAT-y/README.md", ".plans/features/nested/FEAT-y/README.md"},
  };
  for (const auto& c : cases) {
    auto key = check(c.path);
    ASSERT_TRUE(key) << c.path << ": " << key.error();
    EXPECT_EQ(*key, c.key) << c.path;
  }
}

TEST_F(CheckTarget, EveryRefusalWithItsText) {
  const struct {
    const char* path;
    const char* refusal;
  } cases[] = {
      {"AGENTS.md", "AGENTS.md is maintained by the app and can't be edited."},
      {".plans/features/agents.MD", os::WINDOWS_PATHS
                                        ? ".plans/features/AGENTS.md is maintained by the app and can't be edited."
                                        : ".plans/features/agents.MD is maintained by the app and can't be edited."},
      {".plans/features/FEAT-a-x/Claude.md",
       ".plans/features/FEAT-a-x/Claude.md is maintained by the app and can't be edited."},
      {".plans/.tavrel.toml", ".plans/.tavrel.toml is maintained by the app and can't be edited."},
      {".plans/features/FEAT-a-x/images/shot.md",
       ".plans/features/FEAT-a-x/images/shot.md is an attachment; attachments can't be edited."},
      {".plans/features/FEAT-a-x/attachments/new.md",
       ".plans/features/FEAT-a-x/attachments/new.md is an attachment; attachments can't be edited."},
      {"spec-assets/x.md", "spec-assets/x.md is an attachment; attachments can't be edited."},
      {"notes.txt", "notes.txt isn't a Markdown file. Only items and spec.md files can be changed."},
      {".plans/features/FEAT-a-x/data.json",
       ".plans/features/FEAT-a-x/data.json isn't a Markdown file. Only items and spec.md files can be changed."},
      {"docs/readme.md",
       "docs/readme.md isn't an item or a spec.md. Only items in tavrel folders and spec.md files can be changed."},
      {".plans/features/README.md", ".plans/features/README.md isn't an item."},
      {".plans/features/changelog.md", ".plans/features/changelog.md isn't an item."},
      {".plans/features/_template.md", ".plans/features/_template.md isn't an item."},
      {".plans/features/nested/README.md", ".plans/features/nested/README.md isn't an item."},
      {"../x.md", "\u201C../x.md\u201D is outside the repo. Use a path relative to the repo root."},
      {"", " isn't a Markdown file. Only items and spec.md files can be changed."},
  };
  for (const auto& c : cases) {
    auto key = check(c.path);
    ASSERT_FALSE(key) << c.path << " gave " << *key;
    EXPECT_EQ(key.error(), c.refusal) << c.path;
  }
}

TEST_F(CheckTarget, AStagedNewItemIsAcceptedWhereNothingElseWouldBe) {
  const std::string key = "docs/FEAT-x-new/README.md";
  EXPECT_FALSE(check(key));
  repo.staging[key] = StagedFile{"# new\n", std::nullopt, StagedNewItem{"docs", ItemType::Feature}};
  auto accepted = check(key);
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(*accepted, key);
  // A staged edit of an existing file isn't a new item: the ordinary rules apply.
  repo.staging["docs/readme.md"] = StagedFile{"# y\n", std::string("# x\n"), std::nullopt};
  EXPECT_FALSE(check("docs/readme.md"));
}

TEST_F(CheckTarget, ALinkIntoAnAttachmentFolderIsAnAttachment) {
  auto link = testing_support::HostLink::symlink(repo.root() / ".plans" / "features" / "FEAT-a-x" / "images",
                                                 repo.root() / ".plans" / "features" / "FEAT-a-x" / "pictures");
  if (!link) FAIL() << "couldn't make a link: " << *link.error;
  auto key = check(".plans/features/FEAT-a-x/pictures/shot.md");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), ".plans/features/FEAT-a-x/images/shot.md is an attachment; attachments can't be edited.");
}

#ifdef _WIN32

std::optional<std::string> short_name(const std::filesystem::path& path) {
  wchar_t buf[MAX_PATH];
  const DWORD n = ::GetShortPathNameW(path.c_str(), buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  const std::filesystem::path s(std::wstring(buf, n));
  auto name = os::path_to_utf8(s.filename());
  if (!name || *name == os::path_to_utf8(path.filename())) return std::nullopt;
  return name;
}

// 8.3 names are other names for the same entries: resolving makes them canonical first,
// so the rules see the real names.
TEST_F(CheckTarget, ShortNamesAreSeenAsTheirLongNames) {
  repo.dir().write(".plans/features/FEAT-a-x/attachments/notes.md", "x");
  auto short_folder = short_name(repo.root() / ".plans" / "features" / "FEAT-a-x" / "attachments");
  if (!short_folder) GTEST_SKIP() << "this volume gives no 8.3 names";
  for (const char* file : {"notes.md", "new.md"}) {
    auto key = check(".plans/features/FEAT-a-x/" + *short_folder + "/" + file);
    ASSERT_FALSE(key) << *short_folder << " gave " << *key;
    EXPECT_EQ(key.error(), ".plans/features/FEAT-a-x/attachments/" + std::string(file) +
                               " is an attachment; attachments can't be edited.");
  }
}

TEST(ReadToolsOnWindows, TheGitFolderIsRefusedByItsShortName) {
  ToolRepo repo;
  repo.dir().write(".git/config", "[remote \"origin\"]\n\turl = https://user:token@example.com/r.git\n");
  auto short_git = short_name(repo.root() / ".git");
  if (!short_git) GTEST_SKIP() << "this volume gives no 8.3 names";
  const std::string text = repo.text("read_file", json{{"path", *short_git + "/config"}});
  EXPECT_EQ(text, "Error: \u201C" + *short_git +
                      "/config\u201D is inside the .git folder, which the assistant doesn't read.");
  EXPECT_EQ(text.find("token"), std::string::npos);
}

TEST(ReadToolsOnWindows, StreamsDevicesAndTrailingDotsReadNothing) {
  ToolRepo repo;
  repo.dir().write("item.md", "visible\n");
  // Under Wine the stream becomes a file of its own; on Windows a stream of item.md.
  {
    HANDLE h =
        ::CreateFileW((repo.root() / L"item.md:secret").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    ::WriteFile(h, "hidden\n", 7, &wrote, nullptr);
    ::CloseHandle(h);
  }
  for (const char* path : {"item.md:secret", "CON", "nul.txt", "item.md.", "item.md. ", "sub./item.md"}) {
    for (const char* tool : {"read_file", "list_dir", "search"}) {
      json args = {{"path", path}};
      if (std::string_view(tool) == "search") args["pattern"] = "";
      const std::string text = repo.text(tool, args);
      EXPECT_TRUE(text.starts_with("Error: \u201C")) << tool << " " << path << ": " << text;
      EXPECT_NE(text.find("isn't a plain path"), std::string::npos) << tool << " " << path << ": " << text;
      EXPECT_EQ(text.find("hidden"), std::string::npos);
    }
  }
}

#endif

}  // namespace
