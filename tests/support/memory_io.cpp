/*
 * Serves file calls from the maps of one MemoryIo, whose address travels as ctx through a shared
 * static table. An open ties a fresh handle number to a file entry and a position, reads move that
 * position on, and a close drops the handle's entry.
 */
#include "support/memory_io.h"

#include <cstring>

namespace tolvane::testing {

IoInterface MemoryIo::io() {
  static const IoInterface::VTable vtable = {openOp, readOp, sizeOp, closeOp};
  return IoInterface{this, &vtable};
}

Result<FileHandle> MemoryIo::openOp(void* ctx, const char* path) {
  auto* self = static_cast<MemoryIo*>(ctx);
  if (auto error = self->open_errors_.find(path); error != self->open_errors_.end()) {
    return error->second;
  }
  auto found = self->files_.find(path);
  if (found == self->files_.end()) return Error::FileNotFound;
  ++self->opens_;
  intptr_t handle = self->next_handle_++;
  // The entry points into files_, so its path must stay there while the handle is open; inserting
  // other files leaves it in place.
  self->open_[handle] = Open{&found->second, 0};
  return FileHandle{handle};
}

Result<size_t> MemoryIo::readOp(void* ctx, FileHandle handle, void* buffer, size_t capacity) {
  auto* self = static_cast<MemoryIo*>(ctx);
  self->reads_.push_back(capacity);
  Open& open = self->open_.at(handle.value);
  const File& file = *open.file;
  if (open.position >= file.fail_after) return Error::ReadFailed;
  // With 10 bytes of text, chunk 4 and fail_after 6, roomy reads give 4, then 2, then ReadFailed.
  size_t count = file.text.size() - open.position;
  if (count > capacity) count = capacity;
  if (count > file.chunk) count = file.chunk;
  if (count > file.fail_after - open.position) count = file.fail_after - open.position;
  std::memcpy(buffer, file.text.data() + open.position, count);
  open.position += count;
  return count;
}

int64_t MemoryIo::sizeOp(void* ctx, FileHandle handle) {
  auto* self = static_cast<MemoryIo*>(ctx);
  const Open& open = self->open_.at(handle.value);
  if (!open.file->size_known) return -1;
  return static_cast<int64_t>(open.file->text.size() - open.position);
}

void MemoryIo::closeOp(void* ctx, const FileHandle* handles, size_t count) {
  auto* self = static_cast<MemoryIo*>(ctx);
  // Runs before the handles go, once per call however many are closed.
  if (self->on_close) self->on_close();
  for (size_t i = 0; i < count; ++i) {
    self->open_.erase(handles[i].value);
    ++self->closes_;
  }
}

}  // namespace tolvane::testing
