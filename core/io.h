// The process's file access as the game sees it: open read-only relative to the working
// directory, read, close. The game holds it as an interface so that tests can serve files from
// memory and the process start-up can bind it to the operating system.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

namespace tolvane {

struct FileHandle {
  intptr_t value;
};

struct IoInterface {
  struct VTable {
    // Opens for reading only, following symbolic links, taking no lock and never waiting (a named
    // pipe without a writer opens and reads as empty). Fails with one of the open error names
    // (FileNotFound, AccessDenied, NotDir, ..., Unexpected).
    Result<FileHandle> (*openFile)(void* ctx, const char* path);
    // Up to `capacity` bytes into `buffer`; 0 at the end of the file. Fails with ReadFailed.
    Result<size_t> (*read)(void* ctx, FileHandle file, void* buffer, size_t capacity);
    // The bytes from the current position to the end, when the system knows them; else -1.
    int64_t (*remainingSize)(void* ctx, FileHandle file);
    void (*closeFiles)(void* ctx, const FileHandle* files, size_t count);
  };

  void* ctx;
  const VTable* vtable;
};

inline Result<FileHandle> ioOpenFile(IoInterface io, const char* path) {
  return io.vtable->openFile(io.ctx, path);
}

inline void ioCloseFiles(IoInterface io, const FileHandle* files, size_t count) {
  io.vtable->closeFiles(io.ctx, files, count);
}

// Reads a file through a 1024-byte buffer.
class FileReader {
 public:
  static constexpr size_t kBufferSize = 1024;

  FileReader(IoInterface io, FileHandle file) : io_(io), file_(file) {}

  // Bytes read from the file but not yet taken.
  const unsigned char* buffered() const { return buffer_ + start_; }
  size_t bufferedLength() const { return end_ - start_; }
  void take(size_t count) { start_ += count; }

  // Refills the buffer; gives false at the end of the file.
  Result<bool> fill();
  // Reads straight into `destination`, bypassing the buffer (used once it is empty); 0 at the end.
  Result<size_t> readInto(void* destination, size_t capacity);
  int64_t remainingSize() const;

 private:
  IoInterface io_;
  FileHandle file_;
  unsigned char buffer_[kBufferSize];
  size_t start_ = 0;
  size_t end_ = 0;
};

inline Result<bool> FileReader::fill() {
  Result<size_t> count = io_.vtable->read(io_.ctx, file_, buffer_, kBufferSize);
  if (!count) return count.error();
  start_ = 0;
  end_ = *count;
  return *count != 0;
}

inline Result<size_t> FileReader::readInto(void* destination, size_t capacity) {
  return io_.vtable->read(io_.ctx, file_, destination, capacity);
}

inline int64_t FileReader::remainingSize() const {
  int64_t size = io_.vtable->remainingSize(io_.ctx, file_);
  return size < 0 ? size : size + static_cast<int64_t>(end_ - start_);
}

}  // namespace tolvane
