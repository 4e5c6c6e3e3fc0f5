// File access over POSIX calls: read-only opens relative to the working directory (symbolic
// links followed, no lock), with errno mapped onto the game's open error names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/posix_api.h"
#include "core/process.h"
#include "core/sdl_api.h"

namespace tolvane {

namespace {

// How many times a busy file is tried before FileBusy is reported.
constexpr int kBusyTries = 14;

Error openError(int error) {
  switch (error) {
    case ENOENT:
      return Error::FileNotFound;
    case EACCES:
    case EPERM:
      return Error::AccessDenied;
    case ENOTDIR:
      return Error::NotDir;
    case ENAMETOOLONG:
    case EILSEQ:
    case EINVAL:
      return Error::BadPathName;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return Error::NoDevice;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK:  // a non-blocking open refused by another program's lease
      return Error::FileBusy;
    default:
      return Error::Unexpected;
  }
}

Result<FileHandle> openFile(void*, const char* path) {
  uint64_t pause = 0;
  for (int attempt = 1;; ++attempt) {
    // Without O_NONBLOCK a named pipe with no writer would hold the open (and the frame) until
    // one appears; with it such a pipe reads as empty. Reads then wait as usual again.
    int fd = posix.open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      int flags = fcntl(fd, F_GETFL);
      if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      return FileHandle{fd};
    }
    if (errno == EINTR) continue;
    Error error = openError(errno);
    if (error != Error::FileBusy || attempt == kBusyTries) return error;
    // Pauses of 0, 1, 2, 4 ... 2048 ms between the tries, through SDL's delay like every wait.
    sdl.DelayNS(pause * 1000000);
    pause = pause == 0 ? 1 : pause * 2;
  }
}

Result<size_t> readFile(void*, FileHandle file, void* buffer, size_t capacity) {
  for (;;) {
    ssize_t count = posix.read(static_cast<int>(file.value), buffer, capacity);
    if (count >= 0) return static_cast<size_t>(count);
    if (errno != EINTR) return Error::ReadFailed;
  }
}

int64_t remainingSize(void*, FileHandle file) {
  struct stat info;
  int fd = static_cast<int>(file.value);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  off_t position = lseek(fd, 0, SEEK_CUR);
  if (position < 0 || position > info.st_size) return -1;
  return static_cast<int64_t>(info.st_size - position);
}

void closeFiles(void*, const FileHandle* files, size_t count) {
  for (size_t i = 0; i < count; ++i) close(static_cast<int>(files[i].value));
}

const IoInterface::VTable kPosixVTable = {openFile, readFile, remainingSize, closeFiles};

}  // namespace

IoInterface processIo() { return IoInterface{nullptr, &kPosixVTable}; }

}  // namespace tolvane
