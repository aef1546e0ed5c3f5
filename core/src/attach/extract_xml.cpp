// XML parts of Office documents through libxml2's pull reader.
//
// libxml2 treats what the Office walks must shrug off as fatal: a reference to an
// entity no DTD declares, or a character reference to no valid character, ends the
// document there. It also processes a DOCTYPE's internal subset (entity
// declarations, attribute defaults), which an untrusted part has no business using.
// So the bytes reach libxml2 through a small filter that knows just enough XML to
// tell content and attribute values from comments, CDATA, processing instructions
// and tags: it leaves a DOCTYPE out whole, keeps the five predefined entities and
// valid character references, and removes every other reference. Nothing else
// changes, so malformed XML is still an error.
//
// The pull reader parses a little ahead of the nodes it hands out, and at a fatal
// error it drops what it had parsed but not yet handed out (up to a few hundred
// bytes' worth). For a part that simply stops (cut at its limit), the filter leaves
// out the tag, comment or reference that the cut splits, adds the processing
// instruction END_MARKER after the last byte and then end tags for the elements
// still open. The document is then whole, the reader hands out every node, the walk
// takes the marker as the end of the part (it never sees those end tags), and
// nothing read up to the cut is lost.
//
// Parts whose bytes aren't ASCII-compatible (UTF-16, found by their first bytes) go
// to libxml2 unfiltered.
#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/src/attach/extract_detail.h"

namespace extract {

namespace {

constexpr std::string_view END_MARKER_TARGET = "scrivana-end";
constexpr std::string_view END_MARKER = "<?scrivana-end?>";
// A reference longer than this isn't one (libxml2 then reports the bare "&").
constexpr std::size_t MAX_REFERENCE = 256;
// libxml2 refuses deeper nesting anyway; past it, a cut part isn't closed.
constexpr std::size_t MAX_TRACKED_DEPTH = 256;

bool starts_with_at(std::string_view s, std::size_t pos, std::string_view prefix) noexcept {
  return s.size() - pos >= prefix.size() && s.compare(pos, prefix.size(), prefix) == 0;
}

bool is_xml_char(std::uint32_t c) noexcept {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

bool is_name_byte(unsigned char c, bool first) noexcept {
  if (c >= 0x80) return true;  // any non-ASCII character may stand in a name
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':') return true;
  return !first && ((c >= '0' && c <= '9') || c == '-' || c == '.');
}

// What to do with the "&" at `pos`: how many bytes the reference takes (0 when it
// isn't a well-formed reference) and whether libxml2 may see it.
struct Reference {
  std::size_t length = 0;
  bool keep = false;
};

Reference read_reference(std::string_view s, std::size_t pos) noexcept {
  const std::size_t end = std::min(s.size(), pos + MAX_REFERENCE);
  std::size_t i = pos + 1;
  if (i < end && s[i] == '#') {
    ++i;
    const bool hex = i < end && s[i] == 'x';
    if (hex) ++i;
    const std::size_t digits = i;
    std::uint64_t value = 0;
    for (; i < end; ++i) {
      const char c = s[i];
      int d = -1;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (hex && c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (hex && c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        break;
      }
      value = std::min<std::uint64_t>(value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d), 0x110000);
    }
    if (i == digits || i >= end || s[i] != ';') return {};
    return {i + 1 - pos, is_xml_char(static_cast<std::uint32_t>(value))};
  }
  const std::size_t name = i;
  while (i < end && is_name_byte(static_cast<unsigned char>(s[i]), i == name)) ++i;
  if (i == name || i >= end || s[i] != ';') return {};
  const std::string_view word = s.substr(name, i - name);
  const bool predefined = word == "amp" || word == "lt" || word == "gt" || word == "apos" || word == "quot";
  return {i + 1 - pos, predefined};
}

// The end of a DOCTYPE declaration that starts at `pos` (just past its ">"), or the
// end of the text when it has none.
std::size_t doctype_end(std::string_view s, std::size_t pos) noexcept {
  std::size_t i = pos + 9;  // "<!DOCTYPE"
  bool subset = false;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      const std::size_t close = s.find(c, i + 1);
      if (close == std::string_view::npos) return s.size();
      i = close + 1;
    } else if (subset && starts_with_at(s, i, "<!--")) {
      const std::size_t close = s.find("-->", i + 4);
      if (close == std::string_view::npos) return s.size();
      i = close + 3;
    } else if (subset && starts_with_at(s, i, "<?")) {
      const std::size_t close = s.find("?>", i + 2);
      if (close == std::string_view::npos) return s.size();
      i = close + 2;
    } else if (c == '[' && !subset) {
      subset = true;
      ++i;
    } else if (c == ']' && subset) {
      subset = false;
      ++i;
    } else if (c == '>' && !subset) {
      return i + 1;
    } else {
      ++i;
    }
  }
  return s.size();
}

