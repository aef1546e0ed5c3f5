// The resources every Windows executable of the project carries (scrivana.rc).
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <string_view>

#include "windows/src/base/util.h"
#include "windows/tests/gui/gui_support.h"

namespace {

// Looks in the running test executable itself. The view points straight into the loaded module, so
// nothing is copied or freed and it stays valid as long as the module is loaded. A resource that
// can't be found or loaded gives an empty view.
std::string_view resource(const wchar_t* name, const wchar_t* type) {
  HMODULE module = ::GetModuleHandleW(nullptr);
  HRSRC found = ::FindResourceW(module, name, type);
  if (found == nullptr) return {};
  HGLOBAL loaded = ::LoadResource(module, found);
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  return data ? std::string_view(static_cast<const char*>(data), ::SizeofResource(module, found)) : std::string_view();
}

TEST(ResourcesGui, ManifestAsksForCommonControls6PerMonitorDpiAndUtf8) {
  const std::string_view manifest = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_FALSE(manifest.empty());
  // The manifest is searched as plain text, so these checks depend on its exact spelling and
  // quoting, not on its XML structure.
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string_view::npos);
  EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string_view::npos);
  EXPECT_NE(manifest.find("PerMonitorV2"), std::string_view::npos);
  EXPECT_NE(manifest.find(">UTF-8<"), std::string_view::npos);
}

TEST(ResourcesGui, ProgramIconLoadsAtSeveralSizes) {
  for (int size : {16, 32, 48}) {
    // Loaded without LR_SHARED, so the test owns the icon and has to destroy it.
    HICON icon = static_cast<HICON>(
        ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info{};
    // GetIconInfo hands out new copies of the colour and mask bitmaps. Both must be deleted apart
    // from the icon.
    ASSERT_TRUE(::GetIconInfo(icon, &info));
    BITMAP bm{};
    ::GetObjectW(info.hbmColor, sizeof(bm), &bm);
    // LoadImageW scales an image when none has the asked size, so this proves that the icon loads
    // at this size, not that the resource holds a picture drawn for it.
    EXPECT_EQ(bm.bmWidth, size);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(icon);
  }
}

TEST(ResourcesGui, CommonControls6IsActive) {
  // Version 6 classes exist only with the manifest; DllGetVersion is no guide under Wine.
  gui_test::TestWindow parent;
  // SysLink is a class that only version 6 registers. With an older version, creating the window
  // would fail and return null.
  HWND link = util::create_child(L"SysLink", "<a href=\"https://example.org\">x</a>", 0, 0, parent.get(), 5);
  EXPECT_NE(link, nullptr);
}

TEST(ResourcesGui, ClientRectOfNoWindowIsEmpty) {
  const RECT r = util::client_rect(nullptr);
  // The bitwise OR is zero only if all four edges are zero, so one check covers the rectangle.
  EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
}

}  // namespace
