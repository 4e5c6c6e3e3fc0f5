// File access served from memory for tests: named files with their texts, an optional open
// error per path, reads in chunks of a chosen size, a read error after a chosen byte count, and
// a count of open and close calls so tests can check that every opened file is closed once. The
// room each read offered is kept, and a hook runs at each close, for tests of the reading order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/io.h"

namespace tolvane::testing {

class MemoryIo {
 public:
  struct File {
    std::string text;
    bool size_known = true;
    size_t chunk = 1 << 20;          // at most this many bytes per read
    size_t fail_after = SIZE_MAX;    // reads past this many bytes fail
  };

  IoInterface io();

  void put(const std::string& path, std::string text) { files_[path].text = std::move(text); }
  File& file(const std::string& path) { return files_[path]; }
  void remove(const std::string& path) {
    files_.erase(path);
    open_errors_.erase(path);
  }
  void failOpen(const std::string& path, Error error) { open_errors_[path] = error; }

  int opens() const { return opens_; }
  int closes() const { return closes_; }
  // The capacity of every read, in order, whatever file it was.
  const std::vector<size_t>& reads() const { return reads_; }
  std::function<void()> on_close;

 private:
  struct Open {
    const File* file;
    size_t position;
  };

  static Result<FileHandle> openOp(void* ctx, const char* path);
  static Result<size_t> readOp(void* ctx, FileHandle handle, void* buffer, size_t capacity);
  static int64_t sizeOp(void* ctx, FileHandle handle);
  static void closeOp(void* ctx, const FileHandle* handles, size_t count);

  std::map<std::string, File> files_;
  std::map<std::string, Error> open_errors_;
  std::map<intptr_t, Open> open_;
  intptr_t next_handle_ = 1;
  int opens_ = 0;
  int closes_ = 0;
  std::vector<size_t> reads_;
};

}  // namespace tolvane::testing