// UTF-16 and UCS-4 parts, by their byte-order mark or the "<" of their first character.
bool ascii_compatible(std::string_view s) noexcept {
  if (s.size() < 2) return true;
  const auto b0 = static_cast<unsigned char>(s[0]);
  const auto b1 = static_cast<unsigned char>(s[1]);
  if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE)) return false;
  if ((b0 == 0 && b1 == '<') || (b0 == '<' && b1 == 0) || (b0 == 0 && b1 == 0)) return false;
  return true;
}

// The filter, pulled by libxml2 a buffer at a time.
class XmlFilter {
 public:
  explicit XmlFilter(std::string_view in) : in_(in), passthrough_(!ascii_compatible(in)) {}

  std::size_t read(char* out, std::size_t len) {
    std::size_t written = 0;
    while (written < len) {
      if (pos_ < copy_end_) {
        const std::size_t n = std::min(len - written, copy_end_ - pos_);
        std::memcpy(out + written, in_.data() + pos_, n);
        pos_ += n;
        written += n;
        continue;
      }
      if (pos_ >= in_.size()) {
        if (passthrough_) break;
        if (!tail_made_) {
          make_tail();
          tail_made_ = true;
        }
        if (marker_ >= tail_.size()) break;
        const std::size_t n = std::min(len - written, tail_.size() - marker_);
        std::memcpy(out + written, tail_.data() + marker_, n);
        marker_ += n;
        written += n;
        continue;
      }
      plan_next();
    }
    return written;
  }

 private:
  enum class State : std::uint8_t { Content, Tag, Value };

  void copy_to(std::size_t end) { copy_end_ = std::max(end, pos_ + 1); }

  // Copies up to and including `what`; a construct the part ends in the middle of
  // (cut at its limit) is left out, so that the end marker stands in content.
  void copy_through(std::string_view what, std::size_t from) {
    const std::size_t at = in_.find(what, from);
    if (at == std::string_view::npos) {
      pos_ = in_.size();
    } else {
      copy_to(at + what.size());
    }
  }

  // The end (just past its ">") of the tag that starts at pos_, or none when the
  // part ends first.
  std::size_t tag_end() const {
    char quote = 0;
    for (std::size_t i = pos_ + 1; i < in_.size(); ++i) {
      const char c = in_[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        return i + 1;
      }
    }
    return std::string_view::npos;
  }

  // Keeps the names of the open elements, so that a cut part can be closed.
  void track(std::size_t end) {
    const bool closing = in_[pos_ + 1] == '/';
    const bool empty = in_[end - 2] == '/';
    std::size_t i = pos_ + (closing ? 2 : 1);
    const std::size_t name = i;
    while (i < end && in_[i] != '>' && in_[i] != '/' && in_[i] != ' ' && in_[i] != '\t' && in_[i] != '\n' &&
           in_[i] != '\r')
      ++i;
    if (closing) {
      if (!open_.empty()) open_.pop_back();
    } else if (!empty) {
      if (open_.size() >= MAX_TRACKED_DEPTH) too_deep_ = true;
      if (!too_deep_) open_.emplace_back(in_.substr(name, i - name));
    }
  }

