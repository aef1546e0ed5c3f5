/*
 * Runs the attachment operations on a real temporary repository and compares the resulting files
 * byte for byte. An operation turns a document path into an attachment root, works on files below
 * it and brings the stored list in step with the folder; an item keeps that list in its front
 * matter, a spec in a separate list file. The current date is fixed through the environment, so
 * new entries have a known date. Fault handlers refuse chosen file operations to show what stays
 * behind, and the last tests pass paths that lead outside and compare snapshots taken before and
 * after.
 */
#include "core/src/attach/attachment_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/src/attach/repo_ext.h"
#include "core/src/os/os.h"
#include "core/src/repo/instructions.h"
#include "core/tests/attach/attach_print.h"
#include "core/tests/support/test_support.h"

using testing_support::access_denied;
using testing_support::ScopedEnv;
using testing_support::ScopedFaults;
using testing_support::TempDir;

namespace {

// This document has a folder of its own, and that folder is its attachment root.
constexpr const char* ITEM = ".plans/features/FEAT-0001-login/README.md";
// The closing slash is needed: the helpers put a relative path straight behind it.
constexpr const char* ITEM_DIR = ".plans/features/FEAT-0001-login/";
// This item shares its folder with others, so attaching to it is refused, although its list can
// still be reconciled.
constexpr const char* SINGLE = ".plans/features/FEAT-0002.md";
// The empty list stands between two other keys, so a test sees whether a new list takes its place.
// The date under "updated" has to stay as it is when the list changes.
constexpr const char* NEW_ITEM =
    "---\nid: FEAT-0001\ntitle: Login\nattachments: []\nupdated: 2020-01-01\n---\n# Login\n";

// Has to equal the first line of the written list file exactly. It is a std::string so that
// literals can be joined to it with +.
const std::string HEADER =
    "# Attachments of the spec.md next to this folder. Kept in step with images/ and attachments/ by Scrivana.\n";

// A repository with a spec, an item folder, a single-file item and a plain Markdown file.
struct Repo {
  TempDir dir;
  // New entries are dated by this value, hence the 2031-02-03 in the expected texts. Stored
  // entries use other dates, which shows whether a date was kept or made anew.
  ScopedEnv today{"TAVREL_TODAY", "2031-02-03"};
  Repo() {
    dir.mkdir(".plans/features");
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions return from the function and
    // can't be used in a constructor.
    EXPECT_TRUE(instructions::install_rules(dir.at(".plans/features"), FolderKind::features));
    dir.write("spec.md", "# Spec\n");
    dir.write(ITEM, NEW_ITEM);
    dir.write(SINGLE, "---\nid: FEAT-0002\ntitle: Small\n---\n");
    dir.write("docs/notes.md", "# Notes\n");
  }
  const std::filesystem::path& root() const { return dir.path(); }
  std::string item(std::string_view rel) const { return dir.read(std::string(ITEM_DIR) + std::string(rel)); }
  // Replaces a file that is already there; tests use this to give README.md another starting text.
  void write_item(std::string_view rel, std::string_view bytes) const {
    dir.write(std::string(ITEM_DIR) + std::string(rel), bytes);
  }
  bool item_has(std::string_view rel) const { return dir.exists(std::string(ITEM_DIR) + std::string(rel)); }
};

// Every entry under the folder, dot files included, with the contents of its files.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  // A map sorted by path makes two snapshots comparable whatever order the file system lists its
  // entries in.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string rel = util::rel_slash_path(dir, e.path());
    // Folders get a marker, so a newly created empty folder counts as a difference too. A file
    // that can't be read gets one as well, instead of ending the snapshot.
    out[rel] = e.is_directory() ? std::string("<folder>") : os::read_file(e.path()).value_or("<unreadable>");
  }
  return out;
}

// The names in a folder, dot files included.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  // The names keep the order of os::list_dir, and the tests expect byte order: "README.md" before
  // "images". A folder that can't be listed gives no names, the same as an empty one.
  std::vector<std::string> out;
  if (auto listed = os::list_dir(dir))
    for (const auto& e : *listed) out.push_back(os::path_to_display_string(e.name));
  return out;
}

std::vector<std::string> files_of(const AttachmentList& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.file);
  return out;
}

// Spells out the stored form by hand instead of calling the writer, so a change in the writer
// shows up as a difference. File, date and description go in as they are: a caller whose text
// needs quotes has to pass them, as in "\"x: y\"". The default description is the quoted empty
// text.
std::string entry_text(std::string_view file, std::string_view kind, int size, std::string_view added,
                       std::string_view description = "\"\"") {
  return "  - file: " + std::string(file) + "\n    kind: " + std::string(kind) + "\n    size: " + std::to_string(size) +
         "\n    added: " + std::string(added) + "\n    description: " + std::string(description) + "\n";
}

// Counts the files the OS layer is asked to write while it lives.
class WriteCounter {
 public:
  // The handler captures this, so a counter has to stay where it was built while it is active.
  WriteCounter()
      : faults_([this](os::FaultOp op, const std::filesystem::path&) -> std::optional<os::SysError> {
          // Counts the request and lets it go ahead. One saved file may ask more than once, so the
          // tests look only at zero or more than zero.
          if (op == os::FaultOp::Write) ++writes_;
          return std::nullopt;
        }) {}
  int writes() const { return writes_; }

 private:
  // Declared before faults_, so it is set before the handler can run and is still alive when the
  // handler is taken out.
  int writes_ = 0;
  ScopedFaults faults_;
};

// Fails one kind of operation on paths whose file name passes the test.
ScopedFaults fail_on(os::FaultOp which, std::function<bool(const std::string&)> name_test) {
  // The caller has to keep the result in a named variable, since the faults end with that object.
  // The handler holds its own copy of the name test.
  return ScopedFaults(
      [which, name_test](os::FaultOp op, const std::filesystem::path& p) -> std::optional<os::SysError> {
        // The test sees the last part of the path only, so one name matches in every folder. For a
        // rename that is the name of the target.
        if (op == which && name_test(os::path_to_display_string(p.filename()))) return access_denied();
        return std::nullopt;
      });
}

// The name of the final file sits between the dot and the ending. The leading dot also keeps such
// a file out of a reconciled list, where hidden files are ignored.
bool is_temp_name(const std::string& name) {
  return name.starts_with(".") && name.ends_with(".tavrel-tmp");
}

// ---------------------------------------------------------------- where attachments live

TEST(AttachmentBase, ForEachKindOfDocument) {
  // Two more files named spec.md are added, because the place decides and not the name alone: one
  // lies in the features folder, the other in an ordinary folder.
  Repo repo;
  repo.dir.write(".plans/features/spec.md", "# Not the spec\n");
  repo.dir.write("docs/spec.md", "# Component spec\n");

  auto spec = repo_ext::attachment_base(repo.root(), "spec.md");
  ASSERT_TRUE(spec) << spec.error().text;
  // The root is returned although this folder doesn't exist yet; finding it creates nothing.
  EXPECT_EQ(spec->root, repo.dir.at("spec-assets"));
  EXPECT_TRUE(spec->is_spec);

  auto component = repo_ext::attachment_base(repo.root(), "docs/spec.md");
  ASSERT_TRUE(component) << component.error().text;
  EXPECT_EQ(component->root, repo.dir.at("docs/spec-assets"));
  EXPECT_TRUE(component->is_spec);

  auto item = repo_ext::attachment_base(repo.root(), ITEM);
  ASSERT_TRUE(item) << item.error().text;
  EXPECT_EQ(item->root, repo.dir.at(".plans/features/FEAT-0001-login"));
  EXPECT_FALSE(item->is_spec);

  const std::string single =
      "This item is a single Markdown file. Convert it to an item folder before adding attachments.";
  EXPECT_EQ(repo_ext::attachment_base(repo.root(), SINGLE).error().text, single);
  // Inside the features folder a spec.md counts as a single-file item, so it gets that refusal and
  // no asset folder.
  EXPECT_EQ(repo_ext::attachment_base(repo.root(), ".plans/features/spec.md").error().text, single);
  // A plain Markdown file outside such folders gets another error. Reconciling accepts the same
  // document, as a later test shows, so this refusal belongs to finding a base for attaching.
  EXPECT_EQ(repo_ext::attachment_base(repo.root(), "docs/notes.md").error(),
            Error::not_found("docs/notes.md isn't inside a tavrel folder."));

  EXPECT_TRUE(repo_ext::is_spec_document(repo.root(), "spec.md"));
  // A leading "./" is dropped before the check.
  EXPECT_TRUE(repo_ext::is_spec_document(repo.root(), "./docs/spec.md"));
  EXPECT_FALSE(repo_ext::is_spec_document(repo.root(), ".plans/features/spec.md"));
  EXPECT_FALSE(repo_ext::is_spec_document(repo.root(), ITEM));
  // The function answers with a bool, so a path that leaves the repository is simply not a spec.
  EXPECT_FALSE(repo_ext::is_spec_document(repo.root(), "../spec.md"));
}

// The result is put together from the paths alone: none of the files named here exists. For a spec
// the asset folder goes in between, for an item the file sits directly under its folder.
TEST(AttachmentFilePath, UnderTheAttachmentRoot) {
  Repo repo;
  auto path = repo_ext::attachment_file_path(repo.root(), "spec.md", "images/a b.png");
  ASSERT_TRUE(path) << path.error().text;
  EXPECT_EQ(*path, os::path_to_display_string(repo.dir.at("spec-assets/images/a b.png")));
  EXPECT_EQ(repo_ext::attachment_file_path(repo.root(), ITEM, "attachments/x.log").value(),
            os::path_to_display_string(repo.dir.at(".plans/features/FEAT-0001-login/attachments/x.log")));
  EXPECT_EQ(repo_ext::attachment_file_path(repo.root(), SINGLE, "images/a.png").error().text,
            "This item is a single Markdown file. Convert it to an item folder before adding attachments.");
}

