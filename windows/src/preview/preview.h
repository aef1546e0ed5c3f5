// The application's side of the live preview: the page's files written once to the
// local data folder and served with the repository through two virtual hosts, the
// current document sent to the page, and what the page asks for carried out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class App;

namespace webview {
class Controller;
class WebView;
}  // namespace webview

namespace preview {

// One of the page's files as the program carries it.
struct Asset {
  std::string_view name;  // relative, "/" separators
  std::span<const std::uint8_t> bytes;
};

// The page's files in byte order of their names (none when the program was built without them).
[[nodiscard]] std::span<const Asset> assets();
// 16 lower-case hex digits naming this build's page files.
[[nodiscard]] std::string_view build_id();

// The preview folder: the local data folder joined with "preview-{build id}".
[[nodiscard]] std::filesystem::path preview_folder();
// Writes the page's files into `folder` unless its ".complete" marker exists; true when
// the folder is complete afterwards.
[[nodiscard]] bool write_preview_folder(const std::filesystem::path& folder, std::span<const Asset> files,
                                        std::string_view id);

// The pump's handlers.
void on_environment_ready(App& app, bool ok);
void on_controller_ready(App& app, std::shared_ptr<webview::Controller> controller,
                         std::shared_ptr<webview::WebView> view);
void on_web_message(App& app, const std::string& json);
void on_script_result(App& app, const std::string& text);
// Points the repository's host at the newly opened root when the preview's web view exists.
void map_repo_host(App& app, const std::filesystem::path& root);

// Whether anything is at the path (its attributes can be read).
[[nodiscard]] bool path_exists(const std::filesystem::path& path);

}  // namespace preview
