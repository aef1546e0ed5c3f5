/*
 * Compares the tables behind the keyboard shortcuts, buttons, list columns and toolbar with
 * literal copies, some in full and some in part, so a changed id, icon, width or order fails a
 * test. The functions that work on the rows are checked as well: accelerator flags and lookup,
 * button names and tooltips.
 */
#include "windows/src/shell/tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts a row into one string: modifiers always in the order Ctrl, Shift, Alt, then the key as two
// hex digits, then the command. Ctrl and Shift with key 0x42 and command 1402 give "Ctrl+Shift+42
// 1402".
std::string describe(const shell::AccelEntry& a) {
  std::string out;
  if (a.ctrl) out += "Ctrl+";
  if (a.shift) out += "Shift+";
  if (a.alt) out += "Alt+";
  char key[8];
  std::snprintf(key, sizeof key, "%02X", a.key);
  return out + key + " " + std::to_string(a.command);
}

TEST(Accelerators, TheTwentyThreeRowsInOrder) {
  std::vector<std::string> rows;
  for (const auto& a : shell::accelerators()) rows.push_back(describe(a));
  // One comparison covers the number of rows, their content and their order. The flags test below
  // picks rows by position, so a row added in the middle affects it too. Keys are virtual-key
  // codes; for letters these equal the ASCII capital, so 4F is O.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "Ctrl+4F 1001",       "Ctrl+53 1002",       "Ctrl+57 1003",
                      "Ctrl+BC 1004",       "Ctrl+44 1006",       "74 1007",
                      "Ctrl+46 1207",       "Ctrl+48 1208",       "72 1209",
                      "Ctrl+0D 1210",       "Ctrl+BF 1304",       "Ctrl+Shift+BF 1305",
                      "Ctrl+Alt+44 1306",   "Ctrl+Shift+4C 1310", "Ctrl+4E 1401",
                      "Ctrl+Shift+42 1402", "Ctrl+Shift+54 1403", "Ctrl+Alt+41 1701",
                      "Ctrl+Alt+56 1406",   "Ctrl+Alt+49 1410",   "Ctrl+Alt+45 1414",
                      "Ctrl+Alt+50 1411",   "Ctrl+Shift+41 1311",
                  }));
}

// The flags add up from the Windows values FVIRTKEY 1, FSHIFT 4, FCONTROL 8 and FALT 16:
// Ctrl+Shift is 1 + 8 + 4 = 0x0D and Ctrl+Alt is 1 + 8 + 16 = 0x19.
TEST(Accelerators, AccelFlags) {
  const auto rows = shell::accelerators();
  EXPECT_EQ(shell::accel_flags(rows[5]), 0x01);   // F5: FVIRTKEY only
  EXPECT_EQ(shell::accel_flags(rows[0]), 0x09);   // Ctrl
  EXPECT_EQ(shell::accel_flags(rows[11]), 0x0D);  // Ctrl+Shift
  EXPECT_EQ(shell::accel_flags(rows[17]), 0x19);  // Ctrl+Alt
}

TEST(Accelerators, MatchingNeedsTheExactModifiers) {
  // The lookup returns null when no row matches, so this is asserted before the result is
  // dereferenced. Key 0xBF has two rows that differ only in Shift, which is why extra modifiers
  // can't be ignored.
  ASSERT_NE(shell::find_accelerator(0xBF, true, true, false), nullptr);
  EXPECT_EQ(shell::find_accelerator(0xBF, true, true, false)->command, 1305);
  EXPECT_EQ(shell::find_accelerator(0xBF, true, false, false)->command, 1304);
  EXPECT_EQ(shell::find_accelerator(0x41, true, false, true)->command, 1701);
  EXPECT_EQ(shell::find_accelerator(0x41, true, true, false)->command, 1311);
  EXPECT_EQ(shell::find_accelerator(0x41, true, false, false), nullptr);  // Ctrl+A is the editor's
  EXPECT_EQ(shell::find_accelerator(0x74, true, false, false), nullptr);  // Ctrl+F5 is nothing
}

TEST(ButtonTables, AiActionsAndPageButtons) {
  const auto ai = shell::item_ai_actions();
  // The size is asserted first, since indexing past the end of the table would be undefined.
  ASSERT_EQ(ai.size(), 3u);
  EXPECT_EQ(ai[0].label, "Complete with AI");
  EXPECT_EQ(ai[0].automation_id, "CompleteWithAI");
  EXPECT_EQ(ai[0].command, 165);
  EXPECT_EQ(ai[0].icon, 7);
  EXPECT_EQ(ai[2].label, "Check Folder");
  EXPECT_EQ(ai[2].command, 167);
  EXPECT_EQ(ai[2].icon, 20);

  const auto page = shell::attachment_page_buttons();
  ASSERT_EQ(page.size(), 7u);
  EXPECT_EQ(page[0].label, "Add\u2026");
  // The name leaves out the ellipsis that the visible label ends with.
  EXPECT_EQ(shell::button_name(page[0].label), "Add");
  EXPECT_EQ(shell::button_name(page[2].label), "Reveal in Explorer");
  EXPECT_EQ(page[6].command, 157);
  EXPECT_EQ(page[6].automation_id, "RemoveAttachment");
}