// ---------------------------------------------------------------- reconciling an item

struct ReconcileCase {
  const char* name;
  std::map<std::string, std::string> files;  // under the item folder
  // The full text of README.md when the case starts, replacing the one the fixture wrote.
  std::string before;
  std::string after;  // the document afterwards, byte for byte
  std::vector<std::string> listed;
  // Needed beside the byte comparison, which can't tell an untouched file from one rewritten with
  // the same bytes.
  bool writes;
};

void PrintTo(const ReconcileCase& c, std::ostream* os) {
  *os << c.name;
}

class ReconcileItem : public ::testing::TestWithParam<ReconcileCase> {};

TEST_P(ReconcileItem, MergesAndWritesOnlyWhenTheListChanged) {
  const ReconcileCase& c = GetParam();
  Repo repo;
  repo.write_item("README.md", c.before);
  for (const auto& [rel, bytes] : c.files) repo.write_item(rel, bytes);
  // Created after the setup, so only what the reconcile writes can be counted.
  WriteCounter counter;
  auto list = repo_ext::reconcile_attachments(repo.root(), ITEM);
  ASSERT_TRUE(list) << list.error().text;
  EXPECT_EQ(files_of(*list), c.listed);
  EXPECT_EQ(repo.item("README.md"), c.after);
  EXPECT_EQ(counter.writes() > 0, c.writes) << counter.writes() << " writes";
  // What it returns is what the document now says.
  auto stored = repo_ext::read_attachment_list(repo.root(), ITEM);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, *list);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReconcileItem,
    ::testing::Values(
        ReconcileCase{"new item with nothing to list", {}, NEW_ITEM, NEW_ITEM, {}, false},
        ReconcileCase{"no attachments key and nothing to list",
                      {},
                      "---\ntitle: T\n---\nx\n",
                      "---\ntitle: T\n---\nx\n",
                      {},
                      false},
        ReconcileCase{"a file deleted by hand is dropped; the others keep order, dates and descriptions",
                      {{"images/b.png", "bb"}, {"attachments/a.log", "a"}},
                      "---\ntitle: T\nattachments:\n" + entry_text("images/b.png", "image", 2, "2024-01-01", "B") +
                          entry_text("attachments/gone.pdf", "pdf", 9, "2024-01-02") +
                          entry_text("attachments/a.log", "log", 1, "2024-01-03", "\"x: y\"") +
                          "updated: 2020-01-01\n---\nBody\n",
                      "---\ntitle: T\nattachments:\n" + entry_text("images/b.png", "image", 2, "2024-01-01", "B") +
                          entry_text("attachments/a.log", "log", 1, "2024-01-03", "\"x: y\"") +
                          "updated: 2020-01-01\n---\nBody\n",
                      {"images/b.png", "attachments/a.log"},
                      true},
        ReconcileCase{"files copied in by hand come last, in byte order, dated today",
                      {{"images/b.png", "bb"},
                       {"images/a.png", "a"},
                       {"attachments/z.txt", "zzz"},
                       {"images/.hidden.png", "h"},
                       {"other/x.png", "x"}},
                      "---\nattachments:\n" + entry_text("images/b.png", "image", 2, "2024-01-01") + "---\n",
                      "---\nattachments:\n" + entry_text("images/b.png", "image", 2, "2024-01-01") +
                          entry_text("attachments/z.txt", "text", 3, "2031-02-03") +
                          entry_text("images/a.png", "image", 1, "2031-02-03") + "---\n",
                      {"images/b.png", "attachments/z.txt", "images/a.png"},
                      true},
        ReconcileCase{"a changed size rewrites only the size",
                      {{"images/a.png", "12345"}},
                      "---\nattachments:\n" + entry_text("images/a.png", "image", 3, "2024-01-01", "Shot") + "---\n",
                      "---\nattachments:\n" + entry_text("images/a.png", "image", 5, "2024-01-01", "Shot") + "---\n",
                      {"images/a.png"},
                      true},
        ReconcileCase{"the same file twice keeps the first entry",
                      {{"images/a.png", "a"}},
                      "---\nattachments:\n" + entry_text("images/a.png", "image", 1, "2024-01-01", "first") +
                          entry_text("images/a.png", "image", 1, "2024-01-09", "second") + "---\n",
                      "---\nattachments:\n" + entry_text("images/a.png", "image", 1, "2024-01-01", "first") + "---\n",
                      {"images/a.png"},
                      true},
        ReconcileCase{"an entry outside images/ and attachments/ stays while its file exists",
                      {{"notes.txt", "n"}},
                      "---\nattachments:\n" + entry_text("notes.txt", "text", 1, "2024-01-01") + "---\n",
                      "---\nattachments:\n" + entry_text("notes.txt", "text", 1, "2024-01-01") + "---\n",
                      {"notes.txt"},
                      false},
        ReconcileCase{"entries that lead outside or to nothing are dropped",
                      {{"images/a.png", "a"}},
                      "---\nattachments:\n" + entry_text("../FEAT-0002.md", "markdown", 1, "2024-01-01") +
                          entry_text("images/a.png", "image", 1, "2024-01-01") +
                          entry_text("attachments", "other", 0, "2024-01-01") + "---\n",
                      "---\nattachments:\n" + entry_text("images/a.png", "image", 1, "2024-01-01") + "---\n",
                      {"images/a.png"},
                      true},
        ReconcileCase{"a list in another form that says the same is left as written",
                      {{"images/a.png", "a"}},
                      "---\nattachments: [{file: images/a.png, kind: image, size: 1}]  # kept\n---\n",
                      "---\nattachments: [{file: images/a.png, kind: image, size: 1}]  # kept\n---\n",
                      {"images/a.png"},
                      false},
        ReconcileCase{"a stored kind other than the name's is kept and isn't a change",
                      {{"images/a.png", "a"}},
                      "---\nattachments:\n" + entry_text("images/a.png", "other", 1, "2024-01-01") + "---\n",
                      "---\nattachments:\n" + entry_text("images/a.png", "other", 1, "2024-01-01") + "---\n",
                      {"images/a.png"},
                      false},
        ReconcileCase{"CRLF and a byte-order mark: every other byte kept",
                      {{"images/a.png", "a"}},
                      "\xEF\xBB\xBF---\r\nid: FEAT-0001\r\nattachments: []\r\nupdated: 2020-01-01\r\n---\r\n# T\r\n",
                      "\xEF\xBB\xBF---\r\nid: FEAT-0001\r\nattachments:\n" +
                          entry_text("images/a.png", "image", 1, "2031-02-03") +
                          "updated: 2020-01-01\r\n---\r\n# T\r\n",
                      {"images/a.png"},
                      true},
        ReconcileCase{
            "the last file gone leaves an empty list",
            {},
            "---\nattachments:\n" + entry_text("images/a.png", "image", 1, "2024-01-01") + "status: open\n---\n",
            "---\nattachments: []\nstatus: open\n---\n",
            {},
            true}));

// An empty result must not add front matter to a document that has none, or viewing a plain file
// would change it.
TEST(ReconcileAttachments, PlainMarkdownGetsAFrontMatterBlockOnlyWhenItHasFiles) {
  Repo repo;
  {
    WriteCounter counter;
    auto list = repo_ext::reconcile_attachments(repo.root(), "docs/notes.md");
    ASSERT_TRUE(list) << list.error().text;
    EXPECT_TRUE(list->empty());
    // The counter sits in its own block, so it is gone before the second reconcile, which has to
    // write.
    EXPECT_EQ(counter.writes(), 0);
  }
  EXPECT_EQ(repo.dir.read("docs/notes.md"), "# Notes\n");
  // The folders of a plain document are those beside it, here docs/images. The four bytes appear
  // as size 4 below.
  repo.dir.write("docs/images/a.png", "abcd");
  auto list = repo_ext::reconcile_attachments(repo.root(), "docs/notes.md");
  ASSERT_TRUE(list) << list.error().text;
  EXPECT_EQ(repo.dir.read("docs/notes.md"),
            "---\nattachments:\n" + entry_text("images/a.png", "image", 4, "2031-02-03") + "---\n\n# Notes\n");
  // A single-file item's list follows the folder that holds it.
  repo.dir.write(".plans/features/attachments/log.txt", "l");
  // Attaching to this document is refused, yet reconciling works and lists what lies in the shared
  // folder. The missing key is added after the last line of the front matter.
  ASSERT_TRUE(repo_ext::reconcile_attachments(repo.root(), SINGLE));
  EXPECT_EQ(repo.dir.read(SINGLE), "---\nid: FEAT-0002\ntitle: Small\nattachments:\n" +
                                       entry_text("attachments/log.txt", "text", 1, "2031-02-03") + "---\n");
}

// These are the three forms that the front-matter edit refuses: broken YAML, a flow map and a
// quoted key. A file is waiting to be listed, so the reconcile does have a reason to write and has
// to give up on the edit.
TEST(ReconcileAttachments, FrontMatterItCanNotEditSafelyIsLeftAlone) {
  Repo repo;
  repo.write_item("images/a.png", "a");
  for (const std::string before : {"---\ntitle: [unclosed\n---\nBody\n", "---\n{title: T}\n---\nBody\n",
                                   "---\n\"attachments\": []\n---\nBody\n"}) {
    repo.write_item("README.md", before);
    auto list = repo_ext::reconcile_attachments(repo.root(), ITEM);
    ASSERT_FALSE(list) << before;
    // Only the start is compared, since the rest of the message describes the fault.
    EXPECT_TRUE(list.error().text.starts_with(
        "Couldn't update the attachment list of .plans/features/FEAT-0001-login/README.md: its front matter "))
        << list.error().text;
    // Checked inside the loop, before the next round replaces the document.
    EXPECT_EQ(repo.item("README.md"), before);
  }
}

