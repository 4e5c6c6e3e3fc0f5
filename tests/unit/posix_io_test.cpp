// The process's file access over POSIX calls, on a scratch directory: how open failures map onto
// the game's error names, and reading a file through it and through the 1024-byte reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/io.h"
#include "core/process.h"

namespace tolvane {
namespace {

class PosixIo : public ::testing::Test {
 protected:
  void SetUp() override {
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
