// The system calls the file helpers make for writing (and the bounded read),
// behind a replaceable table, so tests can inject failures that permissions
// cannot cause under root, or a file that grows while it is read.
#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace vorl::base::files_seam {

struct Calls {
  ssize_t (*write)(int fd, const void* data, size_t size) = nullptr;
  int (*fsync)(int fd) = nullptr;
  int (*rename)(const char* from, const char* to) = nullptr;
  int (*renameat)(int from_dir, const char* from, int to_dir, const char* to) = nullptr;
  int (*linkat)(int from_dir, const char* from, int to_dir, const char* to, int flags) = nullptr;
  // The real calls unless replaced, so a table written out with the five
  // above still reads and syncs.
  int (*syncfs)(int fd) = ::syncfs;
  ssize_t (*read)(int fd, void* data, size_t size) = ::read;
};

// The table in use; the real system calls unless a test replaced them.
Calls& calls();

// Replaces the table for its lifetime. For single-threaded tests only.
class ScopedCalls {
 public:
  explicit ScopedCalls(const Calls& replacement) : saved_(calls()) { calls() = replacement; }
  ~ScopedCalls() { calls() = saved_; }
  ScopedCalls(const ScopedCalls&) = delete;
  ScopedCalls& operator=(const ScopedCalls&) = delete;

 private:
  Calls saved_;
};

}  // namespace vorl::base::files_seam
