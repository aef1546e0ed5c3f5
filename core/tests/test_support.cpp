/*
 * Gives tests a scratch folder of their own and a temporary value for one environment variable,
 * both undone when the object goes out of scope. TempDir makes its folder in the constructor, and
 * at() turns the slash-separated paths given to write, read, exists and mkdir into paths below it.
 * ScopedEnv keeps the value it found and puts it back.
 */
#include "core/tests/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace testing_support {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::uint64_t tag = util::random_u64();
  for (;;) {
    // create_directory returns true for a folder it made itself, so a name that is already taken
    // moves the loop on to the next counter value.
    auto name = "scrivana-test-" + std::to_string(os::process_id()) + "-" + std::to_string(counter++) + "-" +
                std::to_string(tag % 100000);
    path_ = std::filesystem::temp_directory_path() / name;
    std::error_code ec;
    if (std::filesystem::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only entries left by a test would stop the removal.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
  }
  std::filesystem::remove_all(path_, ec);
}

// Empty parts are skipped: "a//b/" gives a/b below the folder, and "" gives the folder itself.
std::filesystem::path TempDir::at(std::string_view rel) const {
  std::filesystem::path p = path_;
  std::size_t i = 0;
  while (i <= rel.size()) {
    std::size_t j = rel.find('/', i);
    if (j == std::string_view::npos) j = rel.size();
    if (j > i) p /= util::path_from_utf8(rel.substr(i, j - i));
    i = j + 1;
  }
  return p;
}

std::filesystem::path TempDir::write(std::string_view rel, std::string_view bytes) const {
  auto p = at(rel);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "couldn't write fixture " << rel;
  return p;
}

std::string TempDir::read(std::string_view rel) const {
  std::ifstream in(at(rel), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempDir::exists(std::string_view rel) const {
  return os::exists(at(rel));
}

void TempDir::mkdir(std::string_view rel) const {
  std::filesystem::create_directories(at(rel));
}

// old_ is read through name_, so name_ must be declared before old_ in the class.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_(os::get_env(name_)) {
  os::set_env(name_, value);
}

ScopedEnv::~ScopedEnv() {
  os::set_env(name_, old_);
}

}  // namespace testing_support
