// Links and junctions for the tests of code that must not follow them out of a folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

// Makes `link` a symbolic link to `target` as the host system sees it: natively a
// POSIX link; under Wine a link of the Linux side (made with /bin/ln, since Wine 8's
// own links lead nowhere), which Wine shows as a reparse point and follows; on Windows
// a symbolic link. None on success, else why it couldn't be made.
std::optional<std::string> make_host_link(const std::filesystem::path& target, const std::filesystem::path& link);

// Makes `link` a new folder that is a junction to the folder `target` (Windows only;
// Wine 8 refuses with error 50). None on success, else why not.
std::optional<std::string> make_junction(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace testing_support
