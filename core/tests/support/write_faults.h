// Drives one write path through every failure the OS layer's fault hook can inject.
//
// The path runs once without faults. The hook records every call it is asked about,
// and before each call that can be made to fail it takes a picture of the tree: every
// file's bytes and what the item listing shows. Then the path runs again from a fresh
// copy of its starting tree once per injection point (the n-th call of a kind fails,
// for every n the clean run reached), and the tree it leaves must be exactly the
// picture taken before that call: files written before it hold their new bytes, the
// file being written its old ones, nothing after it is touched, and no temporary file
// is left, or one the listing and the watcher ignore when its removal failed too.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/base/error.h"
#include "core/src/os/os.h"

namespace write_faults {

// What a write path gave back: success with the note it may carry, or an error's text.
struct Outcome {
  bool ok = true;
  std::string text;

  friend bool operator==(const Outcome&, const Outcome&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << (o.ok ? "ok" : "error") << " \"" << o.text << "\"";
  }
};

[[nodiscard]] Outcome outcome_of(const Status& status);
template <class T>
[[nodiscard]] Outcome outcome_of(const Result<T>& result) {
  return result ? Outcome{} : Outcome{false, result.error().text};
}

// The call a fault was injected into, with the error's text as the platform gives it.
struct FailedCall {
  os::FaultOp op;
  std::filesystem::path path;
  std::string description;
};

// "{path}: {description}", the text of an I/O error naming the path.
[[nodiscard]] std::string io_text(const std::filesystem::path& path, std::string_view description);

struct WritePath {
  std::string name;
  // Lays out the starting tree under `root` (an empty folder named "shop").
  std::function<void(const std::filesystem::path& root)> arrange = [](const std::filesystem::path&) {};
  // Runs the path; always on a fresh thread, so that seeded ids repeat from run to run.
  std::function<Outcome(const std::filesystem::path& root)> act;
  // What a run without faults gives back.
  Outcome success;
  // The files the run changes ("/"-separated, relative to root), as they are afterwards;
  // none for a file it removes. Every other file keeps its bytes.
  std::map<std::string, std::optional<std::string>> changes;
  // Bytes a file may hold for a while during the run besides its old and new ones
  // (an item folder's README before the folder follows its new id).
  std::map<std::string, std::vector<std::string>> passing;
  // What the caller gets when `call` fails; unset: the I/O error naming the call's path.
  std::function<Outcome(const FailedCall& call)> on_failure;
  // Whether the path drops a failed write and goes on with its other files: the run then
  // ends with every file as a clean run leaves it but the one whose write failed, which
  // keeps the bytes it had. Otherwise the first failure ends the path.
  bool goes_on = false;
};

// How many injection points of each kind one path went through, and how many runs.
struct Coverage {
  std::map<os::FaultOp, std::size_t> points;
  std::size_t runs = 0;
  // Runs in which a cleanup's removal of a temporary file was refused as well.
  std::size_t refused_cleanups = 0;
  [[nodiscard]] std::string summary() const;
};

// The kinds of call driven: every step of an atomic write and of its cleanup.
inline constexpr os::FaultOp DRIVEN_KINDS[] = {os::FaultOp::CreateDir,  os::FaultOp::Open,  os::FaultOp::Write,
                                               os::FaultOp::ShortWrite, os::FaultOp::Flush, os::FaultOp::Close,
                                               os::FaultOp::Rename,     os::FaultOp::Remove};

[[nodiscard]] std::string_view kind_name(os::FaultOp op);
// The error injected into a call of this kind (access refused, a full disk, a device
// error), and its text as this platform describes it, stated literally.
[[nodiscard]] os::SysError injected_error(os::FaultOp op);
[[nodiscard]] std::string injected_description(os::FaultOp op);

// Runs the whole drive with gtest checks; the coverage says what was driven.
[[nodiscard]] Coverage drive(const WritePath& path);

// `rel` ("a/b.md", slash-separated UTF-8) under `root`.
[[nodiscard]] std::filesystem::path at(const std::filesystem::path& root, std::string_view rel);
// Writes a fixture file, making its folders.
void put(const std::filesystem::path& root, std::string_view rel, std::string_view bytes);

}  // namespace write_faults
