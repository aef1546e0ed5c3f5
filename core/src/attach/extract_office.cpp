// Word, Excel and PowerPoint documents (Office Open XML) as plain text: the parts
// are found by name in the archive and walked with the pull reader.
#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "core/src/attach/extract.h"
#include "core/src/attach/extract_detail.h"
#include "core/src/base/unicode.h"

namespace extract {

namespace {

// What one document may still decompress (OFFICE_XML_BUDGET).
class PartReader {
 public:
  // Keeps only a reference to the archive, so the archive must outlive the reader. The budget is
  // shared by all reads made through one PartReader.
  PartReader(const ZipArchive& archive, std::size_t budget) : archive_(archive), remaining_(budget) {}

  // The part's first bytes up to its limit (and what is left of the budget); none
  // when it can't be opened.
  Result<std::optional<std::string>> read(std::uint64_t index, std::size_t limit) {
    const std::size_t allowed = std::min(limit, remaining_);
    // Once the budget is spent, a part reads as present but empty, not as missing and not as an
    // error, and the archive isn't touched.
    if (allowed == 0) return std::optional<std::string>(std::string());
    auto part = archive_.read(index, allowed);
    if (part && *part) {
      // The charge follows the bytes returned, not the limit, with a floor so that a long run of
      // tiny parts still uses up the budget.
      charge(std::max((*part)->size(), OFFICE_PART_MIN_CHARGE));
    } else {
      // A failed or empty-handed read costs the minimum too, so repeated failures also drain the
      // budget.
      charge(OFFICE_PART_MIN_CHARGE);
    }
    return part;
  }

  Result<std::optional<std::string>> read(std::string_view name, std::size_t limit) {
    const auto index = archive_.find(name);
    // A name the archive lacks gives none and costs nothing.
    if (!index) return std::optional<std::string>();
    return read(*index, limit);
  }

 private:
  // Clamped because the counter is unsigned: charging 500 with 200 left gives 0 instead of
  // wrapping round to a huge budget.
  void charge(std::size_t n) { remaining_ -= std::min(n, remaining_); }

