/*
 * Swaps descriptor 2 for an unlinked temporary file on construction and puts the saved duplicate
 * back on destruction. Flushing before each switch keeps buffered bytes with the destination they
 * were written for.
 */
#include "support/stderr_capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tolvane::testing {

StderrCapture::StderrCapture() {
  std::fflush(stderr);
  char path[] = "/tmp/tolvane-stderr-XXXXXX";
  file_fd_ = mkstemp(path);
  unlink(path);
  saved_fd_ = dup(STDERR_FILENO);
  dup2(file_fd_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
  std::fflush(stderr);
  dup2(saved_fd_, STDERR_FILENO);
  close(saved_fd_);
  close(file_fd_);
}

std::string StderrCapture::text() {
  std::fflush(stderr);
  std::string raw;
  char chunk[4096];
  ssize_t count;
  off_t offset = 0;
  // pread leaves the file offset, which fd 2 shares, where it is, so later writes still append.
  while ((count = pread(file_fd_, chunk, sizeof chunk, offset)) > 0) {
    raw.append(chunk, static_cast<size_t>(count));
    offset += count;
  }
  std::string plain;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1b') {
      while (i < raw.size() && raw[i] != 'm') ++i;
      continue;
    }
    plain += raw[i];
  }
  return plain;
}

}  // namespace tolvane::testing
