// Zip archives held in memory, through libzip.
//
// Nothing an archive states about itself sizes a buffer: an entry's data is read in
// pieces and reading stops at the caller's limit, so a member that inflates far
// beyond what it claims (a zip bomb) costs at most the limit. Names are taken raw
// and decoded here, as UTF-8 when they are valid UTF-8 and as code page 437
// otherwise, whatever the archive's flags say.
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "core/src/attach/extract.h"
#include "core/src/attach/extract_detail.h"
#include "core/src/base/unicode.h"

namespace extract {

namespace {

// Code page 437 above 0x7F (the lower half is ASCII).
constexpr std::array<char16_t, 128> CP437_HIGH = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Read in pieces, so that the buffer grows with what the data really holds.
constexpr std::size_t READ_PIECE = 65536;

Error zip_failure(zip_error_t& error) {
  Error e = Error::message(zip_error_strerror(&error));
  zip_error_fini(&error);
  return e;
}

bool is_directory_name(std::string_view name) noexcept {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

}  // namespace

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      unicode::append_utf8(out, CP437_HIGH[b - 0x80]);
    }
  }
  return out;
}

std::string zip_entry_name(std::string_view raw) {
  if (unicode::is_valid_utf8(raw)) return std::string(raw);
  return cp437_to_utf8(raw);
}

Result<ZipArchive> ZipArchive::open(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  if (bytes.empty()) {
    // libzip would open an empty buffer as an empty archive; no file is one.
    zip_error_set(&error, ZIP_ER_NOZIP, 0);
    return error::fail(zip_failure(error));
  }
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) return error::fail(zip_failure(error));
  zip_t* za = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!za) {
    zip_source_free(source);
    return error::fail(zip_failure(error));
  }
  zip_error_fini(&error);
  return ZipArchive(za);
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept : za_(std::exchange(other.za_, nullptr)) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
  if (this != &other) {
    if (za_) zip_discard(za_);
    za_ = std::exchange(other.za_, nullptr);
  }
  return *this;
}

ZipArchive::~ZipArchive() {
  // Read only: nothing to write back, so the archive is discarded, not closed.
  if (za_) zip_discard(za_);
}

Result<std::vector<ZipArchive::Entry>> ZipArchive::entries() const {
  std::vector<Entry> out;
  const zip_int64_t count = zip_get_num_entries(za_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0) {
      return error::fail_message(zip_strerror(za_));
    }
    const std::string_view raw = st.name ? std::string_view(st.name) : std::string_view();
    if (is_directory_name(raw)) continue;
    const std::uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    out.push_back(Entry{static_cast<std::uint64_t>(i), ZipEntryInfo{zip_entry_name(raw), size}});
  }
  return out;
}

std::optional<std::uint64_t> ZipArchive::find(std::string_view name) const {
  const zip_int64_t count = zip_get_num_entries(za_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(za_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!raw) continue;
    const std::string_view r(raw);
    // Most names are valid UTF-8 and compare as they are.
    if (r == name || (!unicode::is_valid_utf8(r) && cp437_to_utf8(r) == name)) {
      return static_cast<std::uint64_t>(i);
    }
  }
  return std::nullopt;
}

Result<std::optional<std::string>> ZipArchive::read(std::uint64_t index, std::size_t limit) const {
  zip_file_t* file = zip_fopen_index(za_, index, 0);
  // Encrypted entries, unknown methods and damaged headers can't be opened.
  if (!file) return std::optional<std::string>();
  std::string out;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za_, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
    out.reserve(static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, std::min(limit, READ_PIECE * 16))));
  }
  while (out.size() < limit) {
    const std::size_t want = std::min(READ_PIECE, limit - out.size());
    const std::size_t have = out.size();
    out.resize(have + want);
    const zip_int64_t n = zip_fread(file, out.data() + have, want);
    if (n < 0) {
      Error e = Error::message(zip_file_strerror(file));
      zip_fclose(file);
      return error::fail(std::move(e));
    }
    out.resize(have + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  zip_fclose(file);
  return std::optional<std::string>(std::move(out));
}

Result<std::vector<ZipEntryInfo>> zip_listing(std::string_view zip) {
  auto archive = ZipArchive::open(zip);
  if (!archive) return error::fail(std::move(archive.error()));
  auto entries = archive->entries();
  if (!entries) return error::fail(std::move(entries.error()));
  std::vector<ZipEntryInfo> out;
  out.reserve(entries->size());
  for (auto& e : *entries) out.push_back(std::move(e.info));
  return out;
}

Result<std::optional<std::string>> zip_read_entry(std::string_view zip, std::string_view name, std::size_t limit) {
  auto archive = ZipArchive::open(zip);
  if (!archive) return error::fail(std::move(archive.error()));
  const auto index = archive->find(name);
  if (!index) return std::optional<std::string>();
  return archive->read(*index, limit);
}

}  // namespace extract
