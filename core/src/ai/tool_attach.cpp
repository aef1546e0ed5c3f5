// The read_attachment tool: the attachments of the current item or spec, turned into
// text or into content parts the model can look at.
#include <algorithm>

#include "core/src/ai/tool_paths.h"
#include "core/src/ai/tools.h"
#include "core/src/attach/extract.h"
#include "core/src/attach/repo_ext.h"
#include "core/src/base/base64.h"
#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/scan.h"

namespace tools {

namespace {

using nlohmann::json;

std::string in_quotes(std::string_view text) {
  return "\u201C" + std::string(text) + "\u201D";
}

ToolOutcome reply(std::string text) {
  return ToolOutcome::Reply{std::move(text), {}};
}

// The first "/"-separated part of a relative path.
std::string_view first_part(std::string_view rel) {
  return rel.substr(0, rel.find('/'));
}

}  // namespace

ToolOutcome::Reply attachment_reply(std::string_view name, const Extracted& extracted, bool image_input,
                                    bool file_input) {
  const std::string shown(name);
  if (const auto* text = std::get_if<Extracted::Text>(&extracted)) return {text->text, {}};
  if (const auto* image = std::get_if<Extracted::Image>(&extracted)) {
    if (!image_input)
      return {shown + " is an image (" + std::to_string(image->data.size()) +
                  " bytes). The current model can't read images, so only its name and size are available.",
              {}};
    json part = {{"_name", shown},
                 {"image_url", {{"url", "data:" + image->mime + ";base64," + base64::encode(image->data)}}},
                 {"type", "image_url"}};
    return {shown + " is an image; it follows in the next message.", {std::move(part)}};
  }
  if (const auto* pdf = std::get_if<Extracted::Pdf>(&extracted)) {
    if (!file_input) return {pdf->text.empty() ? "[" + shown + ": PDF with no extractable text]" : pdf->text, {}};
    json part = {
        {"file", {{"file_data", "data:application/pdf;base64," + base64::encode(pdf->data)}, {"filename", shown}}},
        {"type", "file"}};
    return {shown + " is a PDF; it follows in the next message.", {std::move(part)}};
  }
  if (const auto* zip = std::get_if<Extracted::ZipListing>(&extracted)) {
    std::string text = shown + " is a zip file with " + std::to_string(zip->entries.size()) +
                       " files. Read a text file inside with read_attachment(\"<zip path>!<file inside>\"):\n";
    for (const ZipEntryInfo& entry : zip->entries)
      text += "- " + entry.name + " (" + extract::human_size(entry.size) + ")\n";
    return {std::move(text), {}};
  }
  return {std::get<Extracted::Message>(extracted).text, {}};
}

namespace arms {

ToolOutcome read_attachment(ToolContext& context, const json& arguments) {
  if (!context.current_document) return reply("Error: there is no current item or spec, so there are no attachments.");
  const std::filesystem::path root = os::canonical(context.root).value_or(context.root);
  auto document = util::join_repo_path(root, *context.current_document);
  if (!document) return failure(document.error().text);
  const std::filesystem::path attachment_root =
      scan::is_spec_file(root, *document) ? repo_ext::spec_assets_dir(*document) : document->parent_path();

  // "<file>!<member>": split at the first "!", the member taken as it is.
  const std::string argument = str_arg(arguments, "path").value_or("");
  const std::size_t bang = argument.find('!');
  std::string file(unicode::trim(std::string_view(argument).substr(0, bang)));
  while (file.starts_with("./")) file.erase(0, 2);
  std::replace(file.begin(), file.end(), '\\', '/');
  if (is_in_git_dir(file)) return failure(git_dir_refusal(file));

  // Relative to the item or spec first, then to the repository; either way it must
  // lie in the attachment root once links are resolved.
  const std::filesystem::path canonical_attachments = os::canonical(attachment_root).value_or(attachment_root);
  std::optional<std::filesystem::path> taken;
  for (const std::filesystem::path* base : {&attachment_root, &root}) {
    auto candidate = util::join_repo_path(*base, file);
    if (!candidate || !os::is_file(*candidate)) continue;
    auto canonical = os::canonical(*candidate);
    if (!canonical || !lies_within(canonical_attachments, *canonical)) continue;
    taken = std::move(*canonical);
    break;
  }
  if (!taken) return reply("Error: " + in_quotes(file) + " isn't an attachment of the current item or spec.");
  const std::string below = util::rel_slash_path(canonical_attachments, *taken);
  const std::string_view first = first_part(below);
  if (first != "attachments" && first != "images")
    return reply("Error: " + in_quotes(file) + " isn't in images/ or attachments/.");
  // A short name or a link could still lead into a ".git" folder below the item.
  if (is_in_git_dir(display_path(root, *taken))) return failure(git_dir_refusal(file));

  const std::string name = os::path_to_utf8(taken->filename()).value_or("file");
  if (bang == std::string::npos)
    return attachment_reply(name, extract::read_attachment(*taken), context.image_input, context.file_input);

  // A member of a zip file: the archive is read whole, up to the reader's own cap (a
  // file that grew past it since its size was read is refused the same way).
  const auto too_large = [&](std::uint64_t size) {
    return failure(name + " (" + extract::human_size(size) +
                   ") is too large for the assistant to read: files of up to " +
                   extract::human_size(extract::READ_LIMIT) + " can be read.");
  };
  if (const auto size = os::entry_size(*taken); size && *size > extract::READ_LIMIT) return too_large(*size);
  auto bytes = os::read_prefix(*taken, static_cast<std::size_t>(extract::READ_LIMIT + 1));
  if (!bytes) return failure(os::describe(bytes.error()));
  if (bytes->size() > extract::READ_LIMIT) return too_large(bytes->size());
  auto member = extract::read_zip_member(*bytes, std::string_view(argument).substr(bang + 1));
  if (!member) return failure(member.error().text);
  return reply(std::move(*member));
}

}  // namespace arms

}  // namespace tools