TEST(ReconcileAttachments, FailuresLeaveTheDocumentAsItWas) {
  Repo repo;
  repo.write_item("images/a.png", "a");
  {
    // README.md is the target of the rename that puts the new text in place, so the new text has
    // been prepared when the refusal comes.
    auto faults = fail_on(os::FaultOp::Rename, [](const std::string& name) { return name == "README.md"; });
    auto list = repo_ext::reconcile_attachments(repo.root(), ITEM);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().kind, Error::Kind::Io);
    EXPECT_EQ(list.error().text.rfind(os::path_to_display_string(repo.dir.at(ITEM)) + ": ", 0), 0u)
        << list.error().text;
  }
  EXPECT_EQ(repo.item("README.md"), NEW_ITEM);
  // Neither a temporary file nor another leftover may remain beside the document. Upper case sorts
  // first in byte order.
  EXPECT_EQ(names_in(repo.dir.at(ITEM_DIR)), (std::vector<std::string>{"README.md", "images"}));
  {
    // A document that can't be read has to give an error. Treated as empty text, it would be
    // replaced by a new front matter block.
    auto faults = fail_on(os::FaultOp::Read, [](const std::string& name) { return name == "README.md"; });
    auto list = repo_ext::reconcile_attachments(repo.root(), ITEM);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().kind, Error::Kind::Io);
  }
  // 0xFF can't occur in UTF-8. The document is refused rather than repaired, because writing it
  // back would change bytes that have nothing to do with the list.
  repo.write_item("README.md", "\xFF\xFE not text");
  auto list = repo_ext::reconcile_attachments(repo.root(), ITEM);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().text, os::path_to_display_string(repo.dir.at(ITEM)) + ": stream did not contain valid UTF-8");
}

TEST(ReconcileAttachments, AnUnreadableSizeKeepsTheStoredOne) {
  Repo repo;
  repo.write_item("images/a.png", "12345");
  repo.write_item("images/b.png", "12");
  // The stored size is 3 while the file has 5 bytes, so the result shows whether the size was read
  // or kept.
  repo.write_item("README.md", "---\nattachments:\n" + entry_text("images/a.png", "image", 3, "2024-01-01") + "---\n");
  // Stat fails for the size only: is_file and exists would fail the same way, so fail just one call.
  int stats = 0;
  // The first Stat on a path with "images" in it goes through, and the later ones are refused. The
  // counter is captured by reference, as it has to keep its value between calls.
  ScopedFaults faults([&](os::FaultOp op, const std::filesystem::path& p) -> std::optional<os::SysError> {
    if (op == os::FaultOp::Stat && os::path_to_display_string(p.filename()) != "README.md" &&
        os::path_to_display_string(p).find("images") != std::string::npos && ++stats > 1)
      return access_denied();
    return std::nullopt;
  });
  auto list = repo_ext::reconcile_attachments(repo.root(), ITEM);
  ASSERT_TRUE(list) << list.error().text;
  ASSERT_EQ(list->size(), 2u);
  // The entry survived, so the file was found, but its real size of 5 couldn't be read. An
  // unreadable size is no reason to drop the entry or to set the size to 0.
  EXPECT_EQ((*list)[0].size, 3u);  // stored size kept
  // images/b.png has 2 bytes but no earlier entry to take a size from, so it is listed with 0.
  EXPECT_EQ((*list)[1].size, 0u);  // new entry without a size
}

// ---------------------------------------------------------------- reconciling the spec

TEST(ReconcileAttachments, SpecWithoutFilesCreatesNothing) {
  Repo repo;
  WriteCounter counter;
  auto list = repo_ext::reconcile_attachments(repo.root(), "spec.md");
  ASSERT_TRUE(list) << list.error().text;
  EXPECT_TRUE(list->empty());
  EXPECT_FALSE(repo.dir.exists("spec-assets"));
  EXPECT_EQ(counter.writes(), 0);
  EXPECT_EQ(repo.dir.read("spec.md"), "# Spec\n");
}

TEST(ReconcileAttachments, SpecListFileIsWrittenAndKeptInStep) {
  Repo repo;
  repo.dir.write("spec-assets/images/b.png", "bb");
  // Written second but listed first: "attachments/" sorts before "images/".
  repo.dir.write("spec-assets/attachments/a.pdf", "a");
  auto list = repo_ext::reconcile_attachments(repo.root(), "spec.md");
  ASSERT_TRUE(list) << list.error().text;
  const std::string both = HEADER + "attachments:\n" + entry_text("attachments/a.pdf", "pdf", 1, "2031-02-03") +
                           entry_text("images/b.png", "image", 2, "2031-02-03");
  EXPECT_EQ(repo.dir.read("spec-assets/attachments.yaml"), both);
  // The list lives in its own file, so the spec's text stays untouched even though its list has
  // changed.
  EXPECT_EQ(repo.dir.read("spec.md"), "# Spec\n");

  {
    WriteCounter counter;  // nothing changed: nothing written
    ASSERT_TRUE(repo_ext::reconcile_attachments(repo.root(), "spec.md"));
    EXPECT_EQ(counter.writes(), 0);
  }
  // A deleted list file is written again while files remain, with the dates of today.
  ASSERT_TRUE(os::remove_file(repo.dir.at("spec-assets/attachments.yaml")));
  ASSERT_TRUE(repo_ext::reconcile_attachments(repo.root(), "spec.md"));
  // Both entries are new again and get the current date. The date is fixed, so the text equals the
  // first version.
  EXPECT_EQ(repo.dir.read("spec-assets/attachments.yaml"), both);

  ASSERT_TRUE(os::remove_file(repo.dir.at("spec-assets/images/b.png")));
  ASSERT_TRUE(os::remove_file(repo.dir.at("spec-assets/attachments/a.pdf")));
  list = repo_ext::reconcile_attachments(repo.root(), "spec.md");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  // A list file that exists is emptied, not deleted, when the last attachment goes.
  EXPECT_EQ(repo.dir.read("spec-assets/attachments.yaml"), HEADER + "attachments: []\n");
  {
    WriteCounter counter;  // an empty list and no files: the file stays as it is
    ASSERT_TRUE(os::remove_file(repo.dir.at("spec-assets/attachments.yaml")));
    ASSERT_TRUE(repo_ext::reconcile_attachments(repo.root(), "spec.md"));
    EXPECT_EQ(counter.writes(), 0);
    // With neither a list file nor attachments there is nothing to record, so the file isn't
    // created again. This differs from the case before, where it still existed.
    EXPECT_FALSE(repo.dir.exists("spec-assets/attachments.yaml"));
  }
}

TEST(ReconcileAttachments, SpecListInAnotherFormIsKeptUntilItChanges) {
  Repo repo;
  repo.dir.write("spec-assets/images/a.png", "abc");
  // Differs from the written form in its byte-order mark, line ends, comment and missing keys, but
  // says the same about the file: 3 bytes, with the kind taken from the name.
  const std::string crlf =
      "\xEF\xBB\xBF# mine\r\nattachments:\r\n  - file: images/a.png\r\n    size: 3\r\n"
      "    description: Logo\r\n";
  repo.dir.write("spec-assets/attachments.yaml", crlf);
  {
    WriteCounter counter;
    auto list = repo_ext::reconcile_attachments(repo.root(), "spec.md");
    ASSERT_TRUE(list) << list.error().text;
    // The comparison works on entries, so the different form alone is no reason to write.
    EXPECT_EQ(counter.writes(), 0);
  }
  EXPECT_EQ(repo.dir.read("spec-assets/attachments.yaml"), crlf);
  // One more byte changes the size from 3 to 4, which makes the entry differ and leads to a
  // rewrite.
  repo.dir.write("spec-assets/images/a.png", "abcd");
  ASSERT_TRUE(repo_ext::reconcile_attachments(repo.root(), "spec.md"));
  // The rewrite replaces the whole file, so the own comment and the CRLF line ends are gone and
  // the kind is spelled out. The date stays empty instead of becoming today's, because the entry
  // isn't new.
  EXPECT_EQ(repo.dir.read("spec-assets/attachments.yaml"),
            HEADER + "attachments:\n" + entry_text("images/a.png", "image", 4, "\"\"", "Logo"));
}

// Reading shows the list as stored. The new file isn't added, the entry without a file isn't
// dropped, and the size stays 7 although the file has one byte. Only on_disk is taken from the
// folder.
TEST(ReadAttachmentList, AsStoredWithoutWriting) {
  Repo repo;
  repo.write_item("images/new.png", "n");
  repo.write_item("images/a.png", "a");
  repo.write_item("README.md", "---\nattachments:\n" + entry_text("images/a.png", "image", 7, "2024-01-01") +
                                   entry_text("images/gone.png", "image", 1, "2024-01-01") + "---\n");
  const auto before = snapshot(repo.root());
  auto list = repo_ext::read_attachment_list(repo.root(), ITEM);
  ASSERT_TRUE(list) << list.error().text;
  ASSERT_EQ(files_of(*list), (std::vector<std::string>{"images/a.png", "images/gone.png"}));
  EXPECT_TRUE((*list)[0].on_disk);
  EXPECT_EQ((*list)[0].size, 7u);
  EXPECT_FALSE((*list)[1].on_disk);
  // The snapshot covers the whole repository, so a write to another document would be noticed as
  // well.
  EXPECT_EQ(snapshot(repo.root()), before);

  repo.dir.write("spec-assets/attachments.yaml", "- file: images/x.png\n");
  auto spec = repo_ext::read_attachment_list(repo.root(), "spec.md");
  ASSERT_TRUE(spec);
  EXPECT_EQ(files_of(*spec), (std::vector<std::string>{"images/x.png"}));
  // A missing document is an error, unlike a missing list file beside a spec that exists.
  EXPECT_FALSE(repo_ext::read_attachment_list(repo.root(), "docs/missing.md"));
}

