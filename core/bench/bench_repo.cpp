// How the repository is shaped, after large real ones:
// - three marked Tavrel folders (.plans/features, .plans/bugs, .plans/tasks) of 2 000
//   items each, and one Tavrel folder by name (components/web/tasks) of 300: about
//   a third at the top of the folder, a third two levels down (archive/<year>/),
//   a third item folders whose README sits beside one or two attachments;
// - items of 1–4 KB: 10–16 front-matter keys, among them a list (tags), a map (owner),
//   a flow list (labels) and a block text (summary); bodies with headings, paragraphs,
//   a checklist of 3–12 boxes and a fenced block whose boxes don't count;
// - the rest source files in folders four levels deep, docs with specs, and a
//   node_modules tree of distinct package files, up to exactly the total asked for.
#include "core/bench/bench_repo.h"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>

#include "core/src/os/os.h"

namespace bench_repo {

namespace {

struct Writer {
  Generated& g;
  void put(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    ++g.files;
  }
};

constexpr const char* WORDS[] = {"sync",  "export", "login",  "cache", "render", "search", "upload", "theme",
                                 "queue", "report", "filter", "merge", "notify", "backup", "import", "layout"};

}  // namespace

std::string item_text(std::string_view prefix, int n, bool variant) {
  const char* w1 = WORDS[n % 16];
  const char* w2 = WORDS[(n / 16) % 16];
  const bool bug = prefix == "BUG", task = prefix == "TASK";
  std::string t = "---\n";
  t += fmt::format("id: {}-{:04}\n", prefix, n + 1);
  t += fmt::format("title: \"{} the {} {}\"\n", bug ? "Fix" : task ? "Do" : "Add", w1, w2);
  const char* statuses[] = {"proposed", "open", "in-progress", "done", "dropped"};
  t += fmt::format("status: {}\n", statuses[n % 5]);
  const char* priorities[] = {"low", "medium", "high", "critical"};
  t += fmt::format("priority: {}\n", priorities[n % 4]);
  t += fmt::format("created: 2024-{:02}-{:02}\n", 1 + n % 12, 1 + n % 28);
  t += fmt::format("updated: 2024-{:02}-{:02}\n", 1 + (n + 3) % 12, 1 + (n + 5) % 28);
  t += "tags:\n";
  for (int k = 0; k < 1 + n % 4; ++k) t += fmt::format("  - {}\n", WORDS[(n + k * 5) % 16]);
  t += fmt::format("owner:\n  name: Person {}\n  team: team-{}\n", n % 37, n % 7);
  t += fmt::format("labels: [{}, {}]\n", w1, w2);
  if (n % 2 == 0) t += fmt::format("estimate: {}\n", 1 + n % 13);
  if (n % 3 == 0) t += fmt::format("milestone: \"v{}.{}\"\n", 1 + n % 3, n % 10);
  if (n % 4 != 3) t += fmt::format("approved: {}\n", n % 2 ? "yes" : "no");
  if (n % 4 == 1) t += "approved-on: 2024-05-06\n";
  if (bug) t += fmt::format("fix: {}\nverified: {}\n", n % 3 ? "none" : "fixed", n % 2 ? "no" : "yes");
  if (task) t += fmt::format("done: {}\n", n % 3 ? "no" : "yes");
  if (!bug && !task) t += fmt::format("implementation: {}\n", n % 3 ? "none" : "done");
  if (n % 5 == 0) t += "summary: |\n  A longer note that spans\n  two lines of text.\n";
  t += "---\n\n";
  t += fmt::format("# {} the {} {}\n\n", bug ? "Fix" : task ? "Do" : "Add", w1, w2);
  const int paragraphs = 1 + n % 6;
  for (int p = 0; p < paragraphs; ++p) {
    t += fmt::format(
        "The {} part talks to the {} part through a small interface; when it changes, both sides are "
        "checked again and the result is written down here so that the next reader knows why.\n\n",
        WORDS[(n + p) % 16], WORDS[(n + p + 7) % 16]);
  }
  t += bug ? "## Steps to reproduce\n\n" : "## Acceptance criteria\n\n";
  const int boxes = 3 + n % 10;
  for (int b = 0; b < boxes; ++b) {
    bool ticked = b < boxes / 2;
    if (b == 0 && variant) ticked = !ticked;
    t += fmt::format("- [{}] step {} of the {} work\n", ticked ? 'x' : ' ', b + 1, w1);
  }
  t += "\n```text\n- [ ] not a box inside a fence\n```\n";
  return t;
}

std::filesystem::path temp_dir() {
  return std::filesystem::temp_directory_path() / fmt::format("scrivana-bench-{}", os::process_id());
}

Generated build(const std::filesystem::path& tmp, std::size_t total) {
  Generated g;
  std::filesystem::remove_all(tmp);
  std::filesystem::create_directories(tmp);
  g.root = *os::canonical(tmp);
  Writer w{g};
  w.put(g.root / "spec.md", "# Product\n\nThe big picture.\n");
  struct Folder {
    std::filesystem::path path;
    const char* prefix;
    int count;
  };
  std::vector<Folder> folders;
  const char* kinds[] = {"features", "bugs", "tasks"};
  const char* prefixes[] = {"FEAT", "BUG", "TASK"};
  for (int k = 0; k < 3; ++k) {
    std::filesystem::path folder = g.root / ".plans" / kinds[k];
    w.put(folder / ".tavrel.toml", fmt::format("kind = \"{}\"\nformat = 6\n", kinds[k]));
    w.put(folder / "AGENTS.md", "<!-- tavrel:begin v6 -->\nrules\n<!-- tavrel:end -->\n");
    folders.push_back({folder, prefixes[k], 2000});
  }
  folders.push_back({g.root / "components" / "web" / "tasks", "TASK", 300});
  for (const auto& f : folders) {
    for (int i = 0; i < f.count; ++i) {
      int n = i + (f.count == 300 ? 5000 : 0);
      std::string id = fmt::format("{}-{:04}", f.prefix, n + 1);
      std::string text = item_text(f.prefix, n, false);
      std::filesystem::path file;
      if (i % 3 == 0) {
        file = f.path / fmt::format("{}-{}-{}.md", id, WORDS[n % 16], WORDS[(n / 16) % 16]);
      } else if (i % 3 == 1) {
        file = f.path / "archive" / fmt::format("{}", 2020 + i % 4) / fmt::format("{}-{}.md", id, WORDS[n % 16]);
      } else {
        std::filesystem::path dir = f.path / fmt::format("{}-{}", id, WORDS[n % 16]);
        file = dir / "README.md";
        w.put(dir / "images" / "screen.png", "png");
        if (i % 2) w.put(dir / "attachments" / "log.txt", "log");
      }
      w.put(file, text);
      g.items.push_back(file);
    }
  }
  for (int d = 0; d < 40; ++d) {
    std::filesystem::path dir = g.root / "docs" / fmt::format("topic{}", d);
    w.put(dir / "spec.md", fmt::format("# Topic {}\n", d));
    w.put(dir / "notes.md", "Notes.\n");
  }
  const std::size_t sources = total - (total - g.files) / 3;
  for (int a = 0; g.files < sources; ++a) {
    for (int b = 0; b < 6 && g.files < sources; ++b) {
      std::filesystem::path dir =
          g.root / "src" / fmt::format("area{}", a % 8) / fmt::format("module{:03}", a) / fmt::format("part{}", b);
      for (int f = 0; f < 12 && g.files < sources; ++f) w.put(dir / fmt::format("file{}.cpp", f), "int x;\n");
    }
  }
  for (int i = 0; g.files < total; ++i)
    w.put(g.root / "node_modules" / fmt::format("pkg{}", i / 20) / "lib" / fmt::format("f{}.js", i % 20), "x");
  return g;
}

void remove(const Generated& repo) {
  std::error_code ec;
  std::filesystem::remove_all(repo.root, ec);
}

}  // namespace bench_repo