  // What follows the part's last byte: the end marker and, for a part cut short,
  // end tags for the elements it leaves open (the walk stops at the marker; the
  // end tags only keep the reader from failing before it hands the marker out).
  void make_tail() {
    tail_ = END_MARKER;
    if (too_deep_) return;
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
      tail_ += "</";
      tail_ += *it;
      tail_ += '>';
    }
  }

  // The stretch that follows pos_: copied (copy_end_) or skipped (pos_ moves on).
  void plan_next() {
    if (passthrough_) {
      copy_to(in_.size());
      return;
    }
    const char c = in_[pos_];
    switch (state_) {
      case State::Content:
        if (c == '<') {
          const char next = pos_ + 1 < in_.size() ? in_[pos_ + 1] : '\0';
          if (next != '!' && next != '?') {
            const std::size_t end = tag_end();
            if (end == std::string_view::npos) {
              pos_ = in_.size();
            } else {
              track(end);
              if (std::memchr(in_.data() + pos_, '&', end - pos_) == nullptr) {
                // Most tags hold no reference: copied whole.
                copy_to(end);
              } else {
                state_ = State::Tag;
                copy_to(pos_ + 1);
              }
            }
          } else if (starts_with_at(in_, pos_, "<!--")) {
            copy_through("-->", pos_ + 4);
          } else if (starts_with_at(in_, pos_, "<![CDATA[")) {
            copy_through("]]>", pos_ + 9);
          } else if (starts_with_at(in_, pos_, "<?")) {
            copy_through("?>", pos_ + 2);
          } else if (starts_with_at(in_, pos_, "<!DOCTYPE")) {
            pos_ = doctype_end(in_, pos_);
          } else if (const std::size_t end = tag_end(); end == std::string_view::npos) {
            pos_ = in_.size();
          } else {
            track(end);
            state_ = State::Tag;
            copy_to(pos_ + 1);
          }
        } else if (c == '&') {
          reference();
        } else {
          std::size_t stop = pos_ + 1;
          while (stop < in_.size() && in_[stop] != '<' && in_[stop] != '&') ++stop;
          copy_to(stop);
        }
        return;
      case State::Tag: {
        std::size_t stop = in_.find_first_of("\"'>", pos_);
        if (stop == std::string_view::npos) {
          copy_to(in_.size());
          return;
        }
        if (in_[stop] == '>') {
          state_ = State::Content;
        } else {
          state_ = State::Value;
          quote_ = in_[stop];
        }
        copy_to(stop + 1);
        return;
      }
      case State::Value: {
        if (c == '&') {
          reference();
          return;
        }
        const char stops[3] = {quote_, '&', '\0'};
        std::size_t stop = in_.find_first_of(std::string_view(stops, 2), pos_);
        if (stop == std::string_view::npos) {
          copy_to(in_.size());
          return;
        }
        if (in_[stop] == quote_) {
          state_ = State::Tag;
          copy_to(stop + 1);
        } else {
          copy_to(stop);
        }
        return;
      }
    }
  }

  // Whether the part ends inside the reference that starts at pos_.
  bool reference_is_cut() const {
    if (in_.size() - pos_ >= MAX_REFERENCE) return false;
    for (std::size_t i = pos_ + 1; i < in_.size(); ++i) {
      if (!is_name_byte(static_cast<unsigned char>(in_[i]), false) && in_[i] != '#') return false;
    }
    return true;
  }

  void reference() {
    const Reference r = read_reference(in_, pos_);
    if (r.length == 0 && reference_is_cut()) {
      // A reference the part ends in the middle of.
      pos_ = in_.size();
    } else if (r.length == 0 || r.keep) {
      copy_to(pos_ + std::max<std::size_t>(r.length, 1));
    } else {
      pos_ += r.length;
    }
  }

  std::string_view in_;
  bool passthrough_;
  std::size_t pos_ = 0;
  std::size_t copy_end_ = 0;
  std::size_t marker_ = 0;
  std::vector<std::string_view> open_;
  bool too_deep_ = false;
  std::string tail_;
  bool tail_made_ = false;
  State state_ = State::Content;
  char quote_ = '"';
};

int filter_read(void* context, char* buffer, int len) {
  if (len <= 0) return 0;
  return static_cast<int>(static_cast<XmlFilter*>(context)->read(buffer, static_cast<std::size_t>(len)));
}

int filter_close(void*) {
  return 0;
}

void ignore_structured_error(void*, xmlErrorPtr) {}
void ignore_generic_error(void*, const char*, ...) {}

// No entity, DTD or schema is ever fetched, from the network or the disk.
xmlParserInputPtr refuse_external_entity(const char*, const char*, xmlParserCtxtPtr) {
  return nullptr;
}

void init_libxml2() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuse_external_entity);
  });
}