// ---------------------------------------------------------------- descriptions

TEST(SetAttachmentDescription, TrimmedAndWrittenWithoutReconciling) {
  Repo repo;
  repo.write_item("images/a.png", "a");
  repo.write_item("images/unlisted.png", "u");
  repo.write_item("README.md", "---\nattachments:\n" + entry_text("images/gone.png", "image", 1, "2024-01-01") +
                                   entry_text("images/a.png", "image", 1, "2024-01-01") +
                                   "updated: 2020-01-01\n---\nBody\n");
  // Spaces and tabs at the ends are cut, and the inner colon makes the stored text need quotes.
  ASSERT_TRUE(repo_ext::set_attachment_description(repo.root(), ITEM, "images/a.png", "  The login: page \t"));
  EXPECT_EQ(repo.item("README.md"), "---\nattachments:\n" + entry_text("images/gone.png", "image", 1, "2024-01-01") +
                                        entry_text("images/a.png", "image", 1, "2024-01-01", "\"The login: page\"") +
                                        "updated: 2020-01-01\n---\nBody\n");
  // An empty text clears the description and leaves the entry in place.
  ASSERT_TRUE(repo_ext::set_attachment_description(repo.root(), ITEM, "images/a.png", ""));
  EXPECT_EQ(repo.item("README.md"), "---\nattachments:\n" + entry_text("images/gone.png", "image", 1, "2024-01-01") +
                                        entry_text("images/a.png", "image", 1, "2024-01-01") +
                                        "updated: 2020-01-01\n---\nBody\n");
  // The file exists, but only a listed entry can hold a description. The call neither adds one nor
  // succeeds silently.
  EXPECT_EQ(repo_ext::set_attachment_description(repo.root(), ITEM, "images/unlisted.png", "x").error(),
            Error::not_found("“images/unlisted.png” isn't an attachment of this item"));

  // The file isn't on disk and the entry has no kind or size, so the rewritten list shows the kind
  // of the name and size 0.
  repo.dir.write("spec-assets/attachments.yaml", "attachments:\n  - file: images/gone.png\n    added: 2024-01-01\n");
  ASSERT_TRUE(repo_ext::set_attachment_description(repo.root(), "spec.md", "images/gone.png", " Old "));
  EXPECT_EQ(repo.dir.read("spec-assets/attachments.yaml"),
            HEADER + "attachments:\n" + entry_text("images/gone.png", "image", 0, "2024-01-01", "Old"));
  // The message says spec here and item above, according to the document.
  EXPECT_EQ(repo_ext::set_attachment_description(repo.root(), "spec.md", "images/a.png", "x").error(),
            Error::not_found("“images/a.png” isn't an attachment of this spec"));
}

// ---------------------------------------------------------------- attaching

TEST(AttachFile, IntoAnItemFolderAndTheSpec) {
  Repo repo;
  TempDir outside;
  auto pdf = outside.write("report.pdf", "%PDF-1.4 ...");
  auto attached = repo_ext::attach_file(repo.root(), ITEM, pdf);
  ASSERT_TRUE(attached) << attached.error().text;
  // Size 12 is the length of the contents above: eight characters, a space and three dots.
  EXPECT_EQ(attached->entry,
            (AttachmentEntry{"attachments/report.pdf", AttachmentKind::Pdf, 12, "2031-02-03", "", true}));
  EXPECT_EQ(attached->link, "attachments/report.pdf");
  // A file that isn't an image becomes a normal link with its name as text; an image is embedded,
  // with an empty alternative text.
  EXPECT_EQ(attached->markdown, "[report.pdf](attachments/report.pdf)");
  EXPECT_EQ(attached->abs_path,
            os::path_to_display_string(repo.dir.at(".plans/features/FEAT-0001-login/attachments/report.pdf")));
  EXPECT_EQ(repo.item("attachments/report.pdf"), "%PDF-1.4 ...");
  // The new list takes the place of the empty one, and the keys around it keep their values.
  EXPECT_EQ(repo.item("README.md"), "---\nid: FEAT-0001\ntitle: Login\nattachments:\n" +
                                        entry_text("attachments/report.pdf", "pdf", 12, "2031-02-03") +
                                        "updated: 2020-01-01\n---\n# Login\n");

  auto png = outside.write("screen.png", "PNG1");
  auto spec = repo_ext::attach_file(repo.root(), "spec.md", png);
  ASSERT_TRUE(spec) << spec.error().text;
  EXPECT_EQ(spec->entry.file, "images/screen.png");
  // The entry's path starts at the asset folder, but the link has to work from spec.md, one level
  // higher. That is why the link has the folder in front and the entry doesn't.
  EXPECT_EQ(spec->link, "spec-assets/images/screen.png");
  EXPECT_EQ(spec->markdown, "![](spec-assets/images/screen.png)");
  EXPECT_EQ(repo.dir.read("spec-assets/images/screen.png"), "PNG1");
  EXPECT_EQ(repo.dir.read("spec-assets/attachments.yaml"),
            HEADER + "attachments:\n" + entry_text("images/screen.png", "image", 4, "2031-02-03"));

  // A second and a third file of the same name.
  auto second = repo_ext::attach_file(repo.root(), "spec.md", png);
  auto third = repo_ext::attach_file(repo.root(), "spec.md", png);
  ASSERT_TRUE(second && third);
  EXPECT_EQ(second->entry.file, "images/screen-2.png");
  EXPECT_EQ(third->entry.file, "images/screen-3.png");
  EXPECT_EQ(third->markdown, "![](spec-assets/images/screen-3.png)");
  // A hyphen sorts before a dot, so the numbered names come before the plain one.
  EXPECT_EQ(names_in(repo.dir.at("spec-assets/images")),
            (std::vector<std::string>{"screen-2.png", "screen-3.png", "screen.png"}));
}

// The name on disk and the path in the entry keep a space, while the Markdown target has it
// encoded, since a bare space would end the target of a link.
TEST(AttachFile, NamesWithSpacesAndUnsafeCharacters) {
  Repo repo;
  TempDir outside;
  auto shot = repo_ext::attach_file(repo.root(), ITEM, outside.write("my shot.png", "x"));
  ASSERT_TRUE(shot) << shot.error().text;
  EXPECT_EQ(shot->entry.file, "images/my shot.png");
  EXPECT_EQ(shot->link, "images/my shot.png");
  EXPECT_EQ(shot->markdown, "![](images/my%20shot.png)");

  auto dotted = repo_ext::attach_file(repo.root(), ITEM, outside.write(".env", "x"));
  ASSERT_TRUE(dotted) << dotted.error().text;
  // Without its dot the file is visible to a reconcile, which ignores hidden names and would leave
  // the copy unlisted.
  EXPECT_EQ(dotted->entry.file, "attachments/env");

  if constexpr (!os::WINDOWS_PATHS) {
    // Names Windows can't have arrive made safe (only a POSIX system can hold such a source).
    auto con = repo_ext::attach_file(repo.root(), ITEM, outside.write("con.txt", "x"));
    ASSERT_TRUE(con) << con.error().text;
    // "con" is a device name on Windows whatever its extension is, so the prefix lets the
    // repository be used there too.
    EXPECT_EQ(con->entry.file, "attachments/_con.txt");
    EXPECT_EQ(con->markdown, "[_con.txt](attachments/_con.txt)");

    auto odd = repo_ext::attach_file(repo.root(), ITEM, outside.write("a:b?|c.log", "x"));
    ASSERT_TRUE(odd) << odd.error().text;
    // The three forbidden characters become one hyphen each: the colon gives "a-b", the question
    // mark and the bar give the two before "c".
    EXPECT_EQ(odd->entry.file, "attachments/a-b--c.log");
  }
}

// Runs attach, rename, paste and remove in turn on the same root, since each one joins relative
// paths to it in its own way.
TEST(AttachFile, UnderTheRepositorysCanonicalRoot) {
  // The open repository's root is its canonical path: the \\?\ form on Windows, where "/"
  // doesn't separate names.
  Repo repo;
  auto root = os::canonical(repo.root());
  ASSERT_TRUE(root);
  TempDir outside;
  auto attached = repo_ext::attach_file(*root, ITEM, outside.write("a b.png", "x"));
  ASSERT_TRUE(attached) << attached.error().text;
  // The whole path is compared, with the system's own separators, so a slash left over from the
  // relative part would fail on Windows.
  EXPECT_EQ(attached->abs_path, os::path_to_display_string(*root) + (os::WINDOWS_PATHS ? "\\" : "/") +
                                    (os::WINDOWS_PATHS ? ".plans\\features\\FEAT-0001-login\\images\\a b.png"
                                                       : ".plans/features/FEAT-0001-login/images/a b.png"));
  auto renamed = repo_ext::rename_attachment(*root, ITEM, "images/a b.png", "c.png");
  ASSERT_TRUE(renamed) << renamed.error().text;
  EXPECT_EQ(*renamed, "images/c.png");
  EXPECT_EQ(repo.item("images/c.png"), "x");
  auto pasted = repo_ext::save_pasted_image_at(*root, "spec.md", "png", 0);
  ASSERT_TRUE(pasted) << pasted.error().text;
  // The paste at second 0 gets a name that depends on the local time zone, so the test takes the
  // name from the result.
  EXPECT_EQ(repo.dir.read("spec-assets/" + pasted->entry.file), "png");
  auto removed = repo_ext::remove_attachment(*root, ITEM, "images/c.png");
  ASSERT_TRUE(removed) << removed.error().text;
  // The renamed image was the item's only attachment, so nothing is left in the list.
  EXPECT_TRUE(removed->empty());
  EXPECT_FALSE(repo.item_has("images/c.png"));
}

