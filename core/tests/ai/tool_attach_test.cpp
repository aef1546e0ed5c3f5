// read_attachment: which file it may read, and what the model is told.
#include <gtest/gtest.h>

#include <string>

#include "core/src/ai/tools.h"
#include "core/tests/ai/tool_fixture.h"
#include "core/tests/support/fixtures.h"
#include "core/tests/support/host_link.h"

namespace {

using nlohmann::json;
using tool_test::ToolRepo;

std::string q(std::string_view s) {
  return "\u201C" + std::string(s) + "\u201D";
}

// ---- the reply for each kind ----

TEST(AttachmentReply, EveryKindWithAndWithoutTheModelsInputs) {
  // Plain text comes back unchanged with no parts, even with both inputs switched on.
  const Extracted text = Extracted::Text{"hello"};
  EXPECT_EQ(tools::attachment_reply("a.txt", text, true, true), (ToolOutcome::Reply{"hello", {}}));

  // The content needn't be a real image: it is only encoded, and the three bytes "foo" become
  // Zm9v.
  const Extracted image = Extracted::Image{"image/png", "foo"};
  // The first flag decides for images and the second for PDFs. With only the second one set, the
  // image below falls back to its name and size.
  const ToolOutcome::Reply seen = tools::attachment_reply("shot.png", image, true, false);
  EXPECT_EQ(seen.text, "shot.png is an image; it follows in the next message.");
  ASSERT_EQ(seen.parts.size(), 1u);
  // nlohmann::json keeps object keys sorted and dump() adds no spaces, so the literal must list
  // `_name`, `image_url` and `type` in that order.
  EXPECT_EQ(seen.parts[0].dump(),
            R"({"_name":"shot.png","image_url":{"url":"data:image/png;base64,Zm9v"},"type":"image_url"})");
  EXPECT_EQ(tools::attachment_reply("shot.png", image, false, true),
            (ToolOutcome::Reply{"shot.png is an image (3 bytes). The current model can't read images, so only its "
                                "name and size are available.",
                                {}}));

  // A PDF carries both its bytes and its extracted text, so the reply can use whichever the model
  // is able to take.
  const Extracted pdf = Extracted::Pdf{"%PDF-1.4", "Page text"};
  const ToolOutcome::Reply as_file = tools::attachment_reply("r.pdf", pdf, false, true);
  EXPECT_EQ(as_file.text, "r.pdf is a PDF; it follows in the next message.");
  ASSERT_EQ(as_file.parts.size(), 1u);
  EXPECT_EQ(as_file.parts[0].dump(),
            R"({"file":{"file_data":"data:application/pdf;base64,JVBERi0xLjQ=","filename":"r.pdf"},"type":"file"})");
  EXPECT_EQ(tools::attachment_reply("r.pdf", pdf, true, false), (ToolOutcome::Reply{"Page text", {}}));
  // Without any extracted text a bracketed note stands in, so the model doesn't get an empty
  // reply.
  EXPECT_EQ(tools::attachment_reply("r.pdf", Extracted::Pdf{"%PDF", ""}, true, false),
            (ToolOutcome::Reply{"[r.pdf: PDF with no extractable text]", {}}));

  // The sizes cover the three units, in steps of 1024: 12 stays in bytes, 1536 / 1024 gives 1.5
  // KB, and 3,145,728 / 1024 / 1024 gives 3.0 MB.
  const Extracted zip = Extracted::ZipListing{{{"dir/a.txt", 12}, {"big.log", 1536}, {"huge.bin", 3'145'728}}};
  EXPECT_EQ(tools::attachment_reply("logs.zip", zip, true, true).text,
            "logs.zip is a zip file with 3 files. Read a text file inside with read_attachment(\"<zip path>!<file "
            "inside>\"):\n- dir/a.txt (12 bytes)\n- big.log (1.5 KB)\n- huge.bin (3.0 MB)\n");
  // An empty archive keeps the heading and the instruction and simply has no lines after them.
  EXPECT_EQ(tools::attachment_reply("e.zip", Extracted::ZipListing{}, true, true).text,
            "e.zip is a zip file with 0 files. Read a text file inside with read_attachment(\"<zip path>!<file "
            "inside>\"):\n");

  // The message is already a complete sentence, so it is passed on without a name or size being
  // added.
  const Extracted message = Extracted::Message{"x.doc (2 bytes) is a legacy binary Office file."};
  EXPECT_EQ(tools::attachment_reply("x.doc", message, true, true),
            (ToolOutcome::Reply{"x.doc (2 bytes) is a legacy binary Office file.", {}}));
}

// ---- choosing the file ----

struct AttachRepo : ToolRepo {
  // Kept as a member because a test builds its expected reply from the size of these bytes.
  std::string png;
  std::string pdf;

