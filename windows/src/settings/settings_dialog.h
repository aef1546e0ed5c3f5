// The Settings sheet: a modal property sheet with the AI page (the API key, the model, web
// access, the blend weights, the Expand Spec instruction) and the General page (reopen
// the last repository, the default view), and the two background jobs of the AI page.
//
// The pages share one SettingsPageData on the heap, reached through each page window's
// GWLP_USERDATA; the sheet's opener frees it once PropertySheetW has returned. The jobs
// (the model list when the sheet opens, the key check at each Test) run on threads of
// their own, never joined, and answer with WM_APP_JOB_RESULT carrying a heap box that
// the page frees, or the job itself when its post fails because the page is gone.
#pragma once

#include <windows.h>

#include <prsht.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/src/ai/models.h"
#include "core/src/settings/config.h"

class App;

namespace settings_dialog {

// What both pages share for the life of one sheet.
struct SettingsPageData {
  Config config;
  std::vector<models::ModelInfo> models;
  std::vector<std::uint32_t> shown;  // for each row of the model list, its index in `models`
  std::string view;
  bool reopen_last_repo = false;
  bool applied = false;
};

// Control ids of the two pages.
namespace id {
inline constexpr int KEY_STATUS = 100;
inline constexpr int KEY_EDIT = 101;
inline constexpr int SAVE_KEY = 102;
inline constexpr int REMOVE_KEY = 103;
inline constexpr int TEST_KEY = 104;
inline constexpr int KEY_RESULT = 105;
inline constexpr int AUTO_MODEL = 106;
inline constexpr int USE_MODEL = 107;
inline constexpr int SEARCH = 108;
inline constexpr int MODEL_LIST = 109;
inline constexpr int WEB_ACCESS = 110;
inline constexpr int INPUT_WEIGHT = 111;
inline constexpr int OUTPUT_WEIGHT = 112;
inline constexpr int AUTO_RULE = 113;
inline constexpr int KEY_LABEL = 114;
inline constexpr int LIST_STATUS = 115;
inline constexpr int MODEL_ID = 116;
inline constexpr int MODEL_ID_LABEL = 117;
inline constexpr int INSTRUCTION_LABEL = 118;
inline constexpr int INSTRUCTION = 119;
inline constexpr int INSTRUCTION_NOTE = 120;
inline constexpr int RESET_INSTRUCTION = 121;
inline constexpr int REOPEN_LAST = 200;
inline constexpr int DEFAULT_VIEW = 201;
inline constexpr int VIEW_LABEL = 114;
inline constexpr int GENERAL_NOTE = 115;
}  // namespace id

// Opens the sheet over the main window (App::show_settings: File › Settings…, Ctrl+, and the
// assistant panel's settings links), saves what the General page changed once it has closed,
// and tells the main window that the settings may have changed, after OK and Cancel alike.
void show(App& app);

// The two pages' dialog procedures.
INT_PTR CALLBACK ai_settings_page_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK general_settings_page_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);

// Stores the page's SettingsPageData in its GWLP_USERDATA and gives the sheet its frame.
SettingsPageData* init_settings_page(HWND page, const PROPSHEETPAGEW* sheet_page);
// Creates, places, fonts and names one control of a page; the rectangle is already scaled.
struct ControlRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
HWND create_settings_control(HWND page, const wchar_t* class_name, const std::string& text, DWORD style, int id,
                             ControlRect rect, const char* accessible_name);

}  // namespace settings_dialog