// Copying a file often copies its permissions too. A copy that is read-only can't be deleted on
// Windows, so it has to be writable even if the source isn't.
TEST(AttachFile, TheCopyIsAnOrdinaryFileTheUserCanRemove) {
  Repo repo;
  TempDir outside;
  auto source = outside.write("locked.pdf", "x");
  // Takes the write permission away from owner, group and others and leaves the read permissions
  // alone.
  std::filesystem::permissions(
      source,
      std::filesystem::perms::owner_write | std::filesystem::perms::group_write | std::filesystem::perms::others_write,
      std::filesystem::perm_options::remove);
  auto attached = repo_ext::attach_file(repo.root(), ITEM, source);
  ASSERT_TRUE(attached) << attached.error().text;
  const auto perms =
      std::filesystem::status(repo.dir.at(std::string(ITEM_DIR) + "attachments/locked.pdf")).permissions();
  // Looks at the owner's write bit only, as the other bits may differ between systems.
  EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
  auto removed = repo_ext::remove_attachment(repo.root(), ITEM, "attachments/locked.pdf");
  ASSERT_TRUE(removed) << removed.error().text;
  EXPECT_TRUE(removed->empty());
}

TEST(AttachFile, RefusesWhatIsNotAFile) {
  Repo repo;
  TempDir outside;
  // The name looks like an image, so the refusal has to come from what the path is and not from
  // its extension.
  outside.mkdir("folder.png");
  EXPECT_EQ(repo_ext::attach_file(repo.root(), ITEM, outside.at("folder.png")).error(),
            Error::not_found(os::path_to_display_string(outside.at("folder.png")) + " isn't a file"));
  EXPECT_EQ(repo_ext::attach_file(repo.root(), ITEM, outside.at("missing.pdf")).error(),
            Error::not_found(os::path_to_display_string(outside.at("missing.pdf")) + " isn't a file"));
  auto file = outside.write("a.pdf", "x");
  EXPECT_EQ(repo_ext::attach_file(repo.root(), SINGLE, file).error().text,
            "This item is a single Markdown file. Convert it to an item folder before adding attachments.");
  // The refusal comes before folders are made, so failed calls leave no empty attachments folder
  // behind.
  EXPECT_FALSE(repo.dir.exists(".plans/features/attachments"));
  EXPECT_FALSE(repo.item_has("attachments"));
}

// Refuses each stage of the copy in turn: writing, reading the source, the final rename and
// creating the folder. After a failed copy the folder may stay, but it has to be empty.
TEST(AttachFile, ACopyCutShortLeavesNoFileBehind) {
  Repo repo;
  TempDir outside;
  auto big = outside.write("big.log", std::string(1 << 20, 'x'));
  {
    // The target fails once part of the contents is in, as a full disk would.
    auto faults = fail_on(os::FaultOp::Write, is_temp_name);
    auto attached = repo_ext::attach_file(repo.root(), ITEM, big);
    ASSERT_FALSE(attached);
    EXPECT_EQ(attached.error().kind, Error::Kind::Io);
    // While bytes are being copied the message names the source, which is the file the user
    // picked.
    EXPECT_EQ(attached.error().text,
              "Copying " + os::path_to_display_string(big) + ": " + os::describe(access_denied()));
  }
  EXPECT_TRUE(names_in(repo.dir.at(std::string(ITEM_DIR) + "attachments")).empty());
  {
    // The source is called big.log, so this refuses reading it. The target's temporary name
    // doesn't match the test.
    auto faults = fail_on(os::FaultOp::Read, [](const std::string& name) { return name == "big.log"; });
    auto attached = repo_ext::attach_file(repo.root(), ITEM, big);
    ASSERT_FALSE(attached);
    EXPECT_TRUE(attached.error().text.starts_with("Copying " + os::path_to_display_string(big) + ": "));
  }
  EXPECT_TRUE(names_in(repo.dir.at(std::string(ITEM_DIR) + "attachments")).empty());
  {
    // Here the same name means the target. The message names that path and has no "Copying" in
    // front, since the copying itself was done.
    auto faults = fail_on(os::FaultOp::Rename, [](const std::string& name) { return name == "big.log"; });
    auto attached = repo_ext::attach_file(repo.root(), ITEM, big);
    ASSERT_FALSE(attached);
    EXPECT_EQ(attached.error().text,
              os::path_to_display_string(repo.dir.at(std::string(ITEM_DIR) + "attachments/big.log")) + ": " +
                  os::describe(access_denied()));
  }
  EXPECT_TRUE(names_in(repo.dir.at(std::string(ITEM_DIR) + "attachments")).empty());
  // The list is written after the copy has succeeded, so none of these failures reaches the
  // document.
  EXPECT_EQ(repo.item("README.md"), NEW_ITEM);
  // The next reconcile finds nothing to list.
  auto list = repo_ext::reconcile_attachments(repo.root(), ITEM);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  {
    // An image is used because the attachments folder already exists by now, while images/ still
    // has to be created.
    auto faults = fail_on(os::FaultOp::CreateDir, [](const std::string& name) { return name == "images"; });
    auto attached = repo_ext::attach_file(repo.root(), ITEM, outside.write("a.png", "x"));
    ASSERT_FALSE(attached);
    EXPECT_EQ(attached.error().text, os::path_to_display_string(repo.dir.at(std::string(ITEM_DIR) + "images")) + ": " +
                                         os::describe(access_denied()));
  }
}

// The order is copy first, list second. If the list can't be written, the call fails but the
// complete copy stays, and the next reconcile picks it up. Nothing is lost, whereas the other
// order could leave an entry without a file.
TEST(AttachFile, ACopiedFileWhoseListCanNotBeWrittenStaysForTheNextReconcile) {
  Repo repo;
  TempDir outside;
  {
    auto faults = fail_on(os::FaultOp::Rename, [](const std::string& name) { return name == "README.md"; });
    auto attached = repo_ext::attach_file(repo.root(), ITEM, outside.write("a.pdf", "x"));
    ASSERT_FALSE(attached);
    EXPECT_EQ(attached.error().kind, Error::Kind::Io);
  }
  EXPECT_EQ(repo.item("attachments/a.pdf"), "x");
  EXPECT_EQ(repo.item("README.md"), NEW_ITEM);
  auto list = repo_ext::reconcile_attachments(repo.root(), ITEM);
  ASSERT_TRUE(list);
  // The faults have ended with their block, so this reconcile can write the entry that was
  // missing.
  EXPECT_EQ(files_of(*list), (std::vector<std::string>{"attachments/a.pdf"}));
}

// ---------------------------------------------------------------- pasting