  AttachRepo() : ToolRepo(true) {
    // The length has to be given: built from the pointer alone, the string would end at the zero
    // byte and hold one byte instead of the pixel's four.
    png = fixtures::png_rgba(1, 1, std::string("\xFF\x00\x00\xFF", 4));
    pdf = fixtures::pdf({fixtures::pdf_lines({"Hello PDF"})});
    const std::string item = ".plans/features/FEAT-a-x/";
    dir().write(item + "README.md", "---\nid: FEAT-a-x\n---\n# A\n");
    dir().write(item + "attachments/notes.txt", "the notes\n");
    dir().write(item + "attachments/report.pdf", pdf);
    dir().write(item + "images/screen.png", png);
    dir().write(item + "attachments/logs.zip", fixtures::zip_of({{"folder/file.txt", "inside"}, {"b.bin", "abc"}}));
    // Windows' names don't differ by case: this item has only a capitalised folder.
    dir().write(".plans/features/FEAT-c/README.md", "# C\n");
    dir().write(".plans/features/FEAT-c/Images/odd.txt", "case matters");
    // Lies beside README.md, so it is refused for its folder and not because it is missing.
    dir().write(item + "loose.txt", "not in a folder");
    dir().write(".plans/features/FEAT-other/README.md", "# other\n");
    // This file really exists, which shows that it is refused for belonging to another item.
    dir().write(".plans/features/FEAT-other/attachments/o.txt", "other's");
    dir().write("spec-assets/attachments/spec-notes.txt", "spec notes\n");
    dir().write("outside/secret.txt", "secret");
    // Attachment paths are resolved from this document's folder, so tests switch items by
    // assigning it again.
    current = item + "README.md";
  }

