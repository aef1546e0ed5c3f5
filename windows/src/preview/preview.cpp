/*
 * Brings the preview page up and carries messages both ways. The ready environment leads to a
 * request for a controller; when that arrives, the page's files are written, the hosts mapped and
 * the page loaded. Its "ready" message then opens the way for render_preview and
 * sync_preview_scroll, which drop their work until then. Requests from the page come in through
 * on_web_message, which checks repository paths with load::absolute_repo_path before using them.
 * The members of app.preview are the state these steps share.
 */
#include "windows/src/preview/preview.h"

#include <windows.h>

#include "core/src/base/unicode.h"
#include "core/src/os/os.h"
#include "core/src/repo/load.h"
#include "windows/src/base/util.h"
#include "windows/src/preview/bridge_rules.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/services.h"
#include "windows/src/theme/theme.h"
#include "windows/src/webview/host_rules.h"
#include "windows/src/webview/webview.h"

namespace preview {
namespace {

// Replaces the file's content; an empty span leaves an empty file and succeeds. A failure part way
// leaves a partial file behind, which is why write_preview_folder writes its marker last.
bool write_whole(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    // WriteFile counts in a DWORD, so large data goes in pieces of at most 16 MiB: 20 MiB takes
    // one of 16 and one of 4.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
    // A successful call that wrote nothing also ends the loop, which would otherwise run forever.
    if (!::WriteFile(h, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
      ok = false;
      break;
    }
    done += wrote;
  }
  // CloseHandle stands first so that it runs after a failed write too; with ok in front, the
  // handle would leak.
  return ::CloseHandle(h) != FALSE && ok;
}

bool regular_file(const std::filesystem::path& path) {
  const DWORD a = ::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}
bool is_folder(const std::filesystem::path& path) {
  const DWORD a = ::GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
  // count as a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A repository file the page named: opened in its program when it is a document, a
// picture or a folder; anything else is shown selected in Explorer and never run.
void open_or_reveal(const std::string& absolute, const std::string& rel) {
  const std::filesystem::path path = os::path_from_utf8(absolute);
  if (file_action(rel, is_folder(path)) == FileAction::Open) {
    util::shell_open(absolute);
  } else {
    util::reveal_in_shell(absolute);
  }
}

void follow_link(App& app, const std::string& href) {
  if (is_outside_address(href)) {
    // A refused outside address ends here; it isn't tried again as a repository link.
    if (auto address = outside_address(href)) util::shell_open(*address);
    return;
  }
  const OpenDocument* doc = app.documents.current_document();
  if (!app.repo || doc == nullptr) return;
  const auto rel = resolve_link(href, doc->path);
  if (!rel) return;
  const auto absolute = load::absolute_repo_path(app.repo->path, *rel);
  if (!absolute) return;
  const std::filesystem::path path = os::path_from_utf8(*absolute);
  // A folder with a README.md opens that document in the application: "docs" becomes
  // "docs/README.md". The root has an empty path and gets "README.md" without a leading slash.
  if (is_folder(path) && regular_file(path / L"README.md")) {
    app.open_document(rel->empty() ? std::string("README.md") : *rel + "/README.md");
    return;
  }
  // The length test keeps size() - 3 from wrapping round on shorter paths.
  if (rel->size() >= 3 && unicode::ascii_iequals(std::string_view(*rel).substr(rel->size() - 3), ".md") &&
      regular_file(path)) {
    app.open_document(*rel);
    return;
  }
  // A link to something that doesn't exist does nothing.
  if (path_exists(path)) open_or_reveal(*absolute, *rel);
}

}  // namespace

std::filesystem::path preview_folder() {
  return webview::local_data_folder() / os::path_from_utf8("preview-" + std::string(build_id()));
}

// The marker is written after all the files, so an interrupted or failed run leaves none and the
// next call writes everything again. When it exists, the files aren't compared; the build id in
// preview_folder's name keeps builds apart.
bool write_preview_folder(const std::filesystem::path& folder, std::span<const Asset> files, std::string_view id) {
  const std::filesystem::path marker = folder / L".complete";
  if (regular_file(marker)) return true;
  // Without this, an empty list would mark an empty folder as complete.
  if (files.empty()) return false;
  for (const Asset& asset : files) {
    std::wstring name = unicode::to_wide(asset.name);
    std::replace(name.begin(), name.end(), L'/', L'\\');
    const std::filesystem::path target = folder / name;
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    // The error code is tested because create_directories also returns false when the folder was
    // already there.
    if (ec || !write_whole(target, asset.bytes)) return false;
  }
  const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(id.data()), id.size());
  return write_whole(marker, text);
}

bool path_exists(const std::filesystem::path& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void on_environment_ready(App& app, bool ok) {
  if (ok) {
    if (!app.preview.requested) {
      // Keeping the result means a later call tries again if this one returned false, and doesn't
      // ask twice if it returned true.
      app.preview.requested = webview::create_controller(webview::WebViewKind::Preview, app.documents.panel);
    }
    return;
  }
  app.update_banner();
  app.layout_document_page();
}

// The hosts are mapped before navigating because index.html itself is served from one of them. A
// failed write is reported, but loading goes on.
void on_controller_ready(App& app, std::shared_ptr<webview::Controller> controller,
                         std::shared_ptr<webview::WebView> view) {
  if (!controller || !view) {
    app.show_status("The preview couldn't start (WebView2).");
    return;
  }
  webview::set_background(*controller, theme::is_dark());
  const std::filesystem::path folder = preview_folder();
  if (write_preview_folder(folder, assets(), build_id())) {
    webview::map_virtual_host(*view, webview::PREVIEW_HOST, folder);
  } else {
    app.show_status("Couldn't write the preview files to the local app data folder.");
  }
  if (app.repo) {
    webview::map_virtual_host(*view, webview::REPO_HOST,
                              os::path_from_utf8(os::path_to_display_string(app.repo->path)));
  }
  webview::navigate(*view, "https://" + std::string(webview::PREVIEW_HOST) + "/index.html");
  webview::set_visible(*controller, false);
  app.preview.controller = std::move(controller);
  app.preview.view = std::move(view);
  // The page's script has yet to load; its "ready" message sets this and renders the current
  // document, making up for earlier renders that were dropped.
  app.preview.ready = false;
  app.layout_document_page();
}

void on_web_message(App& app, const std::string& json) {
  const auto message = parse_message(json);
  if (!message) return;
  const std::string& type = message->type;
  if (type == "ready") {
    app.preview.ready = true;
    app.render_preview();
  } else if (type == "task") {
    if (!message->line || !app.documents.current_document()) return;
    // The editor takes a 32-bit line, and a larger number would be cut to a wrong one by the cast.
    if (*message->line > INT32_MAX) return;
    if (editor::toggle_checkbox_at_line(app.documents.editor, static_cast<std::int32_t>(*message->line))) {
      app.mark_dirty();
      app.render_preview();
    }
  } else if (type == "link") {
    follow_link(app, message->href);
  } else if (type == "image") {
    const auto rel = repo_image_path(message->src);
    if (!rel || !app.repo) return;
    const auto absolute = load::absolute_repo_path(app.repo->path, *rel);
    if (!absolute) return;
    open_or_reveal(*absolute, *rel);
  } else if (type == "copyImage") {
    const auto rel = copy_image_path(message->href);
    if (!rel || !app.repo) return;
    const auto absolute = load::absolute_repo_path(app.repo->path, *rel);
    if (!absolute) return;
    if (clipboard::copy_image_file(os::path_from_utf8(*absolute), app.main_window))
      app.show_status("Copied the image.");
  } else if (type == "rendered") {
    if (app.preview.view) {
      // The number comes back through on_script_result, which puts it in the status bar.
      webview::execute_script_with_result(*app.preview.view, "document.querySelectorAll('pre.mermaid svg').length");
    }
  }
}

// Without a view there is nothing to do, because on_controller_ready maps the open repository
// itself.
void map_repo_host(App& app, const std::filesystem::path& root) {
  if (app.preview.view) {
    webview::map_virtual_host(*app.preview.view, webview::REPO_HOST,
                              os::path_from_utf8(os::path_to_display_string(root)));
  }
}

void on_script_result(App& app, const std::string& text) {
  util::set_window_text(app.status_bar.preview_status, diagram_status(text));
}

}  // namespace preview

// Sends the whole text each time, with the scroll line. A call that returns early isn't
// remembered, so whoever changes one of these conditions has to call again.
void App::render_preview() {
  if (view == shell::ViewMode::Source || documents.attachments_shown || !preview.ready || !preview.view) return;
  const OpenDocument* doc = documents.current_document();
  if (doc == nullptr) return;
  const std::string script = preview::render_script(editor::text(documents.editor), theme::is_dark(), doc->path,
                                                    editor::first_visible_line(documents.editor));
  webview::execute_script(*preview.view, script);
}

// Scrolling is followed in Split mode alone and costs no new render.
void App::sync_preview_scroll() {
  if (view != shell::ViewMode::Split || documents.attachments_shown || !preview.ready || !preview.view) return;
  if (documents.current_document() == nullptr) return;
  webview::execute_script(*preview.view, preview::scroll_script(editor::first_visible_line(documents.editor)));
}