TEST(ButtonTables, AttachTooltips) {
  const auto rows = shell::attach_buttons();
  ASSERT_EQ(rows.size(), 6u);
  // A tooltip lists the first eight extensions and then an ellipsis if there are more. The image
  // row names the images/ folder, while the zip, PDF and Markdown rows name attachments/.
  EXPECT_EQ(shell::attach_tooltip(rows[0]),
            "Attach Image: png, jpg, jpeg, gif, webp, heic, heif, svg, \u2026. Copied to the item's images/ (a "
            "spec's spec-assets/images/) and linked from the text.");
  EXPECT_EQ(shell::attach_tooltip(rows[1]),
            "Attach Zip: zip, gz, tgz, tar, 7z, rar, bz2, xz, \u2026. Copied to the item's attachments/ (a spec's "
            "spec-assets/attachments/) and linked from the text.");
  EXPECT_EQ(shell::attach_tooltip(rows[3]),
            "Attach PDF: pdf. Copied to the item's attachments/ (a spec's spec-assets/attachments/) and linked "
            "from the text.");
  // Seven extensions: all listed, no ellipsis.
  EXPECT_EQ(shell::attach_tooltip(rows[4]),
            "Attach Markdown: md, markdown, mdown, html, htm, txt, text. Copied to the item's attachments/ (a "
            "spec's spec-assets/attachments/) and linked from the text.");
  const std::uint16_t commands[] = {3001, 3002, 3003, 3004, 3005, 3006};
  // The icons don't rise with the commands: 3005 has 28 and 3006 has 27, so an icon can't be
  // worked out from its row's position.
  const std::uint8_t icons[] = {23, 24, 25, 26, 28, 27};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(rows[i].command, commands[i]);
    EXPECT_EQ(rows[i].icon, icons[i]);
  }
  // For these two long lists only the number of extensions is checked, not the extensions
  // themselves.
  EXPECT_EQ(rows[2].extensions.size(), 24u);
  EXPECT_EQ(rows[5].extensions.size(), 20u);
}

TEST(ColumnTables, WidthsAt96Dpi) {
  // Pairs of title and width in column order, so a swapped column fails even if all widths are
  // unchanged.
  std::vector<std::pair<std::string, int>> items;
  for (const auto& c : shell::item_list_columns()) items.emplace_back(c.title, c.width);
  EXPECT_EQ(items,
            (std::vector<std::pair<std::string, int>>{
                {"ID", 170}, {"Title", 240}, {"Status", 96}, {"Priority", 72}, {"Approved", 76}, {"Progress", 70}}));
  std::vector<std::pair<std::string, int>> attachments;
  for (const auto& c : shell::attachment_list_columns()) attachments.emplace_back(c.title, c.width);
  EXPECT_EQ(attachments, (std::vector<std::pair<std::string, int>>{
                             {"Name", 230}, {"Kind", 90}, {"Size", 80}, {"Added", 96}, {"Description", 260}}));
}

TEST(ToolbarTable, TwelveRows) {
  const auto rows = shell::toolbar_rows();
  ASSERT_EQ(rows.size(), 12u);
  // The four arrays are read in parallel, one position per row. A separator has command 0, image
  // -1, style 1 and an empty caption. The other eight rows use images 0 to 7 in order and have the
  // same command ids that the toolbar state tests expect.
  const std::uint16_t commands[] = {1400, 0, 1701, 1406, 0, 1301, 1302, 1303, 0, 1306, 0, 1310};
  const std::int8_t images[] = {0, -1, 1, 2, -1, 3, 4, 5, -1, 6, -1, 7};
  const std::uint32_t styles[] = {0x80, 1, 0, 0, 1, 6, 6, 6, 1, 2, 1, 2};
  const char* captions[] = {"New",   "",        "Approve", "Verify",    "", "Source",
                            "Split", "Preview", "",        "Hide Done", "", "Assistant"};
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(rows[i].command, commands[i]) << i;
    EXPECT_EQ(rows[i].image, images[i]) << i;
    EXPECT_EQ(rows[i].style, styles[i]) << i;
    EXPECT_EQ(rows[i].caption, captions[i]) << i;
  }
}

}  // namespace
