#include "core/tests/support/write_faults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "core/src/repo/load.h"
#include "core/src/repo/watch.h"
#include "core/tests/support/test_support.h"

namespace write_faults {

namespace {

using Files = std::map<std::string, std::string>;

constexpr std::string_view TEMP_SUFFIX = ".tavrel-tmp";

// What the tree looked like just before one call that can be made to fail.
struct Picture {
  os::FaultOp op;
  std::filesystem::path path;
  Files files;
  std::vector<std::string> listed;
};

// What one run left behind.
struct Run {
  Outcome outcome;
  Files files;
  std::vector<std::string> temps;
  std::vector<std::string> listed;
};

bool is_temp_name(std::string_view name) {
  return name.size() > TEMP_SUFFIX.size() + 1 && name.front() == '.' && name.ends_with(TEMP_SUFFIX);
}

// The path below root as "/"-separated text. Compared as text: the library's own
// relative paths don't know the \\?\ form of Windows roots.
std::string rel_text(const std::filesystem::path& path, const std::filesystem::path& root) {
  std::string text = os::path_to_display_string(path);
  const std::string root_text = os::path_to_display_string(root);
  if (text.starts_with(root_text)) text.erase(0, root_text.size());
  for (char& c : text)
    if (os::WINDOWS_PATHS && c == '\\') c = '/';
  while (text.starts_with('/')) text.erase(0, 1);
  return text;
}

std::string name_text(const std::filesystem::path& path) {
  return os::path_to_display_string(path.filename());
}

// Every file below root with its bytes, read past the OS layer so the hook never sees it;
// temporary files of atomic writes go to `temps` instead.
Files read_files(const std::filesystem::path& root, std::vector<std::string>* temps) {
  Files out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::string rel = rel_text(it->path(), root);
    if (name_text(it->path()).ends_with(TEMP_SUFFIX)) {
      if (temps) temps->push_back(rel);
      continue;
    }
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    out[rel] = bytes.str();
  }
  return out;
}

std::vector<std::string> listed_items(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (const Item& item : load::list_items(root, ItemFilter::All)) out.push_back(item.path);
  return out;
}

bool driven(os::FaultOp op) {
  for (os::FaultOp k : DRIVEN_KINDS)
    if (k == op) return true;
  return false;
}

// A call as text, its path below the run's own root and a temporary name's random tag
// taken out, so that the calls of two runs compare.
std::string call_text(os::FaultOp op, const std::filesystem::path& path, const std::filesystem::path& root) {
  std::string text = os::path_to_display_string(path);
  const std::string root_text = os::path_to_display_string(root);
  if (text.starts_with(root_text)) text.replace(0, root_text.size(), "<root>");
  text = std::string(kind_name(op)) + " " + text;
  if (!text.ends_with(TEMP_SUFFIX)) return text;
  const std::size_t end = text.size() - TEMP_SUFFIX.size();
  const std::size_t dot = text.rfind('.', end - 1);
  if (dot != std::string::npos) text.replace(dot + 1, end - dot - 1, "*");
  return text;
}

// The hook's calls on the thread that runs the path; the pictures the hook takes use
// the OS layer too, and those calls are neither counted nor failed.
thread_local bool IN_HOOK = false;

struct HookGuard {
  HookGuard() { IN_HOOK = true; }
  ~HookGuard() { IN_HOOK = false; }
};

template <class F>
Outcome in_fresh_thread(F&& f) {
  Outcome out;
  std::thread([&] { out = f(); }).join();
  return out;
}

// One injection: the n-th call of `op` fails (for ShortWrite: is cut short); with
// `then_write`, the write call after a short one fails too, as on a disk that fills up;
// with `removes_fail`, every removal fails as well, so a cleanup can't take the temporary file away.
struct Injection {
  os::FaultOp op;
  std::size_t nth;
  bool then_write = false;
  bool removes_fail = false;

