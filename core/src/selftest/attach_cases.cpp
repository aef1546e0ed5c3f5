// Cases 6 and 7: the attachment store on the task of case 2 and on spec.md, with the
// fixture files of the testdata module.
#include <algorithm>

#include <fmt/format.h>

#include "core/src/attach/attachment_store.h"
#include "core/src/selftest/selftest.h"
#include "core/src/testdata/testdata.h"

namespace selftest {

// Takes four fixtures through the same round for two documents: attach, list, delete one file,
// reconcile. It needs the task that case 2 put in the context.
CaseOutcome case_attachments(SelfTestContext& context) {
  const std::pair<std::string_view, std::string> fixtures[] = {
      {"report.pdf", testdata::pdf_bytes("Self-test PDF")},
      {"screen.png", testdata::png_bytes()},
      {"notes.docx", testdata::docx_bytes("Self-test document")},
      {"logs.zip", testdata::zip_bytes({{"a.txt", "hello"}})},
  };
  // The sources go to the scratch folder and not next to the document, so finding a file at its
  // stored path later shows that the store put it there.
  for (const auto& [name, bytes] : fixtures) {
    SELFTEST_STEP(error_text(os::write_file(path_in(context.scratch, name), bytes, false)));
  }

  const std::optional<Item> task = context.task;
  SELFTEST_STEP(ensure(task.has_value(), "no task"));
  const std::filesystem::path& root = context.root->path;

  for (const std::string& document : {task->path, std::string("spec.md")}) {
    for (const auto& [name, bytes] : fixtures) {
      auto attached = error_text(repo_ext::attach_file(root, document, path_in(context.scratch, name)));
      if (!attached) return std::unexpected(attached.error());
      // The extension picks the subfolder: screen.png is expected as "images/screen.png", logs.zip
      // as "attachments/logs.zip". The name itself must come back unchanged, without a suffix.
      const std::string expected = (name.ends_with(".png") ? "images/" : "attachments/") + std::string(name);
      SELFTEST_STEP(ensure(attached->entry.file == expected,
                           fmt::format("{} was stored as {} for {}", name, attached->entry.file, document)));
      SELFTEST_STEP(ensure(is_file(os::path_from_utf8(attached->abs_path)), fmt::format("{} isn't on disk", name)));
    }

    // The count is exact, so it holds when the document had no listed attachments before this
    // round.
    auto listed = error_text(repo_ext::read_attachment_list(root, document));
    if (!listed) return std::unexpected(listed.error());
    SELFTEST_STEP(
        ensure(listed->size() == 4, fmt::format("{} lists {} attachments, expected 4", document, listed->size())));

    // The file is deleted directly on disk, behind the store's back, which leaves its list entry
    // without a file. That is the state reconciling has to repair.
    auto zip_path = error_text(repo_ext::attachment_file_path(root, document, "attachments/logs.zip"));
    if (!zip_path) return std::unexpected(zip_path.error());
    SELFTEST_STEP(error_text(os::delete_file(os::path_from_utf8(*zip_path))));

    auto reconciled = error_text(repo_ext::reconcile_attachments(root, document));
    if (!reconciled) return std::unexpected(reconciled.error());
    // Both halves of the check are needed: a size of 3 alone would accept the loss of the wrong
    // entry, and a missing logs.zip alone would accept an empty list.
    const bool zip_gone = std::ranges::none_of(
        *reconciled, [](const AttachmentEntry& entry) { return std::string_view(entry.file).ends_with("logs.zip"); });
    SELFTEST_STEP(ensure(reconciled->size() == 3 && zip_gone,
                         fmt::format("{}: reconciling didn't drop the deleted file", document)));
  }

  // The round deleted just the zip, so the list file and the image of spec.md must still be there.
  // These paths are spelled out from the repository folder, independent of what the store
  // returned.
  SELFTEST_STEP(
      ensure(is_file(path_in(context.repo, "spec-assets/attachments.yaml")), "spec-assets/attachments.yaml missing"));
  return ensure(is_file(path_in(context.repo, "spec-assets/images/screen.png")),
                "spec-assets/images/screen.png missing");
}

// Passes raw image bytes without a file name, so the store has to make up the name. The checks go
// from the folder and prefix to the Markdown to insert and then to the exact form of the name.
CaseOutcome case_pasted_image(SelfTestContext& context) {
  const std::optional<Item> task = context.task;
  SELFTEST_STEP(ensure(task.has_value(), "no task"));

  auto pasted = error_text(repo_ext::save_pasted_image(context.root->path, task->path, testdata::png_bytes()));
  if (!pasted) return std::unexpected(pasted.error());
  const std::string& file = pasted->entry.file;
  // Keeps what follows the last slash: "images/pasted-x.png" gives "pasted-x.png", and a path
  // without a slash stays whole.
  const std::string name = file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);

  SELFTEST_STEP(ensure(file.starts_with("images/pasted-") && name.ends_with(".png"),
                       fmt::format("pasted image saved as {}", file)));
  SELFTEST_STEP(
      ensure(pasted->markdown.starts_with("![](images/pasted-"), "the inserted Markdown isn't an inline image"));
  // This tests the shape, not whether the digits form a real time: eight digits, six digits and an
  // optional number, so "pasted-12345678-123456-2.png" passes.
  return ensure(full_match(R"(^pasted-\d{8}-\d{6}(-\d+)?\.png$)", name),
                fmt::format("{} doesn't follow pasted-<yyyyMMdd-HHmmss>.png", name));
}

}  // namespace selftest