TEST(PastedImageName, FromTheTime) {
  struct Case {
    // Seconds since the start of 1970 in UTC; negative values lie before it.
    std::int64_t secs;
    // Seconds to add for local time. Without a value the name uses UTC.
    std::optional<std::int64_t> offset;
    const char* name;
  };
  // 1714655045 is 13:04:05 on 2 May 2024 in UTC. Two hours more give 15:04:05, and fourteen hours
  // less give 23:04:05 on the day before, so the date has to be worked out after the offset is
  // added. 253402300799 is the last second of the year 9999. One second later, or a time before
  // the year 0, doesn't fit four digits and gives a fixed name.
  const Case cases[] = {
      {0, 0, "pasted-19700101-000000.png"},
      {1714655045, std::nullopt, "pasted-20240502-130405.png"},
      {1714655045, 2 * 3600, "pasted-20240502-150405.png"},
      {1714655045, -14 * 3600, "pasted-20240501-230405.png"},
      {-1, 0, "pasted-19691231-235959.png"},
      {253402300799, 0, "pasted-99991231-235959.png"},
      {253402300800, 0, "pasted-image.png"},
      {-62167219201, 0, "pasted-image.png"},
      // An offset no time zone has is no offset.
      {1714655045, 30 * 3600, "pasted-20240502-130405.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(repo_ext::pasted_image_name(c.secs, c.offset), c.name) << c.secs;
}

TEST(SavePastedImage, NamedAfterTheTimeInImages) {
  Repo repo;
  auto pasted = repo_ext::save_pasted_image(repo.root(), ITEM, "\x89PNG\r\n\x1a\n");
  ASSERT_TRUE(pasted) << pasted.error().text;
  // The name comes from the clock, so only its pattern can be checked. The exact values are
  // covered by the test of the name function.
  EXPECT_TRUE(std::regex_match(pasted->entry.file, std::regex("images/pasted-[0-9]{8}-[0-9]{6}\\.png")))
      << pasted->entry.file;
  EXPECT_EQ(pasted->entry.kind, AttachmentKind::Image);
  // The eight bytes include a carriage return, line feeds and 0x1A, so a write in text mode would
  // change them and fail the comparison below.
  EXPECT_EQ(pasted->entry.size, 8u);
  EXPECT_EQ(pasted->markdown, "![](" + pasted->entry.file + ")");
  EXPECT_EQ(repo.item(pasted->entry.file), "\x89PNG\r\n\x1a\n");
  // One name and no more: the temporary file has to be gone after a paste that succeeded too.
  EXPECT_EQ(names_in(repo.dir.at(std::string(ITEM_DIR) + "images")).size(), 1u);
}

TEST(SavePastedImage, TwoPastesInOneSecond) {
  Repo repo;
  // Passing the same second twice forces the clash that two real calls would hit only by chance.
  auto first = repo_ext::save_pasted_image_at(repo.root(), "spec.md", "one", 1714655045);
  auto second = repo_ext::save_pasted_image_at(repo.root(), "spec.md", "two", 1714655045);
  ASSERT_TRUE(first && second);
  const std::regex pattern("images/pasted-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.png");
  EXPECT_TRUE(std::regex_match(first->entry.file, pattern)) << first->entry.file;
  // Fatal, because the next line cuts the last four characters and is meaningful only if they are
  // ".png".
  ASSERT_TRUE(first->entry.file.ends_with(".png"));
  EXPECT_EQ(second->entry.file, first->entry.file.substr(0, first->entry.file.size() - 4) + "-2.png");
  EXPECT_EQ(second->link, "spec-assets/" + second->entry.file);
  EXPECT_EQ(repo.dir.read("spec-assets/" + first->entry.file), "one");
  EXPECT_EQ(repo.dir.read("spec-assets/" + second->entry.file), "two");
  auto list = repo_ext::read_attachment_list(repo.root(), "spec.md");
  ASSERT_TRUE(list);
  // In byte order "-2.png" would come before ".png". The first image comes first all the same,
  // because its entry was stored by the first paste and new entries go behind stored ones.
  EXPECT_EQ(files_of(*list), (std::vector<std::string>{first->entry.file, second->entry.file}));
}

// The bytes go into a temporary file in the same folder and are then renamed. Both steps are
// refused in turn, and both times the folder has to end up empty.
TEST(SavePastedImage, FailuresLeaveNoTemporaryFile) {
  Repo repo;
  const std::filesystem::path images = repo.dir.at(std::string(ITEM_DIR) + "images");
  {
    auto faults = fail_on(os::FaultOp::Write, is_temp_name);
    auto pasted = repo_ext::save_pasted_image_at(repo.root(), ITEM, "png", 1714655045);
    ASSERT_FALSE(pasted);
    EXPECT_EQ(pasted.error().kind, Error::Kind::Io);
    // The error names the temporary file.
    EXPECT_TRUE(pasted.error().text.starts_with(os::path_to_display_string(images) + (os::WINDOWS_PATHS ? "\\" : "/") +
                                                ".pasted-"))
        << pasted.error().text;
    EXPECT_TRUE(pasted.error().text.find(".png.tavrel-tmp: ") != std::string::npos) << pasted.error().text;
  }
  EXPECT_TRUE(names_in(images).empty());
  {
    // A rename is asked with its target: the pasted image's own name.
    auto faults = fail_on(os::FaultOp::Rename, [](const std::string& name) { return name.starts_with("pasted-"); });
    auto pasted = repo_ext::save_pasted_image_at(repo.root(), ITEM, "png", 1714655045);
    ASSERT_FALSE(pasted);
    // The error names the target; the temporary file is gone.
    EXPECT_TRUE(pasted.error().text.ends_with(".png: " + os::describe(access_denied()))) << pasted.error().text;
    EXPECT_TRUE(pasted.error().text.starts_with(os::path_to_display_string(images) + (os::WINDOWS_PATHS ? "\\" : "/") +
                                                "pasted-"))
        << pasted.error().text;
  }
  EXPECT_TRUE(names_in(images).empty());
  // As with attaching, the list is updated only once the file is in place.
  EXPECT_EQ(repo.item("README.md"), NEW_ITEM);
  EXPECT_EQ(repo_ext::save_pasted_image(repo.root(), SINGLE, "png").error().text,
            "This item is a single Markdown file. Convert it to an item folder before adding attachments.");
}

// ---------------------------------------------------------------- recording

TEST(RecordAttachment, FromTheReconciledListOrMadeUp) {
  Repo repo;
  repo.write_item("attachments/b c.log", "123");
  auto rec = repo_ext::record_attachment(repo.root(), ITEM, "attachments/b c.log");
  ASSERT_TRUE(rec) << rec.error().text;
  EXPECT_EQ(rec->entry, (AttachmentEntry{"attachments/b c.log", AttachmentKind::Log, 3, "2031-02-03", "", true}));
  // The link text keeps the space for the reader; only the target is encoded.
  EXPECT_EQ(rec->markdown, "[b c.log](attachments/b%20c.log)");

  // A file outside images/ and attachments/ isn't listed: its entry is made up and added nowhere.
  repo.write_item("notes/x.txt", "12");
  // Taken after the first recording, which has already put a list in the document.
  const std::string doc = repo.item("README.md");
  rec = repo_ext::record_attachment(repo.root(), ITEM, "notes/x.txt");
  ASSERT_TRUE(rec) << rec.error().text;
  EXPECT_EQ(rec->entry, (AttachmentEntry{"notes/x.txt", AttachmentKind::Text, 2, "2031-02-03", "", true}));
  EXPECT_EQ(rec->markdown, "[x.txt](notes/x.txt)");
  EXPECT_EQ(repo.item("README.md"), doc);
}

// ---------------------------------------------------------------- removing

TEST(RemoveAttachment, DeletesAndAgainIsNoError) {
  Repo repo;
  repo.write_item("images/screen.png", "s");
  repo.write_item("images/other.png", "o");
  // Stores entries for both files, so the removal has one to drop and one to keep.
  ASSERT_TRUE(repo_ext::reconcile_attachments(repo.root(), ITEM));
  auto list = repo_ext::remove_attachment(repo.root(), ITEM, "images/screen.png");
  ASSERT_TRUE(list) << list.error().text;
  EXPECT_EQ(files_of(*list), (std::vector<std::string>{"images/other.png"}));
  EXPECT_FALSE(repo.item_has("images/screen.png"));
  // The file is gone by now, and the path is spelled with "./". The spelling is normalised, and a
  // missing file counts as removed, so a repeated request gives the same list.
  auto again = repo_ext::remove_attachment(repo.root(), ITEM, "./images/screen.png");
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(*again, *list);

  // Only paths below the two attachment folders may be deleted. The item's own document lies in
  // the same root, and this rule keeps it from being removed.
  EXPECT_EQ(repo_ext::remove_attachment(repo.root(), ITEM, "README.md").error(),
            Error::message("“README.md” isn't in images/ or attachments/"));
  // The folder name is compared with case. On a file system that ignores case this path would lead
  // to the existing file, yet it is still refused.
  EXPECT_EQ(repo_ext::remove_attachment(repo.root(), ITEM, "Images/other.png").error(),
            Error::message("“Images/other.png” isn't in images/ or attachments/"));
  EXPECT_EQ(repo_ext::remove_attachment(repo.root(), "spec.md", "spec.md").error(),
            Error::message("“spec.md” isn't in images/ or attachments/"));
  // Steps to a parent are refused as such, even where the result would still lie inside the item's
  // folder. Hence the message differs from the one above.
  EXPECT_EQ(repo_ext::remove_attachment(repo.root(), ITEM, "images/../README.md").error(),
            Error::message("“images/../README.md” isn't a path inside the repo"));
  EXPECT_TRUE(repo.item_has("README.md"));

  // A folder below images/ passes the path check, so the deletion itself has to fail and leave the
  // contents alone.
  repo.write_item("images/sub/x.png", "x");
  auto folder = repo_ext::remove_attachment(repo.root(), ITEM, "images/sub");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, Error::Kind::Io);
  EXPECT_TRUE(folder.error().text.starts_with(
      os::path_to_display_string(repo.dir.at(std::string(ITEM_DIR) + "images/sub")) + ": "))
      << folder.error().text;
  EXPECT_TRUE(repo.item_has("images/sub/x.png"));

  // If the file can't be deleted, the call has to report it with the file's path instead of
  // returning a list.
  auto faults = fail_on(os::FaultOp::Remove, [](const std::string& name) { return name == "other.png"; });
  auto denied = repo_ext::remove_attachment(repo.root(), ITEM, "images/other.png");
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().text, os::path_to_display_string(repo.dir.at(std::string(ITEM_DIR) + "images/other.png")) +
                                     ": " + os::describe(access_denied()));
}

// ---------------------------------------------------------------- renaming

struct RenameCase {
  const char* name;
  // The path before the rename, relative to the item's folder; the test creates a file there.
  std::string file;
  // A name as a user might type it. It may have outer spaces, separators or a reserved name, so
  // the result can differ from it.
  std::string new_name;
  std::string body_before;
  std::string new_file;
  std::string body_after;
};

void PrintTo(const RenameCase& c, std::ostream* os) {
  *os << c.name;
}

class RenameAttachment : public ::testing::TestWithParam<RenameCase> {};

TEST_P(RenameAttachment, RewritesLinksAndMovesTheEntry) {
  const RenameCase& c = GetParam();
  Repo repo;
  // A second attachment that isn't renamed shows that the other entry keeps its place and data.
  repo.write_item("attachments/keep.txt", "k");
  repo.write_item(c.file, "data");
  ASSERT_TRUE(repo_ext::reconcile_attachments(repo.root(), ITEM));
  // A new entry would have an empty description, so this text shows that the old entry was moved
  // and not made again.
  ASSERT_TRUE(repo_ext::set_attachment_description(repo.root(), ITEM, c.file, "The shot"));
  {
    // The body the case starts from, below the reconciled front matter.
    std::string doc = repo.item("README.md");
    // Keeps the text before the heading, which is the front matter with its list, and puts the
    // case's own body behind it. The key "title: Login" doesn't match, as it has no "# " before
    // the word.
    repo.write_item("README.md", doc.substr(0, doc.find("# Login\n")) + c.body_before);
  }
  auto renamed = repo_ext::rename_attachment(repo.root(), ITEM, c.file, c.new_name);
  ASSERT_TRUE(renamed) << renamed.error().text;
  EXPECT_EQ(*renamed, c.new_file);
  EXPECT_FALSE(repo.item_has(c.file));
  EXPECT_EQ(repo.item(c.new_file), "data");
  const std::string doc = repo.item("README.md");
  // The search starts at 4 to pass the opening line, which has four bytes, and so finds the
  // closing line. Another 4 lead to the first byte of the body.
  EXPECT_EQ(doc.substr(doc.find("---\n", 4) + 4), c.body_after);
  auto list = repo_ext::read_attachment_list(repo.root(), ITEM);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].file, "attachments/keep.txt");
  // The kind follows the new name: images/notes.txt becomes a text although it stays in images/.
  // Size 4 is the length of "data".
  EXPECT_EQ((*list)[1],
            (AttachmentEntry{c.new_file, AttachmentKind::from_path(c.new_file), 4, "2031-02-03", "The shot", true}));
}

