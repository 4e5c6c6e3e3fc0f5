// Captures what the process writes to standard error while it lives, by pointing fd 2 at a
// temporary file. text() gives the capture with colour escapes removed.
#pragma once

#include <string>

namespace tolvane::testing {

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Everything written so far, escapes removed.
  std::string text();

 private:
  int saved_fd_;
  int file_fd_;
};

}  // namespace tolvane::testing
