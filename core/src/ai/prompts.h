// Every text the engine itself puts in front of the model: the system prompt with the date,
// the repository's rules for agents and the product spec; the quick actions' prompts; and
// the cutting of long texts on a character boundary.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ai {

inline constexpr std::size_t RULES_LIMIT = 40000;
inline constexpr std::size_t SPEC_LIMIT = 60000;
inline constexpr std::size_t DOCUMENT_LIMIT = 60000;

inline constexpr std::string_view TRUNCATION_NOTE = "\n\n[\xE2\x80\xA6 truncated; read the file for the rest]";

// The 22 fixed lines that open every system prompt.
[[nodiscard]] std::string_view base_prompt();

// The text itself when it fits, else its first bytes up to a character boundary and the note.
[[nodiscard]] std::string truncate_for_model(std::string_view text, std::size_t limit);

// The system prompt for a conversation whose first run works on `current_document`.
[[nodiscard]] std::string system_prompt(const std::filesystem::path& root,
                                        const std::optional<std::string>& current_document, std::string_view date);

// The header and text of a document as the first user message about it carries them,
// followed by "\n\n"; read failures give an empty text.
[[nodiscard]] std::string document_block(const std::filesystem::path& root, std::string_view document);

[[nodiscard]] std::string complete_prompt(std::string_view path, bool is_spec);
[[nodiscard]] std::string expand_prompt(std::string_view path, std::string_view instruction);
[[nodiscard]] std::string check_progress_prompt(std::string_view path);

// A file read as UTF-8 text; none when it can't be read or isn't valid UTF-8.
[[nodiscard]] std::optional<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace ai
