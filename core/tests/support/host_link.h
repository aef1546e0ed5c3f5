// Links and junctions for the tests of code that must not follow them out of a folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

// A symbolic link (or junction) that a test made, removed again when it goes, before
// the scratch folder is: Wine's folder removal can't take the host's links apart.
class HostLink {
 public:
  HostLink() = default;
  HostLink(HostLink&& other) noexcept;
  HostLink& operator=(HostLink&& other) noexcept;
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;
  ~HostLink();

  // `link` as a symbolic link to `target` as the host system sees it: natively a POSIX
  // link; under Wine a link of the Linux side (made with ln, since Wine 8's own links
  // lead nowhere), which Wine shows as a reparse point and follows; on Windows a
  // symbolic link.
  [[nodiscard]] static HostLink symlink(const std::filesystem::path& target, const std::filesystem::path& link);
  // `link` as a new folder that is a junction to the folder `target` (Windows only;
  // Wine 8 refuses with error 50).
  [[nodiscard]] static HostLink junction(const std::filesystem::path& target, const std::filesystem::path& link);

  [[nodiscard]] explicit operator bool() const noexcept { return !error; }
  // Why the link couldn't be made.
  std::optional<std::string> error;

 private:
  void remove() noexcept;
  std::filesystem::path link_;
  bool made_ = false;
  bool host_ = false;  // made on Wine's Linux side
};

}  // namespace testing_support