  [[nodiscard]] std::string label() const {
    std::string out = std::string(kind_name(op)) + " #" + std::to_string(nth);
    if (then_write) out += ", then the next write fails";
    if (removes_fail) out += ", and every removal fails";
    return out;
  }
};

// A fresh "shop" folder, in the canonical form the repository code works with.
class Workspace {
 public:
  Workspace() : root_(scratch_.at("shop")) {
    scratch_.mkdir("shop");
    if (auto canonical = os::canonical(root_)) root_ = *canonical;
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  testing_support::TempDir scratch_;
  std::filesystem::path root_;
};

// The file that the write at pictures[i] belongs to: the target of a rename, else the
// target of the temporary file the write opens next (a folder made for it, the write itself).
std::string written_file(const std::vector<Picture>& pictures, std::size_t i, const std::filesystem::path& root) {
  for (std::size_t k = i; k < pictures.size(); ++k) {
    const Picture& p = pictures[k];
    if (p.op == os::FaultOp::Rename) return rel_text(p.path, root);
    if (p.op != os::FaultOp::Open) continue;
    // ".{name}.{tag}.tavrel-tmp" beside "{name}".
    std::string name = os::path_to_display_string(p.path.filename());
    name = name.substr(1, name.size() - 1 - TEMP_SUFFIX.size());
    name = name.substr(0, name.rfind('.'));
    return rel_text(p.path.parent_path() / os::path_from_utf8(name), root);
  }
  return {};
}

std::size_t index_of(const std::vector<Picture>& pictures, const Picture& at) {
  return static_cast<std::size_t>(&at - pictures.data());
}

// Where two trees differ, file by file: which files are missing or extra, and where the
// bytes of a file part (its sizes and the first offset that differs). Empty when they agree.
std::string difference(const Files& got, const Files& want) {
  std::string out;
  for (const auto& [rel, bytes] : want) {
    const auto found = got.find(rel);
    if (found == got.end()) {
      out += "\n  missing: " + rel;
    } else if (found->second != bytes) {
      std::size_t k = 0;
      while (k < bytes.size() && k < found->second.size() && bytes[k] == found->second[k]) ++k;
      out += "\n  " + rel + ": " + std::to_string(found->second.size()) + " bytes instead of " +
             std::to_string(bytes.size()) + ", apart from byte " + std::to_string(k);
    }
  }
  for (const auto& [rel, bytes] : got)
    if (!want.contains(rel)) out += "\n  extra: " + rel;
  return out;
}

Run finish(const std::filesystem::path& root, Outcome outcome) {
  Run run;
  run.outcome = std::move(outcome);
  run.files = read_files(root, &run.temps);
  run.listed = listed_items(root);
  return run;
}

}  // namespace

Outcome outcome_of(const Status& status) {
  return status ? Outcome{} : Outcome{false, status.error().text};
}

std::string io_text(const std::filesystem::path& path, std::string_view description) {
  return os::path_to_display_string(path) + ": " + std::string(description);
}

std::string_view kind_name(os::FaultOp op) {
  switch (op) {
    case os::FaultOp::Read:
      return "read";
    case os::FaultOp::Open:
      return "open";
    case os::FaultOp::Write:
      return "write";
    case os::FaultOp::ShortWrite:
      return "short write";
    case os::FaultOp::Flush:
      return "flush";
    case os::FaultOp::Close:
      return "close";
    case os::FaultOp::Rename:
      return "rename";
    case os::FaultOp::CreateDir:
      return "create folder";
    case os::FaultOp::Remove:
      return "remove";
    case os::FaultOp::List:
      return "list";
    case os::FaultOp::Stat:
      return "stat";
  }
  return "?";
}

os::SysError injected_error(os::FaultOp op) {
  switch (op) {
    case os::FaultOp::Write:
    case os::FaultOp::Close:
      return os::SysError{os::WINDOWS_PATHS ? 112 : 28, {}};  // the disk is full
    case os::FaultOp::Flush:
      return os::SysError{os::WINDOWS_PATHS ? 1117 : 5, {}};  // the device failed
    default:
      return testing_support::access_denied();
  }
}

std::string injected_description(os::FaultOp op) {
  const bool wine = os::running_under_wine();
  switch (op) {
    case os::FaultOp::Write:
    case os::FaultOp::Close:
      if (!os::WINDOWS_PATHS) return "No space left on device (os error 28)";
      return wine ? "Disk full. (os error 112)" : "There is not enough space on the disk. (os error 112)";
    case os::FaultOp::Flush:
      if (!os::WINDOWS_PATHS) return "Input/output error (os error 5)";
      return wine ? "I/O device error. (os error 1117)"
                  : "The request could not be performed because of an I/O device error. (os error 1117)";
    default:
      if (!os::WINDOWS_PATHS) return "Permission denied (os error 13)";
      return wine ? "Access denied. (os error 5)" : "Access is denied. (os error 5)";
  }
}

std::string Coverage::summary() const {
  std::string out;
  std::size_t total = 0;
  for (os::FaultOp op : DRIVEN_KINDS) {
    const auto found = points.find(op);
    const std::size_t n = found == points.end() ? 0 : found->second;
    total += n;
    out += std::string(kind_name(op)) + " " + std::to_string(n) + ", ";
  }
  return out + "points " + std::to_string(total) + ", runs " + std::to_string(runs) + " (" +
         std::to_string(refused_cleanups) + " with the cleanup's removal refused too)";
}

Coverage drive(const WritePath& path) {
  SCOPED_TRACE(path.name);
  Coverage coverage;

  // ---- the clean run, with a picture before every call that can be made to fail ----
  Workspace clean;
  path.arrange(clean.root());
  const Files before = read_files(clean.root(), nullptr);
  std::vector<Picture> pictures;
  std::mutex mutex;
  Run done;
  {
    testing_support::ScopedFaults hook(
        [&](os::FaultOp op, const std::filesystem::path& p) -> std::optional<os::SysError> {
          if (IN_HOOK) return std::nullopt;
          HookGuard guard;
          std::lock_guard lock(mutex);
          if (driven(op))
            pictures.push_back(Picture{op, p, read_files(clean.root(), nullptr), listed_items(clean.root())});
          return std::nullopt;
        });
    done = finish(clean.root(), in_fresh_thread([&] { return path.act(clean.root()); }));
  }
  coverage.runs = 1;

  Files after = before;
  for (const auto& [rel, bytes] : path.changes) {
    if (bytes)
      after[rel] = *bytes;
    else
      after.erase(rel);
  }
  EXPECT_EQ(done.outcome, path.success) << "the run without faults";
  EXPECT_EQ(difference(done.files, after), "") << "the run without faults";
  EXPECT_EQ(done.temps, std::vector<std::string>{}) << "the run without faults";

  // At every step of the clean run each file holds its old bytes or its new ones (or is
  // absent where it was or will be), and the listing shows no temporary file.
  std::set<std::string> names;
  for (const auto& [rel, bytes] : before) names.insert(rel);
  for (const auto& [rel, bytes] : after) names.insert(rel);
  for (const Picture& picture : pictures)
    for (const auto& [rel, bytes] : picture.files) names.insert(rel);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const Picture& picture = pictures[i];
    for (const std::string& rel : names) {
      auto value = [&](const Files& files) -> std::optional<std::string> {
        const auto found = files.find(rel);
        return found == files.end() ? std::nullopt : std::optional<std::string>(found->second);
      };
      const std::optional<std::string> now = value(picture.files);
      bool allowed = now == value(before) || now == value(after);
      if (!allowed && now) {
        const auto passing = path.passing.find(rel);
        if (passing != path.passing.end())
          for (const std::string& bytes : passing->second) allowed = allowed || bytes == *now;
      }
      EXPECT_TRUE(allowed) << rel << " before " << kind_name(picture.op) << " "
                           << os::path_to_display_string(picture.path) << " holds neither its old nor its new bytes";
    }
    for (const std::string& listed : picture.listed)
      EXPECT_FALSE(listed.ends_with(TEMP_SUFFIX)) << "the listing shows " << listed;
  }

