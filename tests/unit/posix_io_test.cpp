// The process's file access over POSIX calls, on a scratch directory: how open failures map onto
// the game's error names, busy and interrupted calls tried again, and reading a file through it
// and through the 1024-byte reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/io.h"
#include "core/posix_api.h"
#include "core/process.h"
#include "support/fake_sdl.h"

namespace tolvane {
namespace {

// Runs the process's real file calls against files made in a fresh temporary directory, which is
// removed again after each test. Tests lay out files with write(), open them by full path through
// io, and then look either at the error or at the handle's reads and remaining size. Handles that
// open are passed to ioCloseFiles at the end of the test, before TearDown deletes the directory.
// The longest test moves one handle from direct reads to a FileReader, so both share a single file
// position.
class PosixIo : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this has to be a writable array; dir_ is copied from
    // it only after the call has filled in the real name.
    char pattern[] = "/tmp/tolvane-io-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
    EXPECT_FALSE(error) << error.message();
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // The mode is set by chmod after writing, so the process's umask cannot alter it. Empty text
  // passes too, since fwrite then returns 0, equal to its size.
  void write(const std::string& name, const std::string& text, mode_t mode = 0644) {
    FILE* file = std::fopen(path(name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
    std::fclose(file);
    ASSERT_EQ(chmod(path(name).c_str(), mode), 0);
  }

  IoInterface io = processIo();
  std::string dir_;
};

TEST_F(PosixIo, OpenErrors) {
  write("level.zon", ".{}");
  ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink(path("gone.zon").c_str(), path("dangling.zon").c_str()), 0);
  struct Case {
    std::string path;
    Error error;
  };
  const Case kCases[] = {
      {path("missing.zon"), Error::FileNotFound},
      {path("folder/missing.zon"), Error::FileNotFound},
      {path("dangling.zon"), Error::FileNotFound},  // the link is followed
      {"", Error::FileNotFound},
      {path("level.zon/inner.zon"), Error::NotDir},
      {path(std::string(300, 'n')), Error::BadPathName},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    Result<FileHandle> opened = ioOpenFile(io, c.path.c_str());
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), c.error);
  }
}

// Stands in for open and read: each call takes the next errno of its script and fails with it,
// or, at 0 or once the script is used up, makes the real call.
struct ScriptedCalls {
  static inline std::deque<int> opens;
  static inline std::deque<int> reads;
  static inline int open_calls = 0;
  static inline int read_calls = 0;

  static int next(std::deque<int>& script) {
    if (script.empty()) return 0;
    int error = script.front();
    script.pop_front();
    return error;
  }
  static int open(const char* path, int flags, ...) {
    ++open_calls;
    if (int error = next(opens); error != 0) {
      errno = error;
      return -1;
    }
    return ::open(path, flags);
  }
  static ssize_t read(int fd, void* buffer, size_t capacity) {
    ++read_calls;
    if (int error = next(reads); error != 0) {
      errno = error;
      return -1;
    }
    return ::read(fd, buffer, capacity);
  }

  ScriptedCalls(std::deque<int> open_errors, std::deque<int> read_errors) : saved(posix) {
    opens = std::move(open_errors);
    reads = std::move(read_errors);
    open_calls = read_calls = 0;
    posix.open = open;
    posix.read = read;
  }
  ~ScriptedCalls() { posix = saved; }
  ScriptedCalls(const ScriptedCalls&) = delete;
  ScriptedCalls& operator=(const ScriptedCalls&) = delete;

  PosixApi saved;
};