  const ZipArchive& archive_;
  std::size_t remaining_;
};

bool is_part_of(std::string_view name, std::string_view prefix) {
  return name.starts_with(prefix) && name.ends_with(".xml");
}

// The entries named prefix…".xml", ordered by their number (stable).
std::vector<ZipArchive::Entry> numbered_parts(std::vector<ZipArchive::Entry> entries, std::string_view prefix) {
  std::erase_if(entries, [&](const ZipArchive::Entry& e) { return !is_part_of(e.info.name, prefix); });
  // Compares numbers, not text, so slide2.xml comes before slide10.xml. Equal numbers keep their
  // archive order, and names without a usable number count as 0 and go first.
  std::stable_sort(entries.begin(), entries.end(), [](const ZipArchive::Entry& a, const ZipArchive::Entry& b) {
    return part_number(a.info.name) < part_number(b.info.name);
  });
  return entries;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// A shared-string index: decimal digits with an optional leading "+", after trimming.
std::optional<std::size_t> parse_index(std::string_view text) {
  std::string_view t = unicode::trim(text);
  // from_chars rejects a leading "+", so one is removed by hand; "++1" and "-1" still fail.
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // Both tests are needed: ec catches a value too large for size_t, and the end pointer catches
  // trailing characters, as in "12a".
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

std::vector<std::string> sheet_names(std::string_view workbook) {
  std::vector<std::string> names;
  xml_walk(workbook, [&](XmlEvent event, std::string_view name, std::string_view, const XmlAttribute& attribute) {
    if ((event == XmlEvent::Start || event == XmlEvent::Empty) && xml_local_name(name) == "sheet") {
      // A sheet without a name still adds an empty string, so that the names after it keep their
      // positions; xlsx_text_within looks them up by position.
      names.push_back(attribute("name"));
    }
    return true;
  });
  return names;
}

// One worksheet's rows, cells joined by tabs, each row a line.
void append_sheet_rows(std::string_view sheet, const std::vector<std::string>& shared, std::string& out) {
  std::vector<std::string> row;
  std::string cell;
  std::string type;
  bool in_value = false;
  bool in_text = false;
  xml_walk(sheet, [&](XmlEvent event, std::string_view name, std::string_view text, const XmlAttribute& attribute) {
    const std::string_view n = xml_local_name(name);
    switch (event) {
      case XmlEvent::Start:
        if (n == "c") {
          // The End of a cell leaves its text in place, so the next cell has to start by clearing
          // it.
          cell.clear();
          // Saved here because the walk's End events carry no attributes, and the type is needed
          // only when the cell closes.
          type = attribute("t");
        } else if (n == "v") {
          in_value = true;
        } else if (n == "t") {
          in_text = true;
        }
        break;
      case XmlEvent::End:
        if (n == "v") {
          in_value = false;
        } else if (n == "t") {
          in_text = false;
        } else if (n == "c") {
          if (type == "s") {
            const auto index = parse_index(cell);
            // For a shared string the cell text is an index: "3" becomes shared[3]. An unusable
            // index still adds an empty field, so later cells in the row don't move left.
            row.push_back(index && *index < shared.size() ? shared[*index] : std::string());
          } else {
            row.push_back(cell);
          }
        } else if (n == "row") {
          // A row with nothing in it is dropped, but empty cells beside filled ones keep their
          // tabs: "a", "", "b" gives "a\t\tb".
          if (std::any_of(row.begin(), row.end(), [](const std::string& c) { return !c.empty(); })) {
            out += join(row, "\t");
            out += '\n';
          }
          row.clear();
        }
        break;
      case XmlEvent::Text:
        // Only text inside "v" or "t" counts, which leaves out formula text in "f". It is appended
        // because one value may arrive in several pieces.
        if (in_value || in_text) cell += text;
        break;
      // An empty element has no End event, so setting in_value or in_text here would leave the
      // flag on.
      case XmlEvent::Empty:
        break;
    }
    return true;
  });
}

}  // namespace

std::uint32_t part_number(std::string_view name) noexcept {
  if (!name.ends_with(".xml")) return 0;
  const std::string_view stem = name.substr(0, name.size() - 4);
  // Scans back from the end, so only the trailing digits count: "ppt/slides/slide12.xml" gives 12.
  // No digits, or a number beyond 32 bits, gives 0.
  std::size_t start = stem.size();
  while (start > 0 && stem[start - 1] >= '0' && stem[start - 1] <= '9') --start;
  const std::string_view digits = stem.substr(start);
  if (digits.empty()) return 0;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

Result<std::string> docx_text_within(std::string_view bytes, std::size_t budget) {
  auto archive = ZipArchive::open(bytes);
  if (!archive) return error::fail(std::move(archive.error()));
  PartReader parts(*archive, budget);
  auto document = parts.read("word/document.xml", DOCX_DOCUMENT_LIMIT);
  if (!document) return error::fail(std::move(document.error()));
  // Unlike the slides and sheets below, this part is required. With a zero budget the read gives
  // an empty string instead, and the result is empty text.
  if (!*document) return error::fail_message("word/document.xml is missing");
  const std::vector<std::string> paragraphs = xml_text(**document, "p");
  return std::string(unicode::trim(join(paragraphs, "\n")));
}

Result<std::string> pptx_text_within(std::string_view bytes, std::size_t budget) {
  auto archive = ZipArchive::open(bytes);
  if (!archive) return error::fail(std::move(archive.error()));
  auto entries = archive->entries();
  if (!entries) return error::fail(std::move(entries.error()));
  PartReader parts(*archive, budget);
  std::string out;
  // Counts slides in sorted order, not by file number: slide1, slide2 and slide5 become Slide 1, 2
  // and 3. An unopenable slide still gets its heading.
  std::size_t k = 0;
  for (const auto& slide : numbered_parts(std::move(*entries), "ppt/slides/slide")) {
    ++k;
    auto part = parts.read(slide.index, PPTX_SLIDE_LIMIT);
    if (!part) return error::fail(std::move(part.error()));
    std::vector<std::string> kept;
    if (*part) {
      for (auto& p : xml_text(**part, "p")) {
        if (!unicode::trim(p).empty()) kept.push_back(std::move(p));
      }
    }
    out += fmt::format("## Slide {}\n{}\n\n", k, join(kept, "\n"));
  }
  return std::string(unicode::trim(out));
}

Result<std::string> xlsx_text_within(std::string_view bytes, std::size_t budget) {
  auto archive = ZipArchive::open(bytes);
  if (!archive) return error::fail(std::move(archive.error()));
  PartReader parts(*archive, budget);

  std::vector<std::string> shared;
  {
    auto part = parts.read("xl/sharedStrings.xml", XLSX_SHARED_STRINGS_LIMIT);
    if (!part) return error::fail(std::move(part.error()));
    // Each closing "si" yields one string, its text runs joined, so a string's place in the vector
    // is the index that cells refer to.
    if (*part) shared = xml_text(**part, "si");
  }
  std::vector<std::string> names;
  {
    auto part = parts.read("xl/workbook.xml", XLSX_WORKBOOK_LIMIT);
    if (!part) return error::fail(std::move(part.error()));
    if (*part) names = sheet_names(**part);
  }
  auto entries = archive->entries();
  if (!entries) return error::fail(std::move(entries.error()));

  std::string out;
  std::size_t i = 0;
  for (const auto& sheet : numbered_parts(std::move(*entries), "xl/worksheets/sheet")) {
    ++i;
    auto part = parts.read(sheet.index, XLSX_SHEET_LIMIT);
    if (!part) return error::fail(std::move(part.error()));
    // The i-th worksheet by number takes the i-th workbook name; with three names, a fourth
    // worksheet is headed "Sheet 4".
    out += fmt::format("## {}\n", i <= names.size() ? names[i - 1] : fmt::format("Sheet {}", i));
    if (*part) append_sheet_rows(**part, shared, out);
    out += '\n';
  }
  return std::string(unicode::trim(out));
}

// The budget applies per call, since each call builds its own PartReader.
Result<std::string> docx_text(std::string_view bytes) {
  return docx_text_within(bytes, OFFICE_XML_BUDGET);
}
Result<std::string> xlsx_text(std::string_view bytes) {
  return xlsx_text_within(bytes, OFFICE_XML_BUDGET);
}
Result<std::string> pptx_text(std::string_view bytes) {
  return pptx_text_within(bytes, OFFICE_XML_BUDGET);
}

}  // namespace extract
