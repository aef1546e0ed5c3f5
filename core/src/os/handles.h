// The handle kit, kernel half: owners for the handles the OS layer opens (files,
// events, find handles on Windows; file descriptors and folder streams elsewhere).
// An owner moves, never copies, and releases its handle exactly once. The window
// half (GDI objects, device contexts, menus, windows, COM pointers) is
// windows/src/base/handles.h, on the same template.
#pragma once

#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace handles {

// Traits name the handle type, its empty value and how it is released:
//   struct Traits { using value_type = ...; static value_type invalid() noexcept; static void close(value_type)
//   noexcept; };
template <class Traits>
class Unique {
 public:
  using value_type = typename Traits::value_type;

  Unique() noexcept = default;
  explicit Unique(value_type value) noexcept : value_(value) {}
  Unique(Unique&& other) noexcept : value_(other.release()) {}
  Unique& operator=(Unique&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  ~Unique() { reset(); }

  [[nodiscard]] value_type get() const noexcept { return value_; }
  [[nodiscard]] explicit operator bool() const noexcept { return value_ != Traits::invalid(); }
  // Gives the handle up without releasing it (for a release whose result matters).
  [[nodiscard]] value_type release() noexcept { return std::exchange(value_, Traits::invalid()); }
  void reset(value_type value = Traits::invalid()) noexcept {
    value_type old = std::exchange(value_, value);
    if (old != Traits::invalid()) Traits::close(old);
  }

 private:
  value_type value_ = Traits::invalid();
};

// Traits of a handle whose empty value is null and that one call releases.
template <class H, auto Release>
struct NullIsEmpty {
  using value_type = H;
  static H invalid() noexcept { return nullptr; }
  static void close(H h) noexcept { (void)Release(h); }
};

#ifdef _WIN32

// Traits of a handle whose empty value is INVALID_HANDLE_VALUE (CreateFileW, FindFirstFileExW).
template <auto Release>
struct InvalidIsEmpty {
  using value_type = HANDLE;
  static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) noexcept { (void)Release(h); }
};

using File = Unique<InvalidIsEmpty<&::CloseHandle>>;         // CreateFileW and its kin
using Find = Unique<InvalidIsEmpty<&::FindClose>>;           // FindFirstFileExW's search
using Kernel = Unique<NullIsEmpty<HANDLE, &::CloseHandle>>;  // events, threads, processes

#else

struct FdTraits {
  using value_type = int;
  static int invalid() noexcept { return -1; }
  static void close(int fd) noexcept { (void)::close(fd); }
};
using Fd = Unique<FdTraits>;
using Dir = Unique<NullIsEmpty<DIR*, &::closedir>>;

#endif

}  // namespace handles