// A busy file is tried 14 times, with pauses of 0, 1, 2, 4 ... 2048 ms between the tries (SDL's
// delay, faked here); an interrupted open or read is tried again at once, with no pause.
TEST_F(PosixIo, BusyAndInterruptedCallsAreTriedAgain) {
  write("level.zon", ".{}");
  std::vector<uint64_t> all_pauses;
  for (uint64_t ms = 0; ms <= 2048; ms = ms == 0 ? 1 : ms * 2) all_pauses.push_back(ms * 1000000);
  ASSERT_EQ(all_pauses.size(), 13u);
  struct Case {
    const char* name;
    std::deque<int> open_errors;
    std::deque<int> read_errors;
    bool opened;
    Error error;  // of the open when it fails, else of the read when `read_fails`
    int open_calls;
    std::vector<uint64_t> delays;
    bool read_fails = false;
  };
  const Case kCases[] = {
      {"busy at every try", std::deque<int>(20, EBUSY), {}, false, Error::FileBusy, 14, all_pauses},
      {"busy at 13 tries, then free", std::deque<int>(13, ETXTBSY), {}, true, {}, 14, all_pauses},
      {"busy twice, then missing",
       {EBUSY, EBUSY, ENOENT},
       {},
       false,
       Error::FileNotFound,
       3,
       {0, 1000000}},
      {"open interrupted", {EINTR, EINTR, EINTR}, {}, true, {}, 4, {}},
      {"read interrupted", {}, {EINTR, EINTR}, true, {}, 1, {}},
      {"read fails", {}, {EIO}, true, Error::ReadFailed, 1, {}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::FakeSdl fake;
    ScriptedCalls calls(c.open_errors, c.read_errors);
    Result<FileHandle> opened = ioOpenFile(io, path("level.zon").c_str());
    EXPECT_EQ(ScriptedCalls::open_calls, c.open_calls);
    EXPECT_EQ(fake.delays, c.delays);
    ASSERT_EQ(opened.ok(), c.opened);
    if (!c.opened) {
      EXPECT_EQ(opened.error(), c.error);
      continue;
    }
    char buffer[8];
    Result<size_t> read = io.vtable->read(io.ctx, *opened, buffer, sizeof buffer);
    ioCloseFiles(io, &*opened, 1);
    EXPECT_EQ(ScriptedCalls::read_calls, static_cast<int>(c.read_errors.size()) + !c.read_fails);
    EXPECT_TRUE(fake.delays == c.delays) << "a read waits for nothing";
    ASSERT_EQ(read.ok(), !c.read_fails);
    if (c.read_fails) {
      EXPECT_EQ(read.error(), c.error);
    } else {
      EXPECT_EQ(std::string(buffer, *read), ".{}");
    }
  }
}

TEST_F(PosixIo, UnreadableFileIsAccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their permissions";
  write("secret.zon", ".{}", 0200);
  Result<FileHandle> opened = ioOpenFile(io, path("secret.zon").c_str());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), Error::AccessDenied);
}

// A directory opens for reading; its read is what fails, and its size is not known.
TEST_F(PosixIo, DirectoryOpensButCannotBeRead) {
  Result<FileHandle> opened = ioOpenFile(io, dir_.c_str());
  ASSERT_TRUE(opened.ok());
  char buffer[16];
  Result<size_t> read = io.vtable->read(io.ctx, *opened, buffer, sizeof buffer);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), Error::ReadFailed);
  EXPECT_EQ(io.vtable->remainingSize(io.ctx, *opened), -1);
  ioCloseFiles(io, &*opened, 1);
}

