/*
 * Reshapes paths for the shell and labels for accessible names, as plain UTF-8 text.
 */
#include "windows/src/base/strings.h"

#include "core/src/base/unicode.h"

namespace util {

std::string shell_path(std::string_view path) {
  constexpr std::string_view unc = "\\\\?\\UNC\\";
  constexpr std::string_view verbatim = "\\\\?\\";
  // Tested before the shorter prefix, which it also starts with; otherwise "\\?\UNC\server\share"
  // would come out as "UNC\server\share".
  if (path.size() >= unc.size() && unicode::ascii_iequals(path.substr(0, unc.size()), unc)) {
    return "\\\\" + std::string(path.substr(unc.size()));
  }
  if (path.starts_with(verbatim)) return std::string(path.substr(verbatim.size()));
  return std::string(path);
}

std::string reveal_parameters(std::string_view path) {
  return "/select,\"" + shell_path(path) + "\"";
}

std::string name_from_label(std::string_view label) {
  while (!label.empty() && label.back() == ':') label.remove_suffix(1);
  return std::string(label);
}

}  // namespace util
