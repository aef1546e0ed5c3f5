// Each third-party library links on this target and does the job the core
// relies on it for. One test per library; the Windows build runs the same
// checks against the cross-built static archives.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <libxml/xmlreader.h>
#include <pcre2.h>
#include <spng.h>
#include <utf8proc.h>
#include <yaml.h>
#include <zip.h>

#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>

#include <gtest/gtest.h>

#include <toml++/toml.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace {

// libyaml is a pull parser: each call to yaml_parser_parse fills one event, until the stream end
// event. The caller has to delete every event it receives, and the parser at the end.
TEST(Deps, LibyamlReportsScalarsWithTheirStyle) {
  const std::string doc = "name: Scrivana\nlist: [a, 'b']\n";
  yaml_parser_t parser;
  ASSERT_TRUE(yaml_parser_initialize(&parser));
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(doc.data()), doc.size());
  std::vector<std::string> scalars;
  std::vector<yaml_scalar_style_t> styles;
  int sequences = 0;
  bool done = false;
  while (!done) {
    yaml_event_t event;
    ASSERT_TRUE(yaml_parser_parse(&parser, &event)) << parser.problem;
    if (event.type == YAML_SCALAR_EVENT) {
      // The text belongs to the event and goes away with yaml_event_delete, so it is copied here,
      // by length rather than up to a zero byte.
      scalars.emplace_back(reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length);
      styles.push_back(event.data.scalar.style);
    }
    if (event.type == YAML_SEQUENCE_START_EVENT) ++sequences;
    // Read the type before the event is deleted, since the deletion clears the struct.
    done = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
  }
  yaml_parser_delete(&parser);
  EXPECT_EQ(scalars, (std::vector<std::string>{"name", "Scrivana", "list", "a", "b"}));
  // Fatal on purpose: the next lines index styles up to 4. Keys count as scalars too, so the five
  // are name, Scrivana, list, a and b.
  ASSERT_EQ(styles.size(), 5u);
  EXPECT_EQ(styles[1], YAML_PLAIN_SCALAR_STYLE);
  EXPECT_EQ(styles[4], YAML_SINGLE_QUOTED_SCALAR_STYLE);
  EXPECT_EQ(sequences, 1);

  // A broken document is an error with a position, not a crash.
  const std::string bad = "a: [1, 2\nb: c\n";
  ASSERT_TRUE(yaml_parser_initialize(&parser));
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(bad.data()), bad.size());
  bool failed = false;
  // The bound turns a parser that neither fails nor ends into a failed test instead of a hang.
  // After a failed call there is no event to delete, so that branch leaves at once.
  for (int i = 0; i < 100 && !failed; ++i) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) {
      failed = true;
      break;
    }
    const bool end = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
    if (end) break;
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(parser.error, YAML_PARSER_ERROR);
  // libyaml counts lines from 0, so 1 is the second line, where "b: c" appears in place of a comma
  // or a closing bracket.
  EXPECT_GE(parser.problem_mark.line, 1u);
  yaml_parser_delete(&parser);
}

TEST(Deps, CmarkGfmExtensionsGiveNodesWithSourcePositions) {
  // Registration has to come before the lookups by name, which would otherwise return null. Each
  // extension must then be attached before any text is fed, because it takes part in the parsing.
  cmark_gfm_core_extensions_ensure_registered();
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
  for (const char* name : {"table", "strikethrough", "tasklist"}) {
    cmark_syntax_extension* ext = cmark_find_syntax_extension(name);
    ASSERT_NE(ext, nullptr) << name;
    ASSERT_TRUE(cmark_parser_attach_syntax_extension(parser, ext)) << name;
  }
  const std::string doc =
      "# Title\n"
      "\n"
      "a ~~gone~~ b\n"
      "\n"
      "| x | y |\n"
      "|---|---|\n"
      "| 1 | 2 |\n"
      "\n"
      "- [x] done\n"
      "- [ ] open\n";
  cmark_parser_feed(parser, doc.data(), doc.size());
  cmark_node* root = cmark_parser_finish(parser);
  ASSERT_NE(root, nullptr);

  int tables = 0, strikes = 0, tasks = 0, checked = 0;
  cmark_iter* iter = cmark_iter_new(root);
  for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    // The iterator visits a container once on entering and once on leaving. Skipping the exits
    // keeps each table, strikethrough and task item from being counted twice.
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter);
    const std::string_view type = cmark_node_get_type_string(node);
    if (type == "table") {
      ++tables;
      EXPECT_EQ(cmark_node_get_start_line(node), 5);
      EXPECT_EQ(cmark_node_get_start_column(node), 1);
      EXPECT_EQ(cmark_node_get_end_line(node), 7);
    } else if (type == "strikethrough") {
      ++strikes;
      EXPECT_EQ(cmark_node_get_start_line(node), 3);
      EXPECT_EQ(cmark_node_get_start_column(node), 3);
    } else if (type == "tasklist") {
      ++tasks;
      if (cmark_gfm_extensions_get_tasklist_item_checked(node)) ++checked;
    }
  }
  cmark_iter_free(iter);
  EXPECT_EQ(tables, 1);
  EXPECT_EQ(strikes, 1);
  EXPECT_EQ(tasks, 2);
  EXPECT_EQ(checked, 1);

  // The renderer needs the extension list to write the table, and that list belongs to the parser,
  // so the parser can't be freed before this call.
  char* html = cmark_render_html(root, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
  EXPECT_NE(std::string_view(html).find("<del>gone</del>"), std::string_view::npos);
  EXPECT_NE(std::string_view(html).find("<table>"), std::string_view::npos);
  // The HTML comes from the default allocator and is the caller's to free. The tree is also the
  // caller's after cmark_parser_finish, hence the separate frees of root and parser.
  std::free(html);
  cmark_node_free(root);
  cmark_parser_free(parser);
}

