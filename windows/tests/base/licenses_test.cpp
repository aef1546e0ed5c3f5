// The licence notice the program shows (Help > Third-Party Licenses) is a resource built
// from this Markdown file; here its content is checked against what the program links.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Binary mode keeps the bytes as they are on disk. If the file can't be opened, nothing is copied
// and the result is an empty string, which the first test reports together with the path.
std::string notice() {
  std::ifstream in(SCRIVANA_LICENSES_FILE, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Licenses, NoticeNamesEveryComponentWithItsLicence) {
  const std::string text = notice();
  ASSERT_FALSE(text.empty()) << SCRIVANA_LICENSES_FILE;
  // Each pair is a piece of a table row that finds the component and the licence expected after
  // it. The closing bar in "| markdown-it |" matters: without it the search could stop at "|
  // markdown-it-footnote |".
  const std::pair<const char*, const char*> rows[] = {
      {"| libyaml |", "| MIT |"},
      {"| cmark-gfm |", "| BSD-2-Clause |"},
      {"| PCRE2 |", "BSD-3-Clause with the PCRE2 exception"},
      {"| libzip |", "| BSD-3-Clause |"},
      {"| zlib |", "| Zlib |"},
      {"| libxml2 |", "| MIT |"},
      {"| poppler |", "| GPL-2.0-or-later |"},
      {"| FreeType |", "GPL-2.0-or-later"},
      {"| libspng |", "| BSD-2-Clause |"},
      {"| libcurl |", "| curl |"},
      {"| nghttp2 |", "| MIT |"},
      {"| utf8proc |", "MIT"},
      {"| {fmt} |", "MIT"},
      {"nlohmann-json", "| MIT |"},
      {"| toml++ |", "| MIT |"},
      {"| markdown-it |", "| MIT |"},
      {"| markdown-it-footnote |", "| MIT |"},
      {"| markdown-it-task-lists |", "| ISC |"},
      {"| KaTeX", "| MIT |"},
      {"| Mermaid |", "| MIT |"},
      {"| highlight.js |", "| BSD-3-Clause |"},
      {"| DOMPurify |", "Apache-2.0"},
      {"| github-markdown-css |", "| MIT |"},
  };
  for (auto [name, licence] : rows) {
    const auto at = text.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    // Limits the licence search to the rest of the component's own row, so a match in a later row
    // doesn't count. On a last line without a line feed, substr simply runs to the end of the
    // text.
    const auto line_end = text.find('\n', at);
    EXPECT_NE(text.substr(at, line_end - at).find(licence), std::string::npos) << name << " " << licence;
  }
}

TEST(Licenses, NoticeCarriesTheLicenceTexts) {
  const std::string text = notice();
  EXPECT_NE(text.find("GPL-3.0-or-later"), std::string::npos);
  for (const char* heading : {"## MIT License", "## ISC License", "## BSD 2-Clause License", "## BSD 3-Clause License",
                              "## zlib License", "## curl License", "## Apache License 2.0",
                              "## GNU General Public License, version 2", "## GNU General Public License, version 3"}) {
    EXPECT_NE(text.find(heading), std::string::npos) << heading;
  }
  // These lines come from the licence texts themselves, so headings with no text below them are
  // not enough to pass.
  EXPECT_NE(text.find("Version 2, June 1991"), std::string::npos);
  EXPECT_NE(text.find("Version 3, 29 June 2007"), std::string::npos);
  EXPECT_NE(text.find("Version 2.0, January 2004"), std::string::npos);
}

}  // namespace
