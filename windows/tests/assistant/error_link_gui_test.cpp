// The error line's SysLink as the real control reads it: a repository text made inert
// shows no link, the panel's own markup shows its one link.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "windows/src/assistant/panel_logic.h"
#include "windows/src/base/util.h"
#include "windows/tests/gui/gui_support.h"

namespace {

int link_count(HWND link) {
  int n = 0;
  for (;; ++n) {
    LITEM item{};
    item.mask = LIF_ITEMINDEX | LIF_URL;
    item.iLink = n;
    if (::SendMessageW(link, LM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)) == FALSE) return n;
  }
}

TEST(ErrorLinkGui, ARepositoryTextNeverBecomesALink) {
  gui_test::TestWindow parent;
  HWND link = util::create_child(WC_LINK, "", 0, 0, parent.get(), 175);
  ASSERT_NE(link, nullptr);
  const std::string hostile = "FEAT-x <a href=\"https://x.example\">click</a> & co isn't approved.";
  // The text as it stands would be a live link: the fault being mended.
  util::set_window_text(link, hostile);
  EXPECT_EQ(link_count(link), 1);
  provider::AiError error;
  error.kind = provider::AiErrorKind::NotApproved;
  error.message = hostile;
  util::set_window_text(link, assistant::error_link_text(error));
  EXPECT_EQ(link_count(link), 0);
  // The panel's own markup keeps its link.
  error.kind = provider::AiErrorKind::KeyRejected;
  util::set_window_text(link, assistant::error_link_text(error));
  ASSERT_EQ(link_count(link), 1);
  LITEM item{};
  item.mask = LIF_ITEMINDEX | LIF_URL;
  item.iLink = 0;
  ASSERT_NE(::SendMessageW(link, LM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)), FALSE);
  EXPECT_EQ(std::wstring(item.szUrl), L"settings");
}

}  // namespace
