// The web view's rules that need no window: which navigations and new windows a page
// may have, which messages count as the preview page's own, how a request for a
// virtual host becomes a file under its folder (and the file's content type), the
// DevTools pipe's message framing, and the command lines that start the browser.
// Everything the browser or a page sends is untrusted: sizes are bounded and paths
// checked here, so the Win32 side only acts on what passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webview {

// The virtual host of the preview page's folder and the one of the open repository.
inline constexpr std::string_view PREVIEW_HOST = "preview.scrivana.example";
inline constexpr std::string_view REPO_HOST = "repo.scrivana.example";

// What happens to a navigation a page (or the program) starts.
enum class Navigation : std::uint8_t {
  Proceed,              // the preview host, "data:" or "about:"
  Cancel,               // any other scheme
  CancelAndOpenOutside  // another http or https address: the default browser gets it
};
[[nodiscard]] Navigation navigation_for(std::string_view uri) noexcept;

// Whether a new window's address goes to the default browser (a new window is never opened).
[[nodiscard]] bool new_window_opens_outside(std::string_view uri) noexcept;

// Whether a message's sender is the preview page: its document's address begins with
// "https://" + PREVIEW_HOST + "/".
[[nodiscard]] bool is_preview_page(std::string_view source) noexcept;

// The address that loads an HTML text as a page ("data:text/html;charset=utf-8;base64,…").
[[nodiscard]] std::string html_data_address(std::string_view html);
// Whether a message's sender is the page the program loaded itself: its address exactly
// (never when nothing was loaded).
[[nodiscard]] bool is_own_page(std::string_view source, std::string_view own) noexcept;

// The folder-relative file a request names when its address lies on `host`
// ("https://{host}/..."): the path without query and fragment, percent-decoded, parts
// joined with "/". None when the address is on another host, or the path is empty, not
// UTF-8, holds a NUL, a backslash, a colon or a ".." part.
[[nodiscard]] std::optional<std::string> virtual_host_file(std::string_view url, std::string_view host);

// The host of an "https://" address, lower-cased; empty when there is none.
[[nodiscard]] std::string https_host(std::string_view url);

// The Content-Type a served file gets from its extension.
[[nodiscard]] std::string_view content_type_for(std::string_view path) noexcept;

// Standard base64, padding optional; none when a character is outside the alphabet or
// the decoded size would pass `limit`.
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text, std::size_t limit);
[[nodiscard]] std::string base64_encode(std::string_view bytes);

// The DevTools pipe carries JSON messages each ended by a NUL byte. A message longer
// than the limit is skipped up to its NUL and counted, so that one oversized reply
// can't grow memory without bound or stop the session.
class MessageSplitter {
 public:
  explicit MessageSplitter(std::size_t limit) : limit_(limit) {}
  void feed(std::string_view bytes);
  [[nodiscard]] std::optional<std::string> next();
  [[nodiscard]] std::size_t skipped() const noexcept { return skipped_; }

 private:
  std::size_t limit_;
  std::string partial_;
  std::vector<std::string> ready_;
  std::size_t front_ = 0;
  bool skipping_ = false;
  std::size_t skipped_ = 0;
};

// The browser's fixed switches (no page or repository text ever joins them).
[[nodiscard]] std::vector<std::string> browser_switches();

// Under Wine: the shell script that makes the two pipes in `run_dir`, marks them ready,
// opens them as descriptors 3 and 4, removes their names and starts the browser on them
// (its output dropped). When the program hasn't opened its ends `release_after_seconds`
// after the pipes were made (it gave up, closed or was killed), a watchdog opens them for
// a moment instead, so the shell goes on and the browser starts on closed pipes and ends:
// nothing is left waiting for ever with the program's output held open. Unix paths;
// none when one of them holds a character that can't be quoted safely.
[[nodiscard]] std::optional<std::string> wine_launch_script(std::string_view browser, std::string_view run_dir,
                                                            std::string_view user_data_dir, int release_after_seconds);

// The command line for "Z:\bin\sh" that runs that script, released after 30 s.
[[nodiscard]] std::optional<std::string> wine_launch_command(std::string_view browser, std::string_view run_dir,
                                                             std::string_view user_data_dir);

// On Windows: the command line for the browser, its pipes given as descriptors 3 and 4.
// None when a path holds a quote or a control character.
[[nodiscard]] std::optional<std::string> windows_launch_command(std::string_view browser,
                                                                std::string_view user_data_dir);

}  // namespace webview