// A rename keeps the folder and changes the last part only. "../up\\run.log" first becomes
// "..-up-run.log" and then loses its leading dots. An existing target gets a number, and this
// includes the file's own old name, so a.png renamed to a.png ends as a-2.png. Links change only
// where the old path is the whole target: the longer name with .bak, the link text and the path in
// angle brackets stay.
INSTANTIATE_TEST_SUITE_P(
    Table, RenameAttachment,
    ::testing::Values(
        RenameCase{"image and titled links", "images/a.png", "b.png",
                   "![](images/a.png)\n[A](images/a.png \"Title\")\n![](images/a.png.bak)\n[images/a.png](x)\n",
                   "images/b.png",
                   "![](images/b.png)\n[A](images/b.png \"Title\")\n![](images/a.png.bak)\n[images/a.png](x)\n"},
        RenameCase{"plain and encoded spaces keep their form", "images/old shot.png", "new shot.png",
                   "![](images/old shot.png)\n![](images/old%20shot.png)\n[t](images/old%20shot.png \"T\")\n",
                   "images/new shot.png",
                   "![](images/new shot.png)\n![](images/new%20shot.png)\n[t](images/new%20shot.png \"T\")\n"},
        RenameCase{"a space in the new name only is encoded, so the link stays a link", "images/a.png", "b c.png",
                   "![](images/a.png)\n[a](images/a.png 'x')\n", "images/b c.png",
                   "![](images/b%20c.png)\n[a](images/b%20c.png 'x')\n"},
        RenameCase{"the same name is taken", "images/a.png", "a.png", "![](images/a.png)\n", "images/a-2.png",
                   "![](images/a-2.png)\n"},
        RenameCase{"another kind stays in its folder", "images/x.png", "  notes.txt ", "[x](images/x.png)\n",
                   "images/notes.txt", "[x](images/notes.txt)\n"},
        RenameCase{"separators become hyphens", "attachments/logs/run.log", "../up\\run.log",
                   "[l](attachments/logs/run.log)\n<attachments/logs/run.log>\n", "attachments/logs/-up-run.log",
                   "[l](attachments/logs/-up-run.log)\n<attachments/logs/run.log>\n"},
        RenameCase{"a device name gets a prefix", "images/a.png", "con.png", "", "images/_con.png", ""},
        // Windows opens COM5 in any folder; elsewhere it is an ordinary name.
        RenameCase{"a device name the sanitizer doesn't know", "images/a.png", "COM5.png", "",
                   os::WINDOWS_PATHS ? "images/_COM5.png" : "images/COM5.png", ""}));

TEST(RenameAttachment, TheSpecsLinksAndList) {
  Repo repo;
  repo.dir.write("spec-assets/images/a.png", "a");
  // Seen from spec.md, the second link doesn't lead into the asset folder, so it means another
  // file and has to stay.
  repo.dir.write("spec.md", "# Spec\n![](spec-assets/images/a.png)\n![](images/a.png)\n");
  ASSERT_TRUE(repo_ext::reconcile_attachments(repo.root(), "spec.md"));
  ASSERT_TRUE(repo_ext::set_attachment_description(repo.root(), "spec.md", "images/a.png", "Logo"));
  auto renamed = repo_ext::rename_attachment(repo.root(), "spec.md", "images/a.png", "logo.png");
  ASSERT_TRUE(renamed) << renamed.error().text;
  EXPECT_EQ(*renamed, "images/logo.png");
  EXPECT_EQ(repo.dir.read("spec.md"), "# Spec\n![](spec-assets/images/logo.png)\n![](images/a.png)\n");
  // The description has moved to the new path. The stored path has no asset folder in front,
  // although the rewritten link does.
  EXPECT_EQ(repo.dir.read("spec-assets/attachments.yaml"),
            HEADER + "attachments:\n" + entry_text("images/logo.png", "image", 1, "2031-02-03", "Logo"));
}

// Links in the front matter are rewritten all together or not at all, depending on whether the
// result still says the same apart from the links.
TEST(RenameAttachment, LinksInTheFrontMatterOnlyWhenItStillReads) {
  Repo repo;
  repo.write_item("images/old shot.png", "a");
  repo.write_item("README.md",
                  "---\nsummary: \"[s](images/old shot.png)\"\nnotes: see ](images/old shot.png)\n"
                  "---\n![](images/old shot.png)\n");
  // The summary is in quotes and could take the new name, but it shares the front matter with
  // notes and so keeps its old link as well.
  ASSERT_TRUE(repo_ext::rename_attachment(repo.root(), ITEM, "images/old shot.png", "new #1.png"));
  // In `notes` the " #" would start a comment and cut the value short: the front matter keeps
  // its links, the body's link is rewritten.
  EXPECT_EQ(repo.item("README.md"),
            "---\nsummary: \"[s](images/old shot.png)\"\nnotes: see ](images/old shot.png)\n"
            "attachments:\n" +
                entry_text("\"images/new #1.png\"", "image", 1, "2031-02-03") + "---\n![](images/new #1.png)\n");

  repo.write_item("images/a.png", "a");
  // With a new name that has no special characters, the front matter stays readable and its link
  // follows the file.
  repo.write_item("README.md", "---\nsummary: \"[s](images/a.png)\"\n---\n![](images/a.png)\n");
  ASSERT_TRUE(repo_ext::rename_attachment(repo.root(), ITEM, "images/a.png", "b.png"));
  EXPECT_TRUE(repo.item("README.md").starts_with("---\nsummary: \"[s](images/b.png)\"\nattachments:\n"))
      << repo.item("README.md");
}

TEST(RenameAttachment, Failures) {
  Repo repo;
  repo.write_item("images/a.png", "a");
  ASSERT_TRUE(repo_ext::reconcile_attachments(repo.root(), ITEM));
  // Taken after the reconcile, so that the list is already in step and a difference at the end can
  // come only from the failed renames.
  const auto before = snapshot(repo.root());
  EXPECT_EQ(repo_ext::rename_attachment(repo.root(), ITEM, "images/nope.png", "b.png").error(),
            Error::not_found("“images/nope.png” doesn't exist."));
  // A folder exists at this path, but only files can be renamed, so it is reported like a missing
  // one.
  EXPECT_EQ(repo_ext::rename_attachment(repo.root(), ITEM, "images", "b").error(),
            Error::not_found("“images” doesn't exist."));
  {
    auto faults = fail_on(os::FaultOp::Rename, [](const std::string& name) { return name == "b.png"; });
    auto renamed = repo_ext::rename_attachment(repo.root(), ITEM, "images/a.png", "b.png");
    ASSERT_FALSE(renamed);
    // The message names the file as it was called before, although the refused operation is
    // matched by its new name.
    EXPECT_EQ(renamed.error().text, os::path_to_display_string(repo.dir.at(std::string(ITEM_DIR) + "images/a.png")) +
                                        ": " + os::describe(access_denied()));
  }
  // The file is moved before its links are rewritten. A refused move therefore leaves the links
  // and the list as they were.
  EXPECT_EQ(snapshot(repo.root()), before);
  EXPECT_EQ(repo_ext::rename_attachment(repo.root(), SINGLE, "images/a.png", "b.png").error().text,
            "This item is a single Markdown file. Convert it to an item folder before adding attachments.");
}

// ---------------------------------------------------------------- links

TEST(Links, TargetsAndSpaces) {
  // The flag tells a spec from other documents and decides whether the asset folder goes in front.
  // Spaces stay, as encoding is a separate step.
  EXPECT_EQ(repo_ext::attachment_link_path(true, "images/a b.png"), "spec-assets/images/a b.png");
  EXPECT_EQ(repo_ext::attachment_link_path(false, "images/a b.png"), "images/a b.png");
  // Only the space character is replaced. The tab stays, and a "%20" already in the text isn't
  // encoded a second time.
  EXPECT_EQ(repo_ext::encode_spaces(" a  b\tc%20 "), "%20a%20%20b\tc%20%20");
  EXPECT_EQ(repo_ext::encode_spaces(""), "");
}

