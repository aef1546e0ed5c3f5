// The attachment reader's inner steps, for its own files, the tests and the fuzz
// targets. Nothing else should need them: extract.h is the interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/attach/extract.h"
#include "core/src/attach/extract_pdf.h"
#include "core/src/base/error.h"

struct zip;

namespace extract {

// ---- zip names ----

// Code page 437 bytes as UTF-8 (every byte maps to one character).
[[nodiscard]] std::string cp437_to_utf8(std::string_view bytes);
// A stored entry name: UTF-8 when it is valid UTF-8, else code page 437.
[[nodiscard]] std::string zip_entry_name(std::string_view raw);

// An archive opened on bytes in memory (the bytes must outlive it). The Office
// readers open a document once and read its parts by index: opening it again for
// every part would cost time in proportion to entries times parts.
class ZipArchive {
 public:
  struct Entry {
    std::uint64_t index = 0;
    ZipEntryInfo info;
  };

  // The archive, or the zip reader's error text.
  [[nodiscard]] static Result<ZipArchive> open(std::string_view bytes);
  ZipArchive(ZipArchive&& other) noexcept;
  ZipArchive& operator=(ZipArchive&& other) noexcept;
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  ~ZipArchive();

  // The non-directory entries in central-directory order.
  [[nodiscard]] Result<std::vector<Entry>> entries() const;
  // The first entry whose (decoded) name is exactly `name`.
  [[nodiscard]] std::optional<std::uint64_t> find(std::string_view name) const;
  // Up to `limit` bytes of the entry's data; none when it can't be opened.
  [[nodiscard]] Result<std::optional<std::string>> read(std::uint64_t index, std::size_t limit) const;

 private:
  explicit ZipArchive(struct zip* za) noexcept : za_(za) {}
  struct zip* za_ = nullptr;
};

// ---- XML ----

// The part of an XML name after its first ':' (the whole name when it has none).
[[nodiscard]] std::string_view xml_local_name(std::string_view name) noexcept;

// One pull-reader event, as the Office walks see them. Text is decoded UTF-8 (the
// five predefined entities and valid character references already replaced).
enum class XmlEvent : std::uint8_t { Start, End, Empty, Text };

// Walks an XML part with libxml2's pull reader: no network, no DTD (a DOCTYPE is
// left out whole), no external entities, no entity expansion but the predefined five
// and character references; any other reference, and a character reference to no
// valid character, adds nothing. `on_event` gets the event, the element's qualified
// name (empty for text), the text, and the attribute lookup for Start and Empty
// (an attribute by its exact key, entities decoded; empty when there is none) and
// returns false to stop. The walk ends at the part's end or at a reading error.
using XmlAttribute = std::function<std::string(std::string_view key)>;
using XmlHandler =
    std::function<bool(XmlEvent event, std::string_view name, std::string_view text, const XmlAttribute& attribute)>;
void xml_walk(std::string_view part, const XmlHandler& on_event);

// One text per element named `local` (see the Office walks), in document order.
[[nodiscard]] std::vector<std::string> xml_text(std::string_view part, std::string_view local);

// The bytes that libxml2 is given for a part (the DOCTYPE left out, references it
// would refuse removed, an end marker added), for tests.
[[nodiscard]] std::string xml_filtered(std::string_view part);

// ---- Office ----

// The most XML bytes one Office document may have decompressed, all its parts
// together (each part counts at least 4 KiB): past it, parts are cut or read as
// empty, so that a small archive of many large parts can't keep a worker busy.
inline constexpr std::size_t OFFICE_XML_BUDGET = 268'435'456;
inline constexpr std::size_t OFFICE_PART_MIN_CHARGE = 4096;

// The Office readers with a budget of their own (tests use a small one).
[[nodiscard]] Result<std::string> docx_text_within(std::string_view bytes, std::size_t budget);
[[nodiscard]] Result<std::string> xlsx_text_within(std::string_view bytes, std::size_t budget);
[[nodiscard]] Result<std::string> pptx_text_within(std::string_view bytes, std::size_t budget);

// The run of ASCII digits right before ".xml", as an unsigned 32-bit number; 0 when
// there is none or it doesn't fit.
[[nodiscard]] std::uint32_t part_number(std::string_view name) noexcept;

}  // namespace extract