TEST_F(PosixIo, ReadsAndCountsWhatRemains) {
  std::string text;
  // Running numbers make the text differ from place to place, so a read from the wrong offset
  // shows up in the comparisons.
  for (int i = 0; text.size() < 3000; ++i) text += std::to_string(i) + ",";
  text.resize(3000);
  write("level1.zon", text);

  Result<FileHandle> opened = ioOpenFile(io, path("level1.zon").c_str());
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(io.vtable->remainingSize(io.ctx, *opened), 3000);
  char part[1000];
  Result<size_t> first = io.vtable->read(io.ctx, *opened, part, sizeof part);
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(*first, 1000u);
  EXPECT_EQ(std::string(part, 1000), text.substr(0, 1000));
  EXPECT_EQ(io.vtable->remainingSize(io.ctx, *opened), 2000);

  // The reader counts what it holds in its buffer as remaining too.
  FileReader reader(io, *opened);
  Result<bool> filled = reader.fill();
  ASSERT_TRUE(filled.ok());
  EXPECT_TRUE(*filled);
  ASSERT_EQ(reader.bufferedLength(), FileReader::kBufferSize);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.buffered()), 24),
            text.substr(1000, 24));
  reader.take(24);
  // 1000 bytes were read directly and 1024 went into the buffer, leaving 976 in the file; with
  // 1000 still buffered after the take, that makes 1976.
  EXPECT_EQ(reader.remainingSize(), 2000 - 24);

  std::string rest;
  char chunk[700];
  for (;;) {
    Result<size_t> count = reader.readInto(chunk, sizeof chunk);
    ASSERT_TRUE(count.ok());
    if (*count == 0) break;
    rest.append(chunk, *count);
  }
  EXPECT_EQ(rest, text.substr(2024));
  EXPECT_EQ(io.vtable->remainingSize(io.ctx, *opened), 0);
  Result<bool> at_end = reader.fill();
  ASSERT_TRUE(at_end.ok());
  EXPECT_FALSE(*at_end);

  // The descriptor number is kept so that it can be probed after the close.
  int fd = static_cast<int>(opened->value);
  ioCloseFiles(io, &*opened, 1);
  errno = 0;
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the file is closed";
  EXPECT_EQ(errno, EBADF);
}

TEST_F(PosixIo, EmptyFile) {
  write("empty.zon", "");
  Result<FileHandle> opened = ioOpenFile(io, path("empty.zon").c_str());
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(io.vtable->remainingSize(io.ctx, *opened), 0);
  char buffer[8];
  Result<size_t> read = io.vtable->read(io.ctx, *opened, buffer, sizeof buffer);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, 0u);
  ioCloseFiles(io, &*opened, 1);
}

// A named pipe in place of a level file: the open never waits for a writer. Without one the pipe
// reads as empty; with one, reads wait for its bytes as they would on any pipe.
TEST_F(PosixIo, NamedPipeOpensWithoutWaitingForAWriter) {
  ASSERT_EQ(mkfifo(path("pipe.zon").c_str(), 0644), 0);
  // Should the open block, a writer comes after two seconds to set it free, and the test fails.
  std::atomic<bool> opened_alone{false};
  std::atomic<bool> rescued{false};
  std::thread rescuer([&] {
    for (int i = 0; i < 200 && !opened_alone; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (opened_alone) return;
    rescued = true;
    int writer = open(path("pipe.zon").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  });
  Result<FileHandle> opened = ioOpenFile(io, path("pipe.zon").c_str());
  opened_alone = true;
  rescuer.join();
  EXPECT_FALSE(rescued) << "the open waited for a writer";
  ASSERT_TRUE(opened.ok());
  char buffer[8];
  Result<size_t> read = io.vtable->read(io.ctx, *opened, buffer, sizeof buffer);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, 0u);
  EXPECT_EQ(io.vtable->remainingSize(io.ctx, *opened), -1);
  ioCloseFiles(io, &*opened, 1);

  // A writer already there, whose bytes come a moment after the read has begun.
  int writer = open(path("pipe.zon").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  opened = ioOpenFile(io, path("pipe.zon").c_str());
  ASSERT_TRUE(opened.ok());
  std::thread late([writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(::write(writer, ".{}", 3), 3);
    close(writer);
  });
  std::string text;
  for (;;) {
    Result<size_t> count = io.vtable->read(io.ctx, *opened, buffer, sizeof buffer);
    if (!count.ok() || *count == 0) break;
    text.append(buffer, *count);
  }
  late.join();
  EXPECT_EQ(text, ".{}");
  ioCloseFiles(io, &*opened, 1);
}

}  // namespace
}  // namespace tolvane