TEST(Links, RewriteLinkTargets) {
  struct Case {
    const char* text;
    const char* old_target;
    const char* new_target;
    const char* out;
  };
  // In the third case the new target contains the old one, so the search has to go on behind the
  // inserted text or it would find its own result again. Angle brackets, a leading "./" and a
  // longer name aren't matches. If the old path has a space, plain links stay plain and encoded
  // ones stay encoded; if only the new path has one, it is encoded, because the old link gives no
  // form to follow and a bare space would break it.
  const Case cases[] = {
      {"![](a.png) [x](a.png) [a.png](b)", "a.png", "c.png", "![](c.png) [x](c.png) [a.png](b)"},
      {"[t](a.png \"Title\") [u](a.png 'x')", "a.png", "c.png", "[t](c.png \"Title\") [u](c.png 'x')"},
      {"](a.png)](a.png)", "a.png", "a.png.png", "](a.png.png)](a.png.png)"},
      {"[x](<a.png>) [y](./a.png) [z](a.pngx)", "a.png", "c.png", "[x](<a.png>) [y](./a.png) [z](a.pngx)"},
      {"[x](a b.png) [y](a%20b.png) [z](a%20b.png \"t\")", "a b.png", "c d.png",
       "[x](c d.png) [y](c%20d.png) [z](c%20d.png \"t\")"},
      {"[x](a.png)", "a.png", "c d.png", "[x](c%20d.png)"},
      {"no links", "a.png", "c.png", "no links"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(repo_ext::rewrite_link_targets(c.text, c.old_target, c.new_target), c.out) << c.text;
}

// ---------------------------------------------------------------- refused paths

struct RefusedPath {
  std::string path;
  bool windows_only;  // a plain name on other systems
};

// The first group is refused on every system: steps to a parent, also in the middle, absolute
// paths, drive letters with and without a slash, network shares and the "\\\\?\\" form. The second
// group is special on Windows only: device names with or without an extension, a colon that opens
// a named stream, and a final dot or space, which Windows drops, so the name would lead to another
// file.
const std::vector<RefusedPath> REFUSED_DOCUMENTS = {
    {"../spec.md", false},
    {"docs/../../spec.md", false},
    {"/spec.md", false},
    {"\\spec.md", false},
    {"C:/spec.md", false},
    {"C:spec.md", false},
    {"//server/share/spec.md", false},
    {"\\\\server\\share\\spec.md", false},
    {"\\\\?\\C:\\spec.md", false},
    {"docs/CON", true},
    {"docs/nul.md", true},
    {"docs/COM1.md", true},
    {"spec.md:zone", true},
    {"docs/notes.md.", true},
    {"docs/notes.md ", true},
};

// The same forms for a path below the attachment root. The bound is that root and not the
// repository: ../FEAT-0002.md is an existing document, yet it is refused. Backslashes count as
// separators on every system, as the mixed parent steps show.
const std::vector<RefusedPath> REFUSED_FILES = {
    {"../FEAT-0002.md", false},
    {"images/../../FEAT-0002.md", false},
    {"/etc/hosts", false},
    {"\\x.png", false},
    {"C:/x.png", false},
    {"C:x.png", false},
    {"//server/share/x.png", false},
    {"\\\\server\\share\\x.png", false},
    {"images\\..\\..\\x.png", false},
    {"images/CON", true},
    {"images/com1.png", true},
    {"images/LPT9.txt", true},
    {"images/a.png:zone", true},
    {"images/a.png.", true},
    {"images/a.png ", true},
};

std::string refusal(std::string_view path) {
  // The path is repeated as it was given and not in a normalised form.
  return "“" + std::string(path) + "” isn't a path inside the repo";
}

// Every operation that takes a document path, with that path.
std::vector<std::pair<const char*, std::function<std::optional<Error>(const std::filesystem::path&, const std::string&,
                                                                      const std::filesystem::path&)>>>
document_operations() {
  using P = std::filesystem::path;
  // The operations return different value types, and the loops need just the error. A generic
  // lambda reduces each result to an error or nothing.
  auto err = [](const auto& r) -> std::optional<Error> {
    if (r) return std::nullopt;
    return r.error();
  };
  // Each row fills in valid values for the other arguments, so a refusal can come only from the
  // document path. The lambdas capture by copy, since they outlive this function. A new operation
  // with a document path needs a row here to be covered.
  return {
      {"attachment_base",
       [=](const P& root, const std::string& d, const P&) { return err(repo_ext::attachment_base(root, d)); }},
      {"attachment_file_path", [=](const P& root, const std::string& d,
                                   const P&) { return err(repo_ext::attachment_file_path(root, d, "images/a.png")); }},
      {"read_attachment_list",
       [=](const P& root, const std::string& d, const P&) { return err(repo_ext::read_attachment_list(root, d)); }},
      {"reconcile_attachments",
       [=](const P& root, const std::string& d, const P&) { return err(repo_ext::reconcile_attachments(root, d)); }},
      {"set_attachment_description",
       [=](const P& root, const std::string& d, const P&) {
         return err(repo_ext::set_attachment_description(root, d, "images/a.png", "x"));
       }},
      {"attach_file",
       [=](const P& root, const std::string& d, const P& src) { return err(repo_ext::attach_file(root, d, src)); }},
      {"save_pasted_image",
       [=](const P& root, const std::string& d, const P&) { return err(repo_ext::save_pasted_image(root, d, "png")); }},
      {"record_attachment", [=](const P& root, const std::string& d,
                                const P&) { return err(repo_ext::record_attachment(root, d, "images/a.png")); }},
      {"remove_attachment", [=](const P& root, const std::string& d,
                                const P&) { return err(repo_ext::remove_attachment(root, d, "images/a.png")); }},
      {"rename_attachment",
       [=](const P& root, const std::string& d, const P&) {
         return err(repo_ext::rename_attachment(root, d, "images/a.png", "b.png"));
       }},
  };
}

// Every operation that takes an attachment path, for the item.
std::vector<
    std::pair<const char*, std::function<std::optional<Error>(const std::filesystem::path&, const std::string&)>>>
file_operations() {
  using P = std::filesystem::path;
  auto err = [](const auto& r) -> std::optional<Error> {
    if (r) return std::nullopt;
    return r.error();
  };
  // The document is a valid one in each row, so the attachment path is the only thing left to
  // refuse.
  return {
      {"attachment_file_path",
       [=](const P& root, const std::string& f) { return err(repo_ext::attachment_file_path(root, ITEM, f)); }},
      {"record_attachment",
       [=](const P& root, const std::string& f) { return err(repo_ext::record_attachment(root, ITEM, f)); }},
      {"remove_attachment",
       [=](const P& root, const std::string& f) { return err(repo_ext::remove_attachment(root, ITEM, f)); }},
      {"rename_attachment",
       [=](const P& root, const std::string& f) { return err(repo_ext::rename_attachment(root, ITEM, f, "b.png")); }},
  };
}

TEST(RefusedPaths, DocumentsOutsideTheRepository) {
  Repo repo;
  // Gives the operations that remove or rename a real file in the repository, so one that resolved
  // a path wrongly would leave a visible change.
  repo.dir.write("spec-assets/images/a.png", "a");
  TempDir outside;
  outside.write("spec.md", "# Elsewhere\n");
  // Exists and is a plain file, so attaching can't fail because of its source. It is written
  // before the snapshot of its folder is taken.
  const auto source = outside.write("a.png", "x");
  const auto before = snapshot(repo.root());
  const auto outside_before = snapshot(outside.path());
  for (const RefusedPath& c : REFUSED_DOCUMENTS) {
    for (const auto& [name, op] : document_operations()) {
      std::optional<Error> e = op(repo.root(), c.path, source);
      // On other systems the second group are ordinary names. Most likely the document is missing
      // there, but the reason isn't checked, just that it isn't this refusal.
      if (!c.windows_only || os::WINDOWS_PATHS) {
        // Fatal, because the next line reads the error and needs one to be there.
        ASSERT_TRUE(e) << name << " " << c.path;
        EXPECT_EQ(*e, Error::message(refusal(c.path))) << name << " " << c.path;
      } else {
        // An ordinary name here: whatever the operation says, it isn't the refusal.
        EXPECT_TRUE(!e || e->text != refusal(c.path)) << name << " " << c.path;
      }
    }
    if (!c.windows_only || os::WINDOWS_PATHS) {
      EXPECT_FALSE(repo_ext::is_spec_document(repo.root(), c.path)) << c.path;
    }
  }
  // Compared once after all the loops, so operations on names that are ordinary here must have
  // left nothing behind either.
  EXPECT_EQ(snapshot(repo.root()), before);
  EXPECT_EQ(snapshot(outside.path()), outside_before);
}

TEST(RefusedPaths, AttachmentFilesOutsideTheAttachmentRoot) {
  Repo repo;
  repo.write_item("images/a.png", "a");
  // Brings the list in step beforehand. Some operations reconcile as part of their work, and on a
  // list that was out of step that alone would change the snapshot.
  ASSERT_TRUE(repo_ext::reconcile_attachments(repo.root(), ITEM));
  const auto before = snapshot(repo.root());
  for (const RefusedPath& c : REFUSED_FILES) {
    for (const auto& [name, op] : file_operations()) {
      std::optional<Error> e = op(repo.root(), c.path);
      if (!c.windows_only || os::WINDOWS_PATHS) {
        ASSERT_TRUE(e) << name << " " << c.path;
        EXPECT_EQ(*e, Error::message(refusal(c.path))) << name << " " << c.path;
      } else {
        EXPECT_TRUE(!e || e->text != refusal(c.path)) << name << " " << c.path;
      }
    }
    // Compared after each path, so a failure names the path that caused the change.
    EXPECT_EQ(snapshot(repo.root()), before) << c.path;
  }
}

TEST(RefusedPaths, StoredEntriesOutsideTheRootAreNeverTouched) {
  Repo repo;
  repo.dir.write("secret.png", "s");
  repo.write_item("images/a.png", "a");
  // Three steps up from the item's folder lead to the repository's top, so this stored path names
  // the file created above.
  repo.write_item("README.md", "---\nattachments:\n" + entry_text("../../../secret.png", "image", 1, "2024-01-01") +
                                   entry_text("images/a.png", "image", 1, "2024-01-01") + "---\n");
  auto list = repo_ext::read_attachment_list(repo.root(), ITEM);
  ASSERT_TRUE(list);
  // The flag stays false although the file exists, because a path that leaves the root isn't
  // looked up.
  EXPECT_FALSE((*list)[0].on_disk);
  // Being in the stored list gives a path no extra rights: it is refused like one passed in by
  // hand.
  EXPECT_EQ(repo_ext::remove_attachment(repo.root(), ITEM, "../../../secret.png").error(),
            Error::message(refusal("../../../secret.png")));
  auto reconciled = repo_ext::reconcile_attachments(repo.root(), ITEM);
  ASSERT_TRUE(reconciled);
  // Dropping the entry changes the list only. The file it named is left alone, as the last check
  // shows.
  EXPECT_EQ(files_of(*reconciled), (std::vector<std::string>{"images/a.png"}));
  EXPECT_EQ(repo.dir.read("secret.png"), "s");
}

}  // namespace
