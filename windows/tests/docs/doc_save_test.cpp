// The documents area's save: the stamp, the line ends and the bytes on disk, and every
// failure of the file system while it writes. At each one the file holds its old bytes
// or its new ones, no temporary file is left where the listing or the watcher would see
// it, the message names the document, and the document comes back as it went in: dirty,
// with its text, so that the next save writes it.
#include "windows/src/docs/doc_save.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/tests/support/test_support.h"
#include "core/tests/support/write_faults.h"

namespace {

using testing_support::ScopedEnv;
using write_faults::at;
using write_faults::FailedCall;
using write_faults::Outcome;
using write_faults::put;
using write_faults::WritePath;

// A body long enough that its write is not one small block.
std::string body(const char* line_end) {
  std::string out;
  for (int n = 1; n <= 400; ++n) out += "line " + std::to_string(n) + " of the edited body" + line_end;
  return out;
}

docs::DocumentState dirty_document(std::string path, std::string text, std::string saved_text, bool is_spec,
                                   bool crlf) {
  docs::DocumentState doc;
  doc.path = std::move(path);
  doc.text = std::move(text);
  doc.saved_text = std::move(saved_text);
  doc.is_spec = is_spec;
  doc.crlf = crlf;
  doc.dirty = true;
  return doc;
}

// ---- what a save writes ----

TEST(DocumentSave, WritesTheStampedTextInTheFileLineEnds) {
  ScopedEnv today("TAVREL_TODAY", "2030-05-06");
  struct Case {
    const char* name;
    bool is_spec;
    bool crlf;
    std::string text;
    std::string file;   // the bytes on disk afterwards
    std::string after;  // the document's text afterwards
  };
  const Case cases[] = {
      {"an item with CR LF line ends and yesterday's stamp", false, true,
       "---\nid: FEAT-0001\nupdated: 2030-05-05\n---\n# Login\n\n\u00e9t\u00e9 \U0001F600\n",
       "---\r\nid: FEAT-0001\r\nupdated: 2030-05-06\r\n---\r\n# Login\r\n\r\n\u00e9t\u00e9 \U0001F600\r\n",
       "---\nid: FEAT-0001\nupdated: 2030-05-06\n---\n# Login\n\n\u00e9t\u00e9 \U0001F600\n"},
      {"an item with LF line ends and a quoted stamp", false, false, "---\nupdated: \"2001-01-01\"\n---\nbody\n",
       "---\nupdated: 2030-05-06\n---\nbody\n", "---\nupdated: 2030-05-06\n---\nbody\n"},
      {"an item stamped today already", false, true, "---\nupdated: 2030-05-06\n---\nbody\n",
       "---\r\nupdated: 2030-05-06\r\n---\r\nbody\r\n", "---\nupdated: 2030-05-06\n---\nbody\n"},
      {"an item without an updated line", false, false, "---\nid: TASK-0001\n---\nbody\n",
       "---\nid: TASK-0001\n---\nbody\n", "---\nid: TASK-0001\n---\nbody\n"},
      {"the spec keeps its updated line", true, false, "---\nupdated: 2001-01-01\n---\n# Shop\n",
       "---\nupdated: 2001-01-01\n---\n# Shop\n", "---\nupdated: 2001-01-01\n---\n# Shop\n"},
      // A lone CR stays as it is; only LF gains a CR.
      {"a lone CR in a CR LF file", true, true, "a\rb\nc", "a\rb\r\nc", "a\rb\nc"},
      {"an empty document", false, true, "", "", ""},
  };
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    dir.write("docs/a.md", "the old bytes\r\n");
    docs::DocumentState doc = dirty_document("docs/a.md", c.text, "the old bytes\n", c.is_spec, c.crlf);
    const std::optional<docs::SaveFailure> failure = docs::write_document(dir.path(), doc);
    ASSERT_FALSE(failure) << c.name << ": " << failure->message;
    EXPECT_EQ(dir.read("docs/a.md"), c.file) << c.name;
    EXPECT_EQ(doc.text, c.after) << c.name;
    EXPECT_EQ(doc.saved_text, c.after) << c.name;
    EXPECT_FALSE(doc.dirty) << c.name;
    EXPECT_EQ(doc.path, "docs/a.md");
  }
}

TEST(DocumentSave, ACleanDocumentIsNotWritten) {
  testing_support::TempDir dir;
  docs::DocumentState doc = dirty_document("a.md", "new\n", "old\n", false, false);
  doc.dirty = false;
  const docs::DocumentState before = doc;
  EXPECT_FALSE(docs::write_document(dir.path(), doc));
  EXPECT_FALSE(dir.exists("a.md"));
  EXPECT_EQ(doc, before);
}

TEST(DocumentSave, APathOutsideTheRepositoryIsRefusedAndTheDocumentStaysDirty) {
  ScopedEnv today("TAVREL_TODAY", "2030-05-06");
  testing_support::TempDir dir;
  dir.mkdir("repo");
  docs::DocumentState doc = dirty_document("../outside.md", "---\nupdated: 2001-01-01\n---\n", "", false, true);
  const docs::DocumentState before = doc;
  const std::optional<docs::SaveFailure> failure = docs::write_document(dir.at("repo"), doc);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason, "\u201c../outside.md\u201d isn't a path inside the repo");
  EXPECT_EQ(failure->message, "Couldn't save ../outside.md: \u201c../outside.md\u201d isn't a path inside the repo");
  EXPECT_EQ(doc, before);
  EXPECT_FALSE(dir.exists("outside.md"));
}

