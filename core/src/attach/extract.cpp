// One attachment file turned into what the assistant can take, by its extension.
#include "core/src/attach/extract.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/src/attach/extract_detail.h"
#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"

namespace extract {

namespace {

// The name the messages show: the path's final part, or "file".
std::string display_name(const std::filesystem::path& path) {
  // A path that ends in a separator has an empty final part, so the next line covers that case
  // along with "." and "..".
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return "file";
  auto text = os::path_to_utf8(name);
  return text ? std::move(*text) : std::string("file");
}

// Gives 0 when the size can't be read, so a missing file passes both size checks in
// read_attachment and its error is reported by the read itself.
std::uint64_t disk_size(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

std::string truncated_note(std::string_view prefix, std::string_view name, std::uint64_t size) {
  return fmt::format("{}\n\n[Truncated: {} is {}; only the first 1 MB is shown.]", prefix, name, human_size(size));
}

Extracted too_large(std::string_view name, std::uint64_t size) {
  return Extracted::Message{
      fmt::format("{} ({}) is too large for the assistant to read: files of up to {} can be read.", name,
                  human_size(size), human_size(READ_LIMIT))};
}

// The whole file, at most READ_LIMIT + 1 bytes of it. The buffer is sized by the
// file's size on disk, not by the cap; a file that has grown since gets a second
// read up to the cap.
os::SysResult<std::string> read_capped(const std::filesystem::path& path, std::uint64_t disk) {
  // Asks for one byte more than expected, because a completely filled read is the sign that the
  // file goes on. With disk 0 that is 65,537 bytes, with 100,000 it is 100,001, and from
  // READ_LIMIT upwards it is READ_LIMIT + 1.
  const std::uint64_t first = std::min<std::uint64_t>(std::max<std::uint64_t>(disk, 65536), READ_LIMIT) + 1;
  auto bytes = os::read_prefix(path, static_cast<std::size_t>(first));
  // A full first read means the file is longer than its stated size, so it is read again from the
  // start up to the cap. When the first read already asked for READ_LIMIT + 1 bytes, a second one
  // could bring nothing more.
  if (bytes && bytes->size() == first && first <= READ_LIMIT) {
    bytes = os::read_prefix(path, static_cast<std::size_t>(READ_LIMIT + 1));
  }
  if (bytes) bytes->shrink_to_fit();
  return bytes;
}

// The cut counts bytes and can split a multi-byte character, so the conversion to valid UTF-8 has
// to come after it.
std::string lossy_prefix(std::string_view bytes) {
  return unicode::to_valid_utf8(bytes.substr(0, std::min(bytes.size(), TEXT_LIMIT)));
}

Extracted image(std::string mime, std::string bytes) {
  return Extracted::Image{std::move(mime), std::move(bytes)};
}

}  // namespace

std::string pdf_text(std::string_view bytes) {
  return pdf_text_within(bytes, PDF_TIME_LIMIT);
}

// The unit is chosen before rounding: 1,536 gives "1.5 KB", while 1,048,575 is still below the MB
// limit and gives "1024.0 KB".
std::string human_size(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  if (bytes < 1'048'576) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'048'576.0);
}

std::string lower_extension(const std::filesystem::path& name) {
  // Only the last extension counts, so "a.tar.gz" gives "gz". A name such as ".png" has no
  // extension at all, and "name." gives a lone dot, which ends up empty below.
  const std::filesystem::path ext = name.filename().extension();
  if (ext.empty()) return {};
  auto text = os::path_to_utf8(ext);
  if (!text || text->empty() || text->front() != '.') return {};
  return unicode::ascii_lower(std::string_view(*text).substr(1));
}

// The comparison is exact, so the extension must come without its dot and already lower-cased, as
// lower_extension returns it.
bool is_text_extension(std::string_view e) noexcept {
  static constexpr std::string_view TEXT_EXTENSIONS[] = {
      "c",   "h",   "md",  "rs",  "py",   "js",   "ts",   "sh",   "txt",  "log",   "yml",   "csv",      "xml",
      "htm", "ini", "cfg", "cpp", "json", "yaml", "toml", "html", "conf", "swift", "jsonl", "markdown",
  };
  return std::find(std::begin(TEXT_EXTENSIONS), std::end(TEXT_EXTENSIONS), e) != std::end(TEXT_EXTENSIONS);
}

Extracted office_text(std::string_view name, std::string_view bytes, OfficeExtractor extractor) {
  auto text = extractor(bytes);
  if (!text) return Extracted::Message{fmt::format("{} couldn't be read: {}", name, text.error().text)};
  return Extracted::Text{std::move(*text)};
}

Extracted read_attachment(const std::filesystem::path& path) {
  const std::string name = display_name(path);
  const std::string ext = lower_extension(path);
  const std::uint64_t disk = disk_size(path);

  if (ext == "heic" || ext == "heif") {
    return Extracted::Message{
        fmt::format("{} is a HEIC image ({}) that couldn't be converted on this system.", name, human_size(disk))};
  }
  const bool text_ext = is_text_extension(ext);
  // A long text file of whatever size is answered from its first TEXT_LIMIT bytes, so READ_LIMIT
  // doesn't turn it away.
  if (text_ext && disk > TEXT_LIMIT) {
    const std::string prefix = util::read_text_prefix(path, TEXT_LIMIT).value_or(std::string());
    return Extracted::Text{truncated_note(prefix, name, disk)};
  }
  // Checked before reading, so an oversized file costs only a size lookup. A file of exactly
  // READ_LIMIT bytes is still read.
  if (!text_ext && disk > READ_LIMIT) return too_large(name, disk);

  auto read = read_capped(path, disk);
  if (!read) return Extracted::Message{fmt::format("{} couldn't be read: {}", name, os::describe(read.error()))};
  std::string bytes = std::move(*read);
  const std::uint64_t n = bytes.size();
  // Only a file that grew past the cap since its size was read gets here.
  const auto grown_size = [&] { return std::max<std::uint64_t>(n, disk_size(path)); };
  // Here n is just the cap plus one, not the file's real size, so the size is looked up again for
  // the message; n serves as the floor if that lookup gives 0.
  if (n > READ_LIMIT) {
    if (text_ext) return Extracted::Text{truncated_note(lossy_prefix(bytes), name, grown_size())};
    return too_large(name, grown_size());
  }

  // From here the extension alone picks the type; the bytes of an image aren't compared with it.
  if (ext == "png") return image("image/png", std::move(bytes));
  if (ext == "jpg" || ext == "jpeg") return image("image/jpeg", std::move(bytes));
  if (ext == "gif") return image("image/gif", std::move(bytes));
  if (ext == "webp") return image("image/webp", std::move(bytes));
  if (ext == "svg") {
    // No SVG renderer is available, so every SVG takes the path of one that
    // can't be drawn: its text.
    return Extracted::Text{lossy_prefix(bytes)};
  }
  if (ext == "pdf") {
    // The text must be taken first, because the next line moves the bytes away.
    std::string text = pdf_text(bytes);
    return Extracted::Pdf{std::move(bytes), std::move(text)};
  }
  if (ext == "zip") {
    auto listing = zip_listing(bytes);
    if (!listing)
      return Extracted::Message{fmt::format("{} isn't a readable zip file: {}", name, listing.error().text)};
    return Extracted::ZipListing{std::move(*listing)};
  }
  if (ext == "doc" || ext == "xls" || ext == "ppt") {
    return Extracted::Message{
        fmt::format("{} ({}) is a legacy binary Office file. This format is not supported; ask the user for a .docx, "
                    ".xlsx or .pptx copy.",
                    name, human_size(n))};
  }
  if (ext == "docx") return office_text(name, bytes, docx_text);
  if (ext == "xlsx") return office_text(name, bytes, xlsx_text);
  if (ext == "pptx") return office_text(name, bytes, pptx_text);
  if (text_ext) {
    // Reached when the file was within TEXT_LIMIT at the size lookup, or that lookup failed, but
    // more bytes were read.
    if (n > TEXT_LIMIT) return Extracted::Text{truncated_note(lossy_prefix(bytes), name, n)};
    return Extracted::Text{unicode::to_valid_utf8(bytes)};
  }
  // Other extensions, or none, are judged by content. A zero byte is valid UTF-8, so it needs its
  // own test to keep binary data out. An empty file passes and gives empty text.
  if (n <= TEXT_LIMIT && unicode::is_valid_utf8(bytes) && std::memchr(bytes.data(), 0, bytes.size()) == nullptr) {
    return Extracted::Text{std::move(bytes)};
  }
  return Extracted::Message{fmt::format("{} ({}) is a file type the assistant can't read.", name, human_size(n))};
}

Result<std::string> read_zip_member(std::string_view zip, std::string_view name) {
  auto entry = zip_read_entry(zip, name, ZIP_MEMBER_LIMIT);
  // Two failures are kept apart: an error means the archive or its data couldn't be read, while an
  // empty optional means no entry could be opened under that name.
  if (!entry) return error::fail(std::move(entry.error()));
  if (!*entry) return error::fail_message(fmt::format("\u201C{}\u201D isn't in the zip file.", name));
  const std::string& data = **entry;
  // Only the part that will be returned is searched for zero bytes; the extra byte that
  // ZIP_MEMBER_LIMIT allows is left out.
  const std::size_t k = std::min(data.size(), TEXT_LIMIT);
  if (std::memchr(data.data(), 0, k) != nullptr) {
    return error::fail_message(fmt::format("\u201C{}\u201D isn't a text file.", name));
  }
  std::string text = unicode::to_valid_utf8(std::string_view(data).substr(0, k));
  // A member of 1,048,576 bytes is returned whole; one byte more is enough to add the note.
  if (data.size() > TEXT_LIMIT) text += "\n\n[Truncated at 1 MB.]";
  return text;
}

}  // namespace extract
