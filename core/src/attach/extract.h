// Attachments read for the assistant: one file turned into text, an image, a PDF
// with its text, the listing of a zip archive, or a message that says why there is
// no content; one text member of a zip archive; and Word, Excel and PowerPoint
// documents as plain text.
//
// Every file handed in here comes from a repository and is untrusted: a hostile or
// simply huge file gives a message, never a crash, a hang or a process that runs out
// of memory. So what is read whole is capped (READ_LIMIT), zip members are read only
// up to their limits whatever the archive claims, XML is read without DTDs, external
// entities or the network, and PDF parsing stops at a deadline.
//
// The functions keep no state and take no lock; they run on the caller's thread
// (a worker of the assistant engine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/src/base/error.h"

// One non-directory entry of a zip archive.
struct ZipEntryInfo {
  std::string name;
  // Uncompressed size in bytes, as the archive states it.
  std::uint64_t size = 0;

  friend bool operator==(const ZipEntryInfo&, const ZipEntryInfo&) = default;
};

namespace extracted {

// Text files, Office documents, SVG files (their text).
struct Text {
  std::string text;
  friend bool operator==(const Text&, const Text&) = default;
};
// PNG, GIF, JPEG and WebP files, bytes unchanged.
struct Image {
  std::string mime;
  std::string data;
  friend bool operator==(const Image&, const Image&) = default;
};
// PDF files: the bytes unchanged and the text of their pages (may be empty).
struct Pdf {
  std::string data;
  std::string text;
  friend bool operator==(const Pdf&, const Pdf&) = default;
};
// Zip files that can be read: the entries in central-directory order, no directories.
struct ZipListing {
  std::vector<ZipEntryInfo> entries;
  friend bool operator==(const ZipListing&, const ZipListing&) = default;
};
// Everything that can't be handed over, with the reason.
struct Message {
  std::string text;
  friend bool operator==(const Message&, const Message&) = default;
};

}  // namespace extracted

// One attachment as the assistant gets it. The five variants stand in this order
// (index 0 to 4): Text, Image, Pdf, ZipListing, Message. Use it as a std::variant
// (std::get_if, std::visit, index()).
struct Extracted
    : std::variant<extracted::Text, extracted::Image, extracted::Pdf, extracted::ZipListing, extracted::Message> {
  using Text = extracted::Text;
  using Image = extracted::Image;
  using Pdf = extracted::Pdf;
  using ZipListing = extracted::ZipListing;
  using Message = extracted::Message;
  using variant::variant;
};

namespace extract {

// The most text taken from one file or zip member (1 MiB).
inline constexpr std::size_t TEXT_LIMIT = 1'048'576;
// A zip member is read up to one byte more, so that a longer one can be recognised.
inline constexpr std::size_t ZIP_MEMBER_LIMIT = TEXT_LIMIT + 1;
// The most bytes of one attachment read whole into memory (64 MiB): larger files
// get a message naming the file and its size. Callers that read a zip attachment
// themselves for read_zip_member should refuse the same way.
inline constexpr std::uint64_t READ_LIMIT = 67'108'864;

// Part limits of the Office readers.
inline constexpr std::size_t DOCX_DOCUMENT_LIMIT = 67'108'864;
inline constexpr std::size_t XLSX_SHARED_STRINGS_LIMIT = 67'108'864;
inline constexpr std::size_t XLSX_WORKBOOK_LIMIT = 4'194'304;
inline constexpr std::size_t XLSX_SHEET_LIMIT = 67'108'864;
inline constexpr std::size_t PPTX_SLIDE_LIMIT = 16'777'216;

// ---- one attachment ----

// Reads the attachment file at `path` (already resolved inside the attachment
// folders) by its lower-cased extension. Never fails: every failure is a Message
// (an SVG gives its text).
[[nodiscard]] Extracted read_attachment(const std::filesystem::path& path);

// The text of the entry `name` (matched exactly) in the zip archive `zip`, or the
// error text to show the model unchanged (Error::text).
[[nodiscard]] Result<std::string> read_zip_member(std::string_view zip, std::string_view name);

// "{} bytes" below 1024, "{:.1} KB" below 1,048,576, else "{:.1} MB".
[[nodiscard]] std::string human_size(std::uint64_t bytes);

// An Office extractor: the document's bytes to its text, or an error text.
using OfficeExtractor = Result<std::string> (*)(std::string_view bytes);

// The extractor's text as Text, or "{name} couldn't be read: {error}" as Message.
[[nodiscard]] Extracted office_text(std::string_view name, std::string_view bytes, OfficeExtractor extractor);

// The file name's extension, ASCII lower-cased; empty when there is none or it
// isn't valid Unicode.
[[nodiscard]] std::string lower_extension(const std::filesystem::path& name);
// Whether a lower-cased extension names a text file (25 of them).
[[nodiscard]] bool is_text_extension(std::string_view extension) noexcept;

// The text of a PDF's pages in page order, trimmed; empty when the document can't
// be loaded, a page's text can't be extracted or the work runs past its deadline.
[[nodiscard]] std::string pdf_text(std::string_view bytes);

// ---- zip access ----

// The archive's non-directory entries in central-directory order, names as UTF-8
// (or code page 437 when they aren't UTF-8), or the zip reader's error text.
[[nodiscard]] Result<std::vector<ZipEntryInfo>> zip_listing(std::string_view zip);

// The first bytes (at most `limit`) of the entry named exactly `name`; none when
// there is no such entry or it can't be opened (encrypted, unknown method); the zip
// reader's error text when the archive can't be opened or the data is damaged.
[[nodiscard]] Result<std::optional<std::string>> zip_read_entry(std::string_view zip, std::string_view name,
                                                                std::size_t limit);

// ---- Office documents ----

// A Word document's paragraphs, one a line, trimmed; "word/document.xml is missing".
[[nodiscard]] Result<std::string> docx_text(std::string_view bytes);
// A workbook's sheets: "## {name}" then the rows, cells joined by tabs.
[[nodiscard]] Result<std::string> xlsx_text(std::string_view bytes);
// A presentation's slides in numeric order, each "## Slide {k}" and its paragraphs.
[[nodiscard]] Result<std::string> pptx_text(std::string_view bytes);

}  // namespace extract