// With PCRE2_UCP, \d matches any Unicode decimal digit; without it, just 0 to 9. PCRE2_UTF makes
// the pattern and subjects be read as code points instead of bytes.
TEST(Deps, Pcre2UcpDigitMatchesArabicIndicDigit) {
  const std::string pattern = R"(^\d+$)";
  int err = 0;
  PCRE2_SIZE err_off = 0;
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP,
                                 &err, &err_off, nullptr);
  ASSERT_NE(re, nullptr) << err;
  uint32_t jit = 0;
  // Asks whether the library was built with JIT support. Without it, patterns would still match,
  // only through the slower interpreter, so the match checks alone wouldn't reveal the difference.
  ASSERT_EQ(pcre2_config(PCRE2_CONFIG_JIT, &jit), 0);
  EXPECT_EQ(jit, 1u);
  EXPECT_EQ(pcre2_jit_compile(re, PCRE2_JIT_COMPLETE), 0);
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, nullptr);
  const auto matches = [&](std::string_view subject) {
    // A match returns a positive count of the filled offset pairs, and a failure a negative code.
    // All calls share md, so each one overwrites the result of the one before.
    return pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, md, nullptr);
  };
  EXPECT_GT(matches("\xD9\xA1\xD9\xA2\xD9\xA3"), 0);  // U+0661..U+0663, ARABIC-INDIC DIGIT ONE..THREE
  EXPECT_GT(matches("42"), 0);
  EXPECT_EQ(matches("4x"), PCRE2_ERROR_NOMATCH);
  pcre2_match_data_free(md);
  pcre2_code_free(re);

  // A broken pattern reports an error offset instead of compiling.
  const std::string bad = "(unclosed";
  pcre2_code* none =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(bad.data()), bad.size(), PCRE2_UTF, &err, &err_off, nullptr);
  EXPECT_EQ(none, nullptr);
  // The missing parenthesis is noticed at the end of the pattern, so the offset equals its length,
  // 9.
  EXPECT_EQ(err_off, bad.size());
}