// ---- every failure of the write ----

// The save of `doc` as a write path: a run checks the document it gives back itself, and
// reports a document that changed on failure, or came back wrong on success, as an
// outcome no run expects.
WritePath save_path(std::string name, docs::DocumentState doc, std::string new_text) {
  WritePath p;
  p.name = std::move(name);
  p.act = [doc, new_text](const std::filesystem::path& root) {
    docs::DocumentState state = doc;
    const std::optional<docs::SaveFailure> failure = docs::write_document(root, state);
    if (failure) {
      if (!(state == doc)) return Outcome{false, "the document changed although its save failed"};
      if (failure->message != "Couldn't save " + doc.path + ": " + failure->reason)
        return Outcome{false, "the message reads " + failure->message};
      return Outcome{false, failure->message};
    }
    if (state.text != new_text || state.saved_text != new_text || state.dirty)
      return Outcome{false, "the document came back as " + state.text + (state.dirty ? " (dirty)" : "")};
    return Outcome{};
  };
  const std::string rel = doc.path;
  p.on_failure = [rel](const FailedCall& call) {
    return Outcome{false, "Couldn't save " + rel + ": " + write_faults::io_text(call.path, call.description)};
  };
  return p;
}

std::vector<WritePath> save_paths() {
  std::vector<WritePath> paths;
  const std::string item = ".plans/features/FEAT-0001-login/README.md";
  {
    const std::string old_file = "---\r\nid: FEAT-0001\r\ntitle: Login\r\nupdated: 2024-01-02\r\n---\r\n# Login\r\n";
    const std::string edited = "---\nid: FEAT-0001\ntitle: Login\nupdated: 2024-01-02\n---\n# Login\n\n" + body("\n");
    const std::string stamped = "---\nid: FEAT-0001\ntitle: Login\nupdated: 2030-05-06\n---\n# Login\n\n" + body("\n");
    WritePath p = save_path("an item with CR LF line ends and a stamp",
                            dirty_document(item, edited,
                                           "---\nid: FEAT-0001\ntitle: Login\nupdated: 2024-01-02\n"
                                           "---\n# Login\n",
                                           false, true),
                            stamped);
    p.arrange = [item, old_file](const auto& root) {
      put(root, ".plans/features/.tavrel.toml", "");
      put(root, item, old_file);
    };
    p.changes = {
        {item, "---\r\nid: FEAT-0001\r\ntitle: Login\r\nupdated: 2030-05-06\r\n---\r\n# Login\r\n\r\n" + body("\r\n")}};
    paths.push_back(std::move(p));
  }
  {
    const std::string edited = "---\nupdated: 2024-01-02\n---\n# Shop\n\n" + body("\n");
    WritePath p = save_path(
        "the spec", dirty_document("spec.md", edited, "---\nupdated: 2024-01-02\n---\n# Shop\n", true, false), edited);
    p.arrange = [](const auto& root) { put(root, "spec.md", "---\nupdated: 2024-01-02\n---\n# Shop\n"); };
    p.changes = {{"spec.md", edited}};
    paths.push_back(std::move(p));
  }
  // A document with edits whose folder was removed while it was open: the save makes it again.
  {
    const std::string edited = "---\nupdated: 2024-01-02\n---\n" + body("\n");
    WritePath p =
        save_path("a document whose folder is gone", dirty_document("notes/gone/a.md", edited, "old\n", false, false),
                  "---\nupdated: 2030-05-06\n---\n" + body("\n"));
    p.changes = {{"notes/gone/a.md", "---\nupdated: 2030-05-06\n---\n" + body("\n")}};
    paths.push_back(std::move(p));
  }
  return paths;
}

constexpr std::size_t SAVE_PATH_COUNT = 3;

class DocumentSaveFaults : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DocumentSaveFaults, EveryFailureLeavesOldOrNewBytesAndTheDocumentDirty) {
  ScopedEnv today("TAVREL_TODAY", "2030-05-06");
  const std::vector<WritePath> paths = save_paths();
  ASSERT_LT(GetParam(), paths.size());
  const write_faults::Coverage coverage = write_faults::drive(paths[GetParam()]);
  // The figures of the drive, for the record.
  std::cout << "[ coverage ] " << paths[GetParam()].name << ": " << coverage.summary() << "\n";
  EXPECT_EQ(coverage.points.at(os::FaultOp::Rename), 1u);
  EXPECT_GT(coverage.points.at(os::FaultOp::Write), 0u);
  EXPECT_GT(coverage.points.at(os::FaultOp::Flush), 0u);
  // A gone folder is made again, and that is driven too.
  if (paths[GetParam()].name.ends_with("is gone")) {
    EXPECT_GT(coverage.points.at(os::FaultOp::CreateDir), 0u);
  }
}

std::string test_name(const ::testing::TestParamInfo<std::size_t>& info) {
  const std::string name = save_paths()[info.param].name;
  std::string out;
  for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentSaveFaults, ::testing::Range<std::size_t>(0, SAVE_PATH_COUNT), test_name);

TEST(DocumentSaveFaults, TheTableAndTheRangeAgree) {
  EXPECT_EQ(save_paths().size(), SAVE_PATH_COUNT);
}

}  // namespace
