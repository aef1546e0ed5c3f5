/*
 * Checks, through tables of inputs and expected answers, the text rules behind the web view: what
 * an address may do, who counts as the preview page, which file a virtual host address names, how
 * bytes are carried as base64 and as messages ended by NUL, and which command line starts the
 * browser. The rules are free functions from strings to values, so no browser or window is needed.
 * The message splitter is the exception: it keeps bytes between calls, so its cases depend on the
 * order of feed and next. One launch case, built only off Windows, runs the generated script with
 * the real shell in a temporary folder.
 */
#include "windows/src/webview/host_rules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

namespace {

using webview::Navigation;

// Addresses are compared as written, with case: PREVIEW.scrivana.example is just another web host
// and goes outside, and DATA: isn't recognised as data:, so it is cancelled and not loaded.
// Lower-case http and https addresses that aren't the preview host go outside; the remaining rows
// are cancelled with nothing opened.
TEST(Navigation, Table) {
  struct Row {
    const char* uri;
    Navigation expected;
  };
  const Row rows[] = {
      {"https://preview.scrivana.example/index.html", Navigation::Proceed},
      {"https://preview.scrivana.example/", Navigation::Proceed},
      {"data:text/html,<p>x</p>", Navigation::Proceed},
      {"about:blank", Navigation::Proceed},
      {"https://preview.scrivana.example", Navigation::CancelAndOpenOutside},         // no "/" after the host
      {"https://preview.scrivana.example.evil/x", Navigation::CancelAndOpenOutside},  // a longer host
      {"https://PREVIEW.scrivana.example/index.html", Navigation::CancelAndOpenOutside},
      {"http://preview.scrivana.example/index.html", Navigation::CancelAndOpenOutside},
      {"https://repo.scrivana.example/spec.md", Navigation::CancelAndOpenOutside},
      {"https://example.com/", Navigation::CancelAndOpenOutside},
      {"http://example.com/", Navigation::CancelAndOpenOutside},
      {"file:///etc/passwd", Navigation::Cancel},
      {"javascript:alert(1)", Navigation::Cancel},
      {"DATA:text/html,x", Navigation::Cancel},
      {"ABOUT:blank", Navigation::Cancel},
      {"chrome://settings", Navigation::Cancel},
      {"", Navigation::Cancel},
  };
  // The address is added to the failure text because every row fails on the same source line.
  for (const Row& row : rows) EXPECT_EQ(webview::navigation_for(row.uri), row.expected) << row.uri;
}

TEST(NewWindow, OnlyWebAddressesGoOutside) {
  EXPECT_TRUE(webview::new_window_opens_outside("https://example.com/a"));
  EXPECT_TRUE(webview::new_window_opens_outside("http://example.com/a"));
  EXPECT_FALSE(webview::new_window_opens_outside("file:///c:/x"));
  EXPECT_FALSE(webview::new_window_opens_outside("mailto:a@b.c"));
  EXPECT_FALSE(webview::new_window_opens_outside("about:blank"));
  EXPECT_FALSE(webview::new_window_opens_outside("HTTPS://example.com"));
}

// Narrower than the navigation rule: data: and about:blank pages may load, but they don't count as
// the preview page when a message arrives. The slash after the host is part of the match; without
// it preview.scrivana.example.other would pass as well.
TEST(MessageSource, OnlyThePreviewPage) {
  EXPECT_TRUE(webview::is_preview_page("https://preview.scrivana.example/index.html"));
  EXPECT_TRUE(webview::is_preview_page("https://preview.scrivana.example/"));
  EXPECT_FALSE(webview::is_preview_page("https://preview.scrivana.example"));
  EXPECT_FALSE(webview::is_preview_page("https://preview.scrivana.example.other/"));
  EXPECT_FALSE(webview::is_preview_page("https://repo.scrivana.example/a.html"));
  EXPECT_FALSE(webview::is_preview_page("data:text/html,x"));
  EXPECT_FALSE(webview::is_preview_page("about:blank"));
  EXPECT_FALSE(webview::is_preview_page(""));
}

// Escapes count as what they decode to: a%2F..%2F..%2Fsecret is a/../../secret, which climbs out
// of the folder, and gets nullopt just like a plain ../secret. Unlike navigation_for, this lookup
// ignores the case of the host.
TEST(VirtualHost, FilesUnderTheHost) {
  const std::string host = "preview.scrivana.example";
  struct Row {
    const char* url;
    // nullopt means that the address names no file. That includes the bare "/", for which no
    // index.html is filled in.
    std::optional<std::string> file;
  };
  // An accepted address becomes a relative path: query and fragment are cut, and empty and "."
  // parts vanish, so //./a//b.png gives a/b.png. Decoding happens once, so 50%25.png gives
  // 50%.png. A malformed escape such as %zz stays as text, but %00 and %FF, which isn't UTF-8 on
  // its own, refuse the address.
  const Row rows[] = {
      {"https://preview.scrivana.example/index.html", "index.html"},
      {"https://preview.scrivana.example/vendor/katex/fonts/KaTeX_Main-Regular.woff2",
       "vendor/katex/fonts/KaTeX_Main-Regular.woff2"},
      {"https://preview.scrivana.example/a%20b.png?x=1#y", "a b.png"},
      {"https://PREVIEW.scrivana.example/index.html", "index.html"},
      {"https://preview.scrivana.example//./a//b.png", "a/b.png"},
      {"https://preview.scrivana.example/%E2%9C%93.png", "\xE2\x9C\x93.png"},
      {"https://preview.scrivana.example/50%25.png", "50%.png"},
      {"https://preview.scrivana.example/%zz.png", "%zz.png"},
      {"https://preview.scrivana.example/../secret", std::nullopt},
      {"https://preview.scrivana.example/a/%2e%2e/%2e%2e/secret", std::nullopt},
      {"https://preview.scrivana.example/a%2F..%2F..%2Fsecret", std::nullopt},
      {"https://preview.scrivana.example/a%5C..%5Csecret", std::nullopt},
      {"https://preview.scrivana.example/C:/Windows/win.ini", std::nullopt},
      {"https://preview.scrivana.example/a%00.png", std::nullopt},
      {"https://preview.scrivana.example/%FF.png", std::nullopt},
      {"https://preview.scrivana.example/", std::nullopt},
      {"https://preview.scrivana.example", std::nullopt},
      {"https://preview.scrivana.example:444/index.html", std::nullopt},
      {"https://user@preview.scrivana.example/index.html", std::nullopt},
      {"https://repo.scrivana.example/index.html", std::nullopt},
      {"http://preview.scrivana.example/index.html", std::nullopt},
      {"https://preview.scrivana.example.evil/index.html", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(webview::virtual_host_file(row.url, host), row.file) << row.url;
  // With an empty host name even a well-formed address names no file.
  EXPECT_EQ(webview::virtual_host_file("https://preview.scrivana.example/index.html", ""), std::nullopt);
}

// The extension is matched without regard to case and is taken from the last part of the path: in
// folder.d/README the dot belongs to the folder, so the file has no extension and gets the same
// general type as the unlisted exe.
TEST(VirtualHost, ContentTypeByExtension) {
  EXPECT_EQ(webview::content_type_for("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(webview::content_type_for("vendor/x.min.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(webview::content_type_for("a/preview.CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(webview::content_type_for("img/P.PNG"), "image/png");
  EXPECT_EQ(webview::content_type_for("img/p.jpeg"), "image/jpeg");
  EXPECT_EQ(webview::content_type_for("d.svg"), "image/svg+xml");
  EXPECT_EQ(webview::content_type_for("f/KaTeX_Main-Regular.woff2"), "font/woff2");
  EXPECT_EQ(webview::content_type_for("f/KaTeX_Main-Regular.ttf"), "font/ttf");
  EXPECT_EQ(webview::content_type_for("tools/setup.exe"), "application/octet-stream");
  EXPECT_EQ(webview::content_type_for("folder.d/README"), "application/octet-stream");
}

// The second argument of base64_decode limits the decoded bytes, not the characters. Padding may
// be left out, but a single leftover character carries only 6 bits, less than a byte, so "Z" is
// refused.
TEST(Base64, RoundTripAndRefusals) {
  EXPECT_EQ(webview::base64_encode(""), "");
  EXPECT_EQ(webview::base64_encode("f"), "Zg==");
  EXPECT_EQ(webview::base64_encode("fo"), "Zm8=");
  EXPECT_EQ(webview::base64_encode("foo"), "Zm9v");
  // The length is given because the data starts with NUL, where a C string would end. The bytes 00
  // FF FE split into the six-bit values 0, 15, 63 and 62, which are A, P, / and +.
  EXPECT_EQ(webview::base64_encode(std::string("\0\xff\xfe", 3)), "AP/+");
  EXPECT_EQ(webview::base64_decode("Zm9vYg==", 100), "foob");
  EXPECT_EQ(webview::base64_decode("Zm9vYg", 100), "foob");
  EXPECT_EQ(webview::base64_decode("AP/+", 100), std::string("\0\xff\xfe", 3));
  EXPECT_EQ(webview::base64_decode("Zm9v!g==", 100), std::nullopt);
  EXPECT_EQ(webview::base64_decode("Z", 100), std::nullopt);
  EXPECT_EQ(webview::base64_decode("Zm9vYmFy", 5), std::nullopt);  // 6 bytes over a limit of 5
  EXPECT_EQ(webview::base64_decode("Zm9vYmFy", 6), "foobar");
}

TEST(MessageSplitter, NulEndsEachMessage) {
  webview::MessageSplitter s(100);
  // The 14 bytes are a message of 8, its NUL, and 5 bytes of the next one. That tail stays in the
  // splitter, and next has nothing to give until its NUL arrives.
  s.feed(std::string("{\"id\":1}\0{\"id\"", 14));
  EXPECT_EQ(s.next(), "{\"id\":1}");
  EXPECT_EQ(s.next(), std::nullopt);
  // The first NUL completes the message begun in the earlier feed. The second ends a message of no
  // bytes, which comes back as an empty string; only nullopt means that nothing is waiting.
  s.feed(std::string(":2}\0\0", 5));
  EXPECT_EQ(s.next(), "{\"id\":2}");
  EXPECT_EQ(s.next(), "");
  EXPECT_EQ(s.next(), std::nullopt);
  EXPECT_EQ(s.skipped(), 0u);
}

TEST(MessageSplitter, AnOversizedMessageIsSkippedNotKept) {
  webview::MessageSplitter s(8);
  s.feed("123456");
  s.feed("789");  // 9 bytes: over the limit
  // The oversized message runs on to its NUL, so 0ab is dropped with it and can't pass for a
  // message of its own. "ok" after it is intact, and skipped goes up by one message, whatever the
  // number of feeds.
  s.feed(std::string("0ab\0ok\0", 7));
  EXPECT_EQ(s.next(), "ok");
  EXPECT_EQ(s.next(), std::nullopt);
  EXPECT_EQ(s.skipped(), 1u);
  // The closing NUL isn't counted: 9 bytes are fed, 8 of them message.
  s.feed(std::string("12345678\0", 9));  // exactly the limit
  EXPECT_EQ(s.next(), "12345678");
}

TEST(LaunchCommand, WineStartsTheBrowserOnTwoPipes) {
  const auto line = webview::wine_launch_command("/usr/lib/chromium/chromium", "/tmp/run 1", "/home/u/.wine/udd");
  ASSERT_TRUE(line);
  // The order matters. Opening a named pipe blocks until its other end is opened, so a background
  // watchdog starts first; if the pipe "in" is still there after 30 seconds, it opens both pipes
  // for reading and writing, which releases the shell. The file ready appears only once both pipes
  // exist. After the opens the watchdog is killed and the names are removed, since open
  // descriptors don't need them.
  EXPECT_TRUE(line->starts_with(
      "\"Z:\\bin\\sh\" -c \"cd '/tmp/run 1' && rm -f in out ready && mkfifo -m 600 in out "
      "&& { (sleep 30; [ -p in ] || exit 0; exec 5<>in 6<>out; sleep 2) </dev/null >/dev/null 2>&1 & } "
      "&& w=$! && : > ready && exec 3<in 4>out && { kill $w 2>/dev/null || :; } && "
      "rm -f in out ready && "))
      << *line;
  // exec puts the browser in the shell's place with descriptors 3 and 4 still open; with
  // --remote-debugging-pipe Chromium reads commands from 3 and writes answers to 4.
  EXPECT_NE(line->find("exec '/usr/lib/chromium/chromium' --headless=new --remote-debugging-pipe "), std::string::npos);
  EXPECT_TRUE(line->ends_with(" '--user-data-dir=/home/u/.wine/udd' $s about:blank </dev/null >/dev/null 2>&1\""))
      << *line;
  EXPECT_NE(line->find("[ \\\"$(id -u)\\\" != 0 ]"), std::string::npos);  // quotes escaped for the command line
  EXPECT_EQ(line->find("remote-debugging-port"), std::string::npos);
}

#ifndef _WIN32
// A program that never opens its ends (it gave up, closed or was killed) must not leave
// the shell waiting for ever: the watchdog lets it go on, and the browser, started on
// pipes nobody writes to, reads their end. Run with the system shell and a stand-in browser.
TEST(LaunchCommand, AShellWhoseProgramNeverComesGoesOnAndItsBrowserSeesTheEnd) {
  // The process id keeps parallel runs apart. Ids are reused, and a run stopped by a failed ASSERT
  // leaves its folder behind, so the folder is cleared before use.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("scrivana-launch-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "run");
  const std::filesystem::path browser = dir / "browser";
  {
    // The inner scope closes the file before it is run: Linux refuses to execute a file that is
    // still open for writing.
    std::ofstream out(browser);
    // Reads the command pipe to its end, then says so.
    out << "#!/bin/sh\ncat <&3 >/dev/null && echo ended > '" << (dir / "ended").string() << "'\n";
  }
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  const auto script = webview::wine_launch_script(browser.string(), (dir / "run").string(), (dir / "udd").string(), 1);
  ASSERT_TRUE(script);
  const std::filesystem::path script_file = dir / "launch.sh";
  // The unnamed stream ends with this statement, so the script is flushed and closed before the
  // shell reads it.
  std::ofstream(script_file) << *script << "\n";
  // `timeout` bounds a shell that would otherwise wait for ever (exit status 124).
  const int status = std::system(("timeout 20 /bin/sh '" + script_file.string() + "'").c_str());
  // std::system returns a wait status here, and the exit code in it means something only if the
  // process exited by itself.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The && lets echo run only if cat succeeded, so this file proves both that descriptor 3 was
  // open and that its end was reached.
  EXPECT_TRUE(std::filesystem::exists(dir / "ended"));
  EXPECT_FALSE(std::filesystem::exists(dir / "run" / "in"));
  EXPECT_FALSE(std::filesystem::exists(dir / "run" / "out"));
  EXPECT_FALSE(std::filesystem::exists(dir / "run" / "ready"));
  std::filesystem::remove_all(dir);
}
#endif

// A path sits inside single quotes in the script and double quotes on the command line. Characters
// that could upset this quoting aren't escaped; the result is nullopt. Each bad value is tried in
// all three positions beside two good ones, and an empty path is refused as well.
TEST(LaunchCommand, PathsThatCantBeQuotedAreRefused) {
  for (const char* bad : {"/tmp/a'b", "/tmp/a\"b", "/tmp/a\\b", "/tmp/a\nb", "/tmp/%PATH%", "/tmp/!x", ""}) {
    EXPECT_EQ(webview::wine_launch_command("/usr/lib/chromium/chromium", bad, "/u"), std::nullopt) << bad;
    EXPECT_EQ(webview::wine_launch_command("/usr/lib/chromium/chromium", "/r", bad), std::nullopt) << bad;
    EXPECT_EQ(webview::wine_launch_command(bad, "/r", "/u"), std::nullopt) << bad;
  }
  EXPECT_EQ(webview::windows_launch_command("C:\\Edge\\msedge.exe", "C:\\Users\\a\"b"), std::nullopt);
  // Backslashes within a Windows path are fine, but one at the end would stand before the closing
  // quote and, under the usual argument parsing, turn it into a literal quote.
  EXPECT_EQ(webview::windows_launch_command("C:\\Edge\\msedge.exe", "C:\\Users\\ab\\"), std::nullopt);
}

// Both paths hold a space. The second pair of quotes goes round the whole switch, name and value,
// so that it arrives as one argument.
TEST(LaunchCommand, WindowsCommandLine) {
  const auto line = webview::windows_launch_command("C:\\Program Files\\Edge\\msedge.exe", "C:\\Users\\A B\\WebView2");
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->starts_with("\"C:\\Program Files\\Edge\\msedge.exe\" --headless=new --remote-debugging-pipe "));
  EXPECT_TRUE(line->ends_with(" \"--user-data-dir=C:\\Users\\A B\\WebView2\" about:blank"));
  // Chromium's sandbox stays on unless this switch turns it off.
  EXPECT_EQ(line->find("--no-sandbox"), std::string::npos);
}

}  // namespace

// html_data_address gives the address that a page loaded from a string will have, and is_own_page
// compares a sender with that address as a whole.
TEST(HostRules, PagesLoadedFromAStringAndTheirOwnMessages) {
  EXPECT_EQ(webview::html_data_address(""), "data:text/html;charset=utf-8;base64,");
  // The letter is two bytes in UTF-8, so the page is 3 + 2 + 4 = 9 bytes and becomes 12 base64
  // characters without padding.
  EXPECT_EQ(webview::html_data_address("<b>\xC3\xA9</b>"), "data:text/html;charset=utf-8;base64,PGI+w6k8L2I+");
  EXPECT_TRUE(
      webview::is_own_page("data:text/html;charset=utf-8;base64,PGI+", "data:text/html;charset=utf-8;base64,PGI+"));
  // The sender lacks just the last character; being a prefix of the page's address isn't enough.
  EXPECT_FALSE(
      webview::is_own_page("data:text/html;charset=utf-8;base64,PGI", "data:text/html;charset=utf-8;base64,PGI+"));
  EXPECT_FALSE(webview::is_own_page("about:blank", "data:text/html;charset=utf-8;base64,PGI+"));
  // Nothing loaded yet: no sender counts, not even an empty one.
  EXPECT_FALSE(webview::is_own_page("", ""));
  EXPECT_FALSE(webview::is_own_page("about:blank", ""));
}