TEST(Deps, LibzipRoundTripsAnArchiveInMemory) {
  const std::string content = "Hello, zip! Hello, zip! Hello, zip! Hello, zip!";
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  ASSERT_NE(out, nullptr);
  // Opening the archive hands over one reference to the source, and zip_close drops it. The extra
  // reference keeps the finished bytes readable until zip_source_free below.
  zip_source_keep(out);  // stays ours after zip_close
  zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  ASSERT_NE(za, nullptr) << zip_error_strerror(&error);
  // The last argument 0 leaves ownership of the buffer with the caller. libzip reads it when
  // zip_close writes the archive, so content must live until then.
  zip_source_t* file = zip_source_buffer(za, content.data(), content.size(), 0);
  ASSERT_NE(file, nullptr);
  ASSERT_GE(zip_file_add(za, "docs/hello.txt", file, ZIP_FL_ENC_UTF_8), 0);
  ASSERT_EQ(zip_close(za), 0);

  ASSERT_EQ(zip_source_open(out), 0);
  // The size is found by seeking to the end and asking for the position; the source must then be
  // rewound, or the read would start at the end and give nothing.
  ASSERT_EQ(zip_source_seek(out, 0, SEEK_END), 0);
  const zip_int64_t size = zip_source_tell(out);
  ASSERT_GT(size, 0);
  ASSERT_EQ(zip_source_seek(out, 0, SEEK_SET), 0);
  std::string bytes(static_cast<size_t>(size), '\0');
  ASSERT_EQ(zip_source_read(out, bytes.data(), bytes.size()), size);
  zip_source_close(out);
  zip_source_free(out);
  EXPECT_EQ(bytes.substr(0, 2), "PK");

  // This source reads straight from bytes, which therefore has to outlive zr.
  zip_source_t* in = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  ASSERT_NE(in, nullptr);
  zip_t* zr = zip_open_from_source(in, ZIP_RDONLY, &error);
  ASSERT_NE(zr, nullptr) << zip_error_strerror(&error);
  EXPECT_EQ(zip_get_num_entries(zr, 0), 1);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(zr, "docs/hello.txt", 0, &st), 0);
  EXPECT_EQ(st.size, content.size());
  // No method was asked for when the file was added. The repeated text shrinks well, so the
  // default choice is deflate, which also shows that zlib is linked in.
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  zip_file_t* zf = zip_fopen(zr, "docs/hello.txt", 0);
  ASSERT_NE(zf, nullptr);
  // Eight bytes more than the content, so that an entry that unpacked too long would show up in
  // the comparison instead of being cut to the expected length.
  std::string back(content.size() + 8, '\0');
  const zip_int64_t got = zip_fread(zf, back.data(), back.size());
  zip_fclose(zf);
  EXPECT_EQ(back.substr(0, static_cast<size_t>(got)), content);
  zip_close(zr);  // frees `in`
}

struct XmlErrors {
  int count = 0;
};
// libxml2 passes back the pointer given at registration as arg, so it must be an XmlErrors that
// lives as long as the reader uses it.
void count_xml_error(void* arg, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {
  ++static_cast<XmlErrors*>(arg)->count;
}

TEST(Deps, Libxml2TextReaderReadsAndRefusesBrokenXml) {
  const std::string xml = R"(<doc a="1"><empty/><t> text </t></doc>)";
  xmlTextReaderPtr reader =
      xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
  ASSERT_NE(reader, nullptr);
  std::vector<std::string> seen;
  int rc = 0;
  // Each call moves to the next node: 1 means there is one, 0 a proper end and -1 an error. That
  // is why rc is kept and checked after the loop.
  while ((rc = xmlTextReaderRead(reader)) == 1) {
    const int type = xmlTextReaderNodeType(reader);
    const auto* name = reinterpret_cast<const char*>(xmlTextReaderConstName(reader));
    // An element written as <empty/> gets no end event. The flag is the one way to tell it from
    // <t>, whose end arrives separately.
    if (type == XML_READER_TYPE_ELEMENT)
      seen.push_back(std::string(xmlTextReaderIsEmptyElement(reader) ? "empty:" : "start:") + name);
    else if (type == XML_READER_TYPE_END_ELEMENT)
      seen.push_back(std::string("end:") + name);
    else if (type == XML_READER_TYPE_TEXT)
      seen.push_back(std::string("text:") + reinterpret_cast<const char*>(xmlTextReaderConstValue(reader)));
  }
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"start:doc", "empty:empty", "start:t", "text: text ", "end:t", "end:doc"}));
  xmlFreeTextReader(reader);

  const std::string broken = "<doc><a></doc>";
  reader = xmlReaderForMemory(broken.data(), static_cast<int>(broken.size()), nullptr, nullptr, XML_PARSE_NONET);
  ASSERT_NE(reader, nullptr);
  XmlErrors errors;
  // Sends the errors of this reader to the counter. It must be set before the first read, as the
  // mismatched tag is found while reading.
  xmlTextReaderSetErrorHandler(reader, count_xml_error, &errors);
  // The body is empty because only the final rc matters: </doc> arrives while <a> is still open,
  // so the loop must end with -1 and not 0.
  while ((rc = xmlTextReaderRead(reader)) == 1) {
  }
  EXPECT_EQ(rc, -1);
  EXPECT_GE(errors.count, 1);
  xmlFreeTextReader(reader);
}

