/*
 * Pins the wording that the assistant is given: the fixed base prompt, the system prompt built
 * from it, the block for the current document and the prompts for single actions. The system
 * prompt cases build a small repository in a temporary directory and compare the whole result, so
 * spacing and block order count too. Long texts are checked only by their beginning, end or line
 * count.
 */
#include "core/src/ai/prompts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/tests/support/test_support.h"

namespace {

using testing_support::TempDir;

TEST(Truncate, AtTheLimitAndOnACharacterBoundary) {
  // The note starts with the UTF-8 bytes of an ellipsis. It is added after the kept text and
  // doesn't count towards the limit.
  const std::string note = "\n\n[\xE2\x80\xA6 truncated; read the file for the rest]";
  EXPECT_EQ(ai::truncate_for_model(std::string(40000, 'a'), 40000), std::string(40000, 'a'));
  EXPECT_EQ(ai::truncate_for_model(std::string(40001, 'a'), 40000), std::string(40000, 'a') + note);
  // A two-byte character straddling the limit is dropped whole.
  std::string text = std::string(9, 'a') + "\xC3\xA9" + "b";
  // The accented letter fills bytes 10 and 11, so a cut at 10 would split it. The result keeps 9
  // bytes.
  EXPECT_EQ(ai::truncate_for_model(text, 10), std::string(9, 'a') + note);
}

TEST(Prompts, BaseTextHasTwentyTwoLines) {
  std::string_view base = ai::base_prompt();
  // The last line has no newline after it, so 22 lines hold 21 newlines.
  EXPECT_EQ(std::count(base.begin(), base.end(), '\n'), 21);
  EXPECT_TRUE(base.starts_with("You are the assistant in Scrivana, an app for writing a product spec"));
  EXPECT_TRUE(base.ends_with("append to `## Implementation log`."));
  // The literal is split after each \x93 because a hex escape would otherwise swallow the digit
  // that follows.
  EXPECT_NE(base.find("(1\xE2\x80\x93"
                      "4 questions, each with 2\xE2\x80\x93"
                      "4 short options)"),
            std::string::npos);
}

TEST(Prompts, SystemPromptWithRulesAndSpec) {
  TempDir repo;
  repo.write("spec.md", "# S\n");
  repo.write(".plans/.tavrel.toml", "");
  repo.write(".plans/AGENTS.md", "rules");
  repo.write(".plans/features/FEAT-brave-otter-7K2M/README.md", "---\nid: FEAT-brave-otter-7K2M\n---\n# A\n");
  std::string base(ai::base_prompt());
  EXPECT_EQ(
      ai::system_prompt(repo.path(), std::string(".plans/features/FEAT-brave-otter-7K2M/README.md"), "2024-05-01"),
      base + "\n\nToday's date is 2024-05-01.\n\n# .plans/AGENTS.md\n\nrules\n\n# spec.md (the spec)\n\n# S\n");
  // The spec itself as the document: no spec block.
  std::string on_spec = ai::system_prompt(repo.path(), std::string("spec.md"), "2024-05-01");
  // Leaving the block out keeps the spec from being described as context for itself.
  EXPECT_EQ(on_spec.find("(the spec)"), std::string::npos);
}

TEST(Prompts, NoRulesWithoutMarkersOrPlansAgents) {
  TempDir repo;
  repo.write("notes/x.md", "x");
  std::string base(ai::base_prompt());
  EXPECT_EQ(ai::system_prompt(repo.path(), std::string("notes/x.md"), "2024-05-01"),
            base + "\n\nToday's date is 2024-05-01.");
}

TEST(Prompts, DocumentBlockOfAnUnreadableDocumentHasAnEmptyFence) {
  TempDir repo;
  // A missing file yields empty text between the fences, not an error.
  EXPECT_EQ(ai::document_block(repo.path(), "missing.md"),
            "The current item is `missing.md`. Its text:\n\n````markdown\n\n````\n\n");
}

TEST(Prompts, FixedTexts) {
  EXPECT_EQ(ai::expand_prompt("a.md", "  "),
            "Expand this spec. Ask any questions in an interactive manner to clarify.\n\nThe file is `a.md`. Read it, "
            "the nearest spec.md and the relevant code first. Ask your questions with ask_user. Propose changes with "
            "edit_file. Don't check any boxes and don't change approval.");
  EXPECT_TRUE(
      ai::complete_prompt("spec.md", true).starts_with("Complete with AI: make `spec.md` complete and unambiguous."));
  EXPECT_TRUE(
      ai::complete_prompt("x.md", false).starts_with("Complete with AI: make `x.md` ready for machine execution."));
  EXPECT_TRUE(ai::check_progress_prompt("x.md").starts_with("Check Progress for `x.md`: compare each checklist box"));
}

}  // namespace