class Reader {
 public:
  explicit Reader(XmlFilter& filter) {
    // Default settings otherwise: text untrimmed, empty elements as such, entities
    // not substituted, CDATA as its own node.
    reader_ = xmlReaderForIO(filter_read, filter_close, &filter, nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (reader_) xmlTextReaderSetStructuredErrorHandler(reader_, ignore_structured_error, nullptr);
  }
  ~Reader() {
    if (reader_) xmlFreeTextReader(reader_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  xmlTextReaderPtr get() const { return reader_; }

 private:
  xmlTextReaderPtr reader_ = nullptr;
};

std::string_view as_view(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

}  // namespace

std::string_view xml_local_name(std::string_view name) noexcept {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string xml_filtered(std::string_view part) {
  XmlFilter filter(part);
  std::string out;
  char buffer[4096];
  for (;;) {
    const std::size_t n = filter.read(buffer, sizeof buffer);
    if (n == 0) break;
    out.append(buffer, n);
  }
  return out;
}

void xml_walk(std::string_view part, const XmlHandler& on_event) {
  if (part.empty()) return;
  init_libxml2();
  // libxml2 keeps its error handlers per thread.
  xmlSetStructuredErrorFunc(nullptr, ignore_structured_error);
  xmlSetGenericErrorFunc(nullptr, ignore_generic_error);
  XmlFilter filter(part);
  Reader reader(filter);
  xmlTextReaderPtr r = reader.get();
  if (!r) return;
  const XmlAttribute attribute = [r](std::string_view key) {
    const std::string k(key);
    xmlChar* value = xmlTextReaderGetAttribute(r, reinterpret_cast<const xmlChar*>(k.c_str()));
    std::string out(as_view(value));
    if (value) xmlFree(value);
    return out;
  };
  const XmlAttribute no_attribute = [](std::string_view) { return std::string(); };
  while (xmlTextReaderRead(r) == 1) {
    bool go_on = true;
    switch (xmlTextReaderNodeType(r)) {
      case XML_READER_TYPE_ELEMENT: {
        const XmlEvent event = xmlTextReaderIsEmptyElement(r) == 1 ? XmlEvent::Empty : XmlEvent::Start;
        go_on = on_event(event, as_view(xmlTextReaderConstName(r)), {}, attribute);
        break;
      }
      case XML_READER_TYPE_END_ELEMENT:
        go_on = on_event(XmlEvent::End, as_view(xmlTextReaderConstName(r)), {}, no_attribute);
        break;
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        go_on = on_event(XmlEvent::Text, {}, as_view(xmlTextReaderConstValue(r)), no_attribute);
        break;
      case XML_READER_TYPE_PROCESSING_INSTRUCTION:
        go_on = as_view(xmlTextReaderConstName(r)) != END_MARKER_TARGET;
        break;
      default:
        break;
    }
    if (!go_on) break;
  }
}

std::vector<std::string> xml_text(std::string_view part, std::string_view local) {
  std::vector<std::string> out;
  std::string buffer;
  bool in_text = false;
  // Tab stops (Word's w:tabs, DrawingML's a:tabLst) are "tab" elements too, but
  // they define positions, not characters.
  int in_tab_stops = 0;
  xml_walk(part, [&](XmlEvent event, std::string_view name, std::string_view text, const XmlAttribute&) {
    const std::string_view n = xml_local_name(name);
    const bool tab_stops = n == "tabs" || n == "tabLst";
    switch (event) {
      case XmlEvent::Start:
        if (tab_stops) ++in_tab_stops;
        if (n == "tab" && in_tab_stops == 0) buffer += '\t';
        if (n == "t") in_text = true;
        break;
      case XmlEvent::End:
        if (tab_stops && in_tab_stops > 0) --in_tab_stops;
        if (n == "t") in_text = false;
        if (n == local) {
          out.push_back(std::move(buffer));
          buffer.clear();
        }
        break;
      case XmlEvent::Empty:
        if (n == "br") buffer += '\n';
        if (n == "tab" && in_tab_stops == 0) buffer += '\t';
        break;
      case XmlEvent::Text:
        if (in_text) buffer += text;
        break;
    }
    return true;
  });
  if (!buffer.empty()) out.push_back(std::move(buffer));
  return out;
}

}  // namespace extract