// A one-page PDF with two lines of text in a standard font, xref offsets computed.
std::string tiny_pdf() {
  // Td moves relative to the start of the current line: the first text lands at (72, 700) and the
  // second 40 units lower at (72, 660), which makes two lines.
  const std::string content = "BT /F1 24 Tf 72 700 Td (Hello from Scrivana) Tj 0 -40 Td (Second line) Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The offset is where "N 0 obj" will begin, so it is taken before the object is appended.
    // Objects are numbered from 1; entry 0 of the xref table is the head of the free list.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // The table has one entry more than there are objects, here 6 for 5, because entry 0 counts.
  // /Size in the trailer follows the same rule.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  // An xref entry must be exactly 20 bytes: 10 digits, a space, 5 digits, a space, the letter,
  // then a space and a line feed. Removing the space before "\n" would break that.
  for (size_t off : offsets) pdf += fmt::format("{:010} 00000 n \n", off);
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Poppler calls this for each piece of text, with stream being the pointer given to TextOutputDev.
// The length comes from len, not from a terminating zero.
void append_text(void* stream, const char* text, int len) {
  static_cast<std::string*>(stream)->append(text, static_cast<size_t>(len));
}

TEST(Deps, PopplerExtractsTextFromAPdfInMemory) {
  // Poppler reads its settings from this global, so it must exist before a document is opened. It
  // is made only if unset, so an existing instance stays in place.
  if (!globalParams) globalParams = std::make_unique<GlobalParams>();
  const std::string pdf = tiny_pdf();
  // PDFDoc owns the stream; the buffer must outlive the document.
  auto* stream = new MemStream(pdf.data(), 0, static_cast<Goffset>(pdf.size()), Object(objNull));
  PDFDoc doc(stream);
  ASSERT_TRUE(doc.isOk()) << doc.getErrorCode();
  EXPECT_EQ(doc.getNumPages(), 1);
  std::string text;
  TextOutputDev dev(append_text, &text, false, 0, false);
  ASSERT_TRUE(dev.isOk());
  // The default line end depends on the platform. Fixing it to "\n" lets the same expected text
  // hold on Windows, and the check for '\r' confirms that it took effect.
  dev.setTextEOL(eolUnix);
  doc.displayPage(&dev, 1, 72, 72, 0, false, true, false);
  EXPECT_NE(text.find("Hello from Scrivana\nSecond line\n"), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(Deps, SpngRoundTripsARgbaImage) {
  // The third pixel is blue with alpha 0. Its colour must survive too, so a step that multiplied
  // by alpha or cleared transparent pixels would fail the comparison.
  const std::vector<uint8_t> pixels = {255, 0,  0,  255, 0,  255, 0,  128, 0,   0,   255, 0,
                                       10,  20, 30, 40,  50, 60,  70, 80,  200, 210, 220, 230};  // 3x2 RGBA
  spng_ctx* enc = spng_ctx_new(SPNG_CTX_ENCODER);
  ASSERT_NE(enc, nullptr);
  // Has to be set before encoding: it makes the encoder keep the PNG in a buffer of its own, which
  // spng_get_png_buffer hands out later.
  ASSERT_EQ(spng_set_option(enc, SPNG_ENCODE_TO_BUFFER, 1), 0);
  spng_ihdr ihdr{};
  ihdr.width = 3;
  ihdr.height = 2;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  ASSERT_EQ(spng_set_ihdr(enc, &ihdr), 0);
  // SPNG_FMT_PNG says that the pixels are already laid out as the header describes, so ihdr must
  // be set first. FINALIZE also writes the closing chunk.
  ASSERT_EQ(spng_encode_image(enc, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  size_t png_size = 0;
  int err = 0;
  // Ownership of the buffer passes to the caller, so it outlives spng_ctx_free and is released
  // with std::free after decoding.
  auto* png = static_cast<unsigned char*>(spng_get_png_buffer(enc, &png_size, &err));
  spng_ctx_free(enc);
  ASSERT_EQ(err, 0);
  ASSERT_NE(png, nullptr);
  // A PNG begins with the byte 0x89, and the letters follow from offset 1.
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(png) + 1, 3), "PNG");

  spng_ctx* dec = spng_ctx_new(0);
  ASSERT_NE(dec, nullptr);
  ASSERT_EQ(spng_set_png_buffer(dec, png, png_size), 0);
  spng_ihdr got{};
  ASSERT_EQ(spng_get_ihdr(dec, &got), 0);
  EXPECT_EQ(got.width, 3u);
  EXPECT_EQ(got.height, 2u);
  size_t out_size = 0;
  // For 8-bit RGBA the size is 3 * 2 * 4 = 24 bytes, the length of pixels.
  ASSERT_EQ(spng_decoded_image_size(dec, SPNG_FMT_RGBA8, &out_size), 0);
  std::vector<uint8_t> out(out_size);
  ASSERT_EQ(spng_decode_image(dec, out.data(), out.size(), SPNG_FMT_RGBA8, 0), 0);
  spng_ctx_free(dec);
  std::free(png);
  EXPECT_EQ(out, pixels);
}

TEST(Deps, CurlHasTheTlsBackendOfThisTarget) {
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  // Pins the exact release, so a build that picked up another libcurl fails here.
  EXPECT_EQ(std::string_view(info->version), "7.88.1");
  ASSERT_NE(info->ssl_version, nullptr);
  EXPECT_TRUE(info->features & CURL_VERSION_SSL);
  EXPECT_TRUE(info->features & CURL_VERSION_HTTP2);
  EXPECT_TRUE(info->features & CURL_VERSION_LIBZ);
#ifdef _WIN32
  EXPECT_EQ(std::string_view(info->ssl_version).substr(0, 8), "Schannel") << info->ssl_version;
#else
  EXPECT_EQ(std::string_view(info->ssl_version).substr(0, 7), "OpenSSL") << info->ssl_version;
#endif
  bool https = false;
  // The protocol list ends with a null pointer, not a count.
  for (const char* const* p = info->protocols; *p; ++p) https = https || std::string_view(*p) == "https";
  EXPECT_TRUE(https);
  CURL* easy = curl_easy_init();
  EXPECT_NE(easy, nullptr);
  curl_easy_cleanup(easy);
  curl_global_cleanup();
}

TEST(Deps, Utf8procLowerCasesUmlauts) {
  const std::string in = "\xC3\x84\xC3\x96x";  // "ÄÖx"
  std::string out;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(in.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(in.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    // The result is the number of bytes used, or a negative code for invalid UTF-8. Stopping here
    // also keeps the loop from standing still or stepping backwards.
    ASSERT_GT(n, 0);
    // Four bytes are enough for any code point in UTF-8. For example, C3 84 decodes to U+00C4,
    // lower-cases to U+00E4 and is written as C3 A4.
    utf8proc_uint8_t buf[4];
    const utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(m));
    p += n;
    left -= n;
  }
  EXPECT_EQ(out, "\xC3\xA4\xC3\xB6x");  // "äöx"
  EXPECT_EQ(std::string_view(utf8proc_version()), "2.8.0");
  EXPECT_EQ(utf8proc_category(0x2028), UTF8PROC_CATEGORY_ZL);
}

TEST(Deps, FmtFormats) {
  EXPECT_EQ(fmt::format("{:>5}|{:.2f}|{}", 42, 3.14159, "x"), "   42|3.14|x");
  // The number is major * 10000 + minor * 100 + patch, so 90100 is 9.1.0.
  EXPECT_EQ(FMT_VERSION, 90100);
}

TEST(Deps, NlohmannJsonParsesAndRefusesBrokenJson) {
  // The last argument, false, turns exceptions off; broken text then gives a discarded value,
  // which has to be checked before anything is read from it.
  const auto j = nlohmann::json::parse(R"({"a": [1, 2, {"b": null}], "s": "\u00e9"})", nullptr, false);
  ASSERT_FALSE(j.is_discarded());
  EXPECT_EQ(j["a"].size(), 3u);
  EXPECT_TRUE(j["a"][2]["b"].is_null());
  EXPECT_EQ(j["s"].get<std::string>(), "\xC3\xA9");
  EXPECT_TRUE(nlohmann::json::parse("{\"a\": [1,", nullptr, false).is_discarded());
  EXPECT_EQ(NLOHMANN_JSON_VERSION_MINOR, 11);
}

TEST(Deps, TomlppParses) {
  const toml::table tbl = toml::parse("title = \"Scrivana\"\n[owner]\nlimit = 3\nnames = [\"a\", \"b\"]\n");
  EXPECT_EQ(tbl["title"].value_or(std::string{}), "Scrivana");
  // value_or returns its fallback when the key is missing or has another type. The fallback 0
  // differs from the expected 3, so a failed lookup can't pass.
  EXPECT_EQ(tbl["owner"]["limit"].value_or(int64_t{0}), 3);
  ASSERT_NE(tbl["owner"]["names"].as_array(), nullptr);
  EXPECT_EQ(tbl["owner"]["names"].as_array()->size(), 2u);
  EXPECT_EQ(TOML_LIB_MINOR, 3);
}

}  // namespace