  // Returns only the text of a reply; tests that look at the parts call run() themselves.
  std::string read(std::string_view path) { return text("read_attachment", json{{"path", path}}); }
};

TEST(ReadAttachment, WithoutACurrentDocumentThereAreNone) {
  AttachRepo repo;
  // With no current document the tool answers before looking at the path, even though this one
  // names an existing file.
  repo.current.reset();
  EXPECT_EQ(repo.read("attachments/notes.txt"),
            "Error: there is no current item or spec, so there are no attachments.");
}

TEST(ReadAttachment, NamedFromTheItemOrFromTheRepository) {
  AttachRepo repo;
  // The spellings all reach one file: surrounding spaces are trimmed, backslashes count as
  // slashes, `.` segments drop out, and a path from the repository root works as well as one from
  // the item.
  for (const char* path :
       {"attachments/notes.txt", "./attachments/notes.txt", "  attachments/notes.txt ", "attachments\\notes.txt",
        ".plans/features/FEAT-a-x/attachments/notes.txt", "././attachments/./notes.txt"})
    EXPECT_EQ(repo.read(path), "the notes\n") << path;
}

TEST(ReadAttachment, RefusesWhatIsntAnAttachmentOfTheCurrentDocument) {
  AttachRepo repo;
  // The replies tell three reasons apart: the path isn't an attachment of this item, it is in the
  // item but outside the two folders, or it goes through .git. A missing file, a bare folder and a
  // path leading out of the item share the first.
  const struct {
    const char* path;
    std::string reply;
  } cases[] = {
      {".plans/features/FEAT-other/attachments/o.txt", "Error: " + q(".plans/features/FEAT-other/attachments/o.txt") +
                                                           " isn't an attachment of the current item or spec."},
      {"../FEAT-other/attachments/o.txt",
       "Error: " + q("../FEAT-other/attachments/o.txt") + " isn't an attachment of the current item or spec."},
      {"attachments/missing.txt",
       "Error: " + q("attachments/missing.txt") + " isn't an attachment of the current item or spec."},
      {"attachments", "Error: " + q("attachments") + " isn't an attachment of the current item or spec."},
      {"/etc/passwd", "Error: " + q("/etc/passwd") + " isn't an attachment of the current item or spec."},
      {"README.md", "Error: " + q("README.md") + " isn't in images/ or attachments/."},
      {"loose.txt", "Error: " + q("loose.txt") + " isn't in images/ or attachments/."},
      {"attachments/.git/config",
       "Error: " + q("attachments/.git/config") + " is inside the .git folder, which the assistant doesn't read."},
  };
  for (const auto& c : cases) EXPECT_EQ(repo.read(c.path), c.reply) << c.path;
  // The folder here is `Images`. Its name is compared exactly, so the file is refused even on a
  // file system that ignores case.
  repo.current = ".plans/features/FEAT-c/README.md";
  EXPECT_EQ(repo.read("Images/odd.txt"), "Error: " + q("Images/odd.txt") + " isn't in images/ or attachments/.");
}

TEST(ReadAttachment, ALinkOutOfTheItemIsNotFollowed) {
  AttachRepo repo;
  // The link sits inside attachments/, so the path looks proper as text. Only following it to its
  // real place shows that it leaves the item.
  auto link = testing_support::HostLink::symlink(repo.root() / "outside",
                                                 repo.root() / ".plans/features/FEAT-a-x/attachments/out");
  // FAIL returns from the test, so the refusal below can't pass merely because the link was never
  // made.
  if (!link) FAIL() << "couldn't make a link: " << *link.error;
  EXPECT_EQ(repo.read("attachments/out/secret.txt"),
            "Error: " + q("attachments/out/secret.txt") + " isn't an attachment of the current item or spec.");
}

TEST(ReadAttachment, TheSpecsAttachmentsAreInSpecAssets) {
  AttachRepo repo;
  // The spec's attachments aren't in a folder beside it but under spec-assets, and both the short
  // and the full path lead there.
  repo.current = "spec.md";
  EXPECT_EQ(repo.read("attachments/spec-notes.txt"), "spec notes\n");
  EXPECT_EQ(repo.read("spec-assets/attachments/spec-notes.txt"), "spec notes\n");
  // This file exists for the feature, but after the switch the name is looked up under
  // spec-assets, where there is none.
  EXPECT_EQ(repo.read("attachments/notes.txt"),
            "Error: " + q("attachments/notes.txt") + " isn't an attachment of the current item or spec.");
}

TEST(ReadAttachment, ImagesAsPartsWhenTheModelTakesThem) {
  AttachRepo repo;
  repo.image_input = true;
  // The outcome needs a name of its own, because the reply below is a reference into it.
  ToolOutcome outcome = repo.run("read_attachment", json{{"path", "images/screen.png"}});
  const auto& reply = std::get<ToolOutcome::Reply>(outcome);
  EXPECT_EQ(reply.text, "screen.png is an image; it follows in the next message.");
  ASSERT_EQ(reply.parts.size(), 1u);
  EXPECT_EQ(reply.parts[0]["type"], "image_url");
  EXPECT_EQ(reply.parts[0]["_name"], "screen.png");
  // Only the start is compared, so the test doesn't depend on how the fixture encodes the pixel.
  EXPECT_TRUE(reply.parts[0]["image_url"]["url"].get<std::string>().starts_with("data:image/png;base64,iVBORw0KGgo"));

  // The setting can change between calls on the same repository, and the next read has to follow
  // it.
  repo.image_input = false;
  EXPECT_EQ(repo.read("images/screen.png"), "screen.png is an image (" + std::to_string(repo.png.size()) +
                                                " bytes). The current model can't read images, so only its name "
                                                "and size are available.");
}

TEST(ReadAttachment, PdfsAsPartsOrAsTheirText) {
  AttachRepo repo;
  // Only file input is switched on here; with it off, the same path gives the extracted text
  // instead.
  repo.file_input = true;
  ToolOutcome outcome = repo.run("read_attachment", json{{"path", "attachments/report.pdf"}});
  const auto& reply = std::get<ToolOutcome::Reply>(outcome);
  EXPECT_EQ(reply.text, "report.pdf is a PDF; it follows in the next message.");
  ASSERT_EQ(reply.parts.size(), 1u);
  EXPECT_EQ(reply.parts[0]["type"], "file");
  EXPECT_EQ(reply.parts[0]["file"]["filename"], "report.pdf");
  EXPECT_TRUE(reply.parts[0]["file"]["file_data"].get<std::string>().starts_with("data:application/pdf;base64,JVBER"));
  repo.file_input = false;
  EXPECT_EQ(repo.read("attachments/report.pdf"), "Hello PDF");
}

TEST(ReadAttachment, ZipListingsAndMembers) {
  AttachRepo repo;
  // The sizes are those of the unpacked contents: "inside" has six bytes and "abc" three.
  EXPECT_EQ(repo.read("attachments/logs.zip"),
            "logs.zip is a zip file with 2 files. Read a text file inside with read_attachment(\"<zip path>!<file "
            "inside>\"):\n- folder/file.txt (6 bytes)\n- b.bin (3 bytes)\n");
  EXPECT_EQ(repo.read("attachments/logs.zip!folder/file.txt"), "inside");
  // Trimming and dropping `./` apply to the part before the exclamation mark, so the space in
  // front of it does no harm.
  EXPECT_EQ(repo.read(" ./attachments/logs.zip !folder/file.txt"), "inside");
  // The member is taken exactly as given.
  EXPECT_EQ(repo.read("attachments/logs.zip! folder/file.txt"),
            "Error: \u201C folder/file.txt\u201D isn't in the zip file.");
  EXPECT_EQ(repo.read("attachments/logs.zip!nope.txt"), "Error: \u201Cnope.txt\u201D isn't in the zip file.");
  // The split is at the first exclamation mark; what follows, including a second one, is the
  // member's name.
  EXPECT_EQ(repo.read("attachments/logs.zip!folder/file.txt!x"),
            "Error: \u201Cfolder/file.txt!x\u201D isn't in the zip file.");
  // The file exists but isn't an archive. Only the prefix is checked, which leaves the wording of
  // the reason open.
  const std::string not_zip = repo.read("attachments/notes.txt!x");
  EXPECT_TRUE(not_zip.starts_with("Error: ")) << not_zip;
}

TEST(ReadAttachment, AZipAboveTheReadersCapIsNotReadWhole) {
  AttachRepo repo;
  const auto huge = repo.root() / ".plans" / "features" / "FEAT-a-x" / "attachments" / "huge.zip";
  // resize_file needs an existing file, so a two-byte one is made first and then stretched to one
  // byte over the limit.
  repo.dir().write(".plans/features/FEAT-a-x/attachments/huge.zip", "PK");
  std::filesystem::resize_file(huge, extract::READ_LIMIT + 1);  // sparse: nothing is written
  // The size of the archive itself decides, although only one member was asked for. One byte over
  // the limit vanishes in rounding, which is why both figures read 64.0 MB.
  EXPECT_EQ(repo.read("attachments/huge.zip!a.txt"),
            "Error: huge.zip (64.0 MB) is too large for the assistant to read: files of up to 64.0 MB can be read.");
}

}  // namespace