  // ---- one run per injection point ----
  std::map<os::FaultOp, std::vector<std::size_t>> of_kind;  // picture indexes by kind, in call order
  for (std::size_t i = 0; i < pictures.size(); ++i) of_kind[pictures[i].op].push_back(i);

  std::vector<Injection> injections;
  for (os::FaultOp op : DRIVEN_KINDS) {
    const std::size_t count = of_kind[op].size();
    coverage.points[op] = count;
    for (std::size_t n = 1; n <= count; ++n) {
      injections.push_back(Injection{op, n});
      if (op == os::FaultOp::ShortWrite) injections.push_back(Injection{op, n, true});
      // Where a temporary file exists when the call fails, its cleanup is made to fail too.
      if (op == os::FaultOp::Write || op == os::FaultOp::Flush || op == os::FaultOp::Close || op == os::FaultOp::Rename)
        injections.push_back(Injection{op, n, false, true});
      if (op == os::FaultOp::ShortWrite) injections.push_back(Injection{op, n, true, true});
    }
  }

  for (const Injection& injection : injections) {
    SCOPED_TRACE(injection.label());
    const Picture& at = pictures[of_kind[injection.op][injection.nth - 1]];
    Workspace work;
    path.arrange(work.root());
    std::map<os::FaultOp, std::size_t> seen;
    std::optional<FailedCall> failed;
    std::string injected_at;
    bool short_done = false;
    std::size_t writes_after_short = 0;
    bool refused_remove = false;
    Run run;
    {
      testing_support::ScopedFaults hook(
          [&](os::FaultOp op, const std::filesystem::path& p) -> std::optional<os::SysError> {
            if (IN_HOOK) return std::nullopt;
            std::lock_guard lock(mutex);
            const std::size_t n = ++seen[op];
            if (op == injection.op && n == injection.nth) {
              injected_at = call_text(op, p, work.root());
              if (op == os::FaultOp::ShortWrite) {
                short_done = true;
                return os::SysError{};  // the write takes half; the error isn't used
              }
              failed = FailedCall{op, p, injected_description(op)};
              return injected_error(op);
            }
            // The write call asked right after the short one is that same call; the one after it fails.
            if (injection.then_write && short_done && op == os::FaultOp::Write && ++writes_after_short == 2) {
              failed = FailedCall{op, p, injected_description(op)};
              return injected_error(op);
            }
            if (injection.removes_fail && op == os::FaultOp::Remove) {
              refused_remove = true;
              return injected_error(op);
            }
            return std::nullopt;
          });
      run = finish(work.root(), in_fresh_thread([&] { return path.act(work.root()); }));
    }
    ++coverage.runs;
    if (refused_remove) ++coverage.refused_cleanups;

    // The run reached the same call as the clean one: the pictures apply.
    EXPECT_EQ(injected_at, call_text(at.op, at.path, clean.root())) << "the runs went apart";

    if (injection.op == os::FaultOp::ShortWrite && !injection.then_write) {
      // A short write is no failure: the rest is written and the run succeeds.
      EXPECT_EQ(run.outcome, path.success);
      EXPECT_EQ(difference(run.files, after), "");
      EXPECT_EQ(run.temps, std::vector<std::string>{});
      EXPECT_EQ(run.listed, done.listed);
      continue;
    }
    if (!failed) {
      ADD_FAILURE() << "no call failed";
      continue;
    }
    // The file a write was about to touch is the temporary one beside its target.
    if (failed->op == os::FaultOp::Open || failed->op == os::FaultOp::Write || failed->op == os::FaultOp::Flush ||
        failed->op == os::FaultOp::Close) {
      EXPECT_TRUE(is_temp_name(name_text(failed->path))) << os::path_to_display_string(failed->path);
    }

    const Outcome expected =
        path.on_failure ? path.on_failure(*failed) : Outcome{false, io_text(failed->path, failed->description)};
    EXPECT_EQ(run.outcome, expected);
    if (!path.goes_on) {
      EXPECT_EQ(difference(run.files, at.files), "") << "the tree isn't the one the call found";
      EXPECT_EQ(run.listed, at.listed);
    } else {
      // The file whose write failed: the target of the write the call belongs to.
      Files want = after;
      const std::string file = written_file(pictures, index_of(pictures, at), clean.root());
      if (const auto old = at.files.find(file); old != at.files.end())
        want[file] = old->second;
      else
        want.erase(file);
      EXPECT_EQ(difference(run.files, want), "") << "only " << file << " may keep its bytes";
    }
    if (!injection.removes_fail) {
      EXPECT_EQ(run.temps, std::vector<std::string>{}) << "a temporary file was left";
    } else {
      for (const std::string& rel : run.temps) {
        const std::size_t slash = rel.rfind('/');
        EXPECT_TRUE(is_temp_name(slash == std::string::npos ? rel : rel.substr(slash + 1))) << rel;
        EXPECT_TRUE(watch::is_ignored(rel)) << "the watcher would report " << rel;
      }
    }
  }
  return coverage;
}

std::filesystem::path at(const std::filesystem::path& root, std::string_view rel) {
  std::filesystem::path p = root;
  std::size_t i = 0;
  while (i <= rel.size()) {
    std::size_t j = rel.find('/', i);
    if (j == std::string_view::npos) j = rel.size();
    if (j > i) p /= os::path_from_utf8(rel.substr(i, j - i));
    i = j + 1;
  }
  return p;
}

void put(const std::filesystem::path& root, std::string_view rel, std::string_view bytes) {
  const std::filesystem::path file = at(root, rel);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "couldn't write fixture " << rel;
}

}  // namespace write_faults
