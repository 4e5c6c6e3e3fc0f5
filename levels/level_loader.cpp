// Loading a level into play. Everything a load needs only while it runs (the file's text, the
// parsed records) lives in one arena released at the end; only the platform and bomb arrays
// that the Play state keeps come from the game's allocator.
#include "levels/level_loader.h"

#include "core/arena.h"
#include "core/log.h"
#include "core/states.h"
#include "core/text_buffer.h"
#include "levels/level.h"

namespace tolvane {

const char* const levelFiles[kLevelCount] = {
    "assets/level1.zon", "assets/level2.zon", "assets/level3.zon",
    "assets/level4.zon", "assets/level5.zon",
};

namespace {

void logLoadFailure(uint64_t index, Error error) {
  LogLine()
      .add("Failed to load level '")
      .add(levelFiles[index])
      .add("' with ID ")
      .add(index)
      .add(": error.")
      .add(errorName(error))
      .write(LogLevel::Info);
}

void logCopyFailure(uint64_t index) {
  LogLine()
      .add("Failed to init level '")
      .add(levelFiles[index])
      .add("' with ID ")
      .add(index)
      .write(LogLevel::Info);
}

// Reads from the reader until the end of the file. Reads go straight into the text's free room
// once there is a buffer's worth of it, so a file whose size is known is copied only once.
Status readWhole(FileReader& reader, TextBuffer& text) {
  int64_t remaining = reader.remainingSize();
  if (remaining > 0 && !text.ensureTotalCapacity(static_cast<uint64_t>(remaining))) {
    return Error::OutOfMemory;
  }
  for (;;) {
    if (reader.bufferedLength() > 0) {
      if (!text.write(reader.buffered(), reader.bufferedLength())) return Error::OutOfMemory;
      reader.take(reader.bufferedLength());
      continue;
    }
    if (text.unusedCapacityLength() >= FileReader::kBufferSize) {
      Result<size_t> count = reader.readInto(text.unusedCapacity(), text.unusedCapacityLength());
      if (!count) return Error::ReadFailed;
      if (*count == 0) return {};
      text.commit(*count);
      continue;
    }
    Result<bool> filled = reader.fill();
    if (!filled) return Error::ReadFailed;
    if (!*filled) return {};
  }
}

// Reads and parses the level file; the file is closed before this returns, on every path.
Result<Level> readLevel(Game& game, uint64_t index, Allocator arena) {
  Result<FileHandle> file = ioOpenFile(game.io, levelFiles[index]);
  if (!file) return file.error();
  FileReader reader(game.io, *file);
  TextBuffer buffer(arena);
  Status read = readWhole(reader, buffer);
  Result<OwnedText> text = read ? buffer.toOwnedText() : Result<OwnedText>(read.error());
  if (!text) {
    ioCloseFiles(game.io, &*file, 1);
    return text.error();
  }
  Result<Level> level = parseLevel(arena, text->bytes, text->length);
  ioCloseFiles(game.io, &*file, 1);
  return level;
}

// The arrays the Play state owns, copied out of the arena; on failure nothing stays allocated.
struct LevelArrays {
  Rect* platforms;
  Bomb* bombs;
};

Result<LevelArrays> copyArrays(const Level& level, Allocator allocator) {
  Rect* platforms = nullptr;
  if (level.platform_count != 0) {
    platforms = allocator.allocArray<Rect>(level.platform_count);
    if (platforms == nullptr) return Error::OutOfMemory;
    for (uint64_t i = 0; i < level.platform_count; ++i) platforms[i] = level.platforms[i];
  }
  Bomb* bombs = nullptr;
  if (level.bomb_count != 0) {
    bombs = allocator.allocArray<Bomb>(level.bomb_count);
    if (bombs == nullptr) {
      allocator.freeArray(platforms, level.platform_count);
      return Error::OutOfMemory;
    }
    for (uint64_t i = 0; i < level.bomb_count; ++i) {
      bombs[i] = Bomb{level.bombs[i], {0.0f, 0.0f}, {0.0f, 0.0f}, false};
    }
  }
  return LevelArrays{platforms, bombs};
}

void enterPlay(Game& game, uint64_t index, const Level& level, LevelArrays arrays) {
  freeLevel(game.state, game.allocator);
  game.state.tag = GameState::Play;
  PlayState& play = game.state.play;
  play.index = index;
  play.game = &game;
  play.platforms = arrays.platforms;
  play.platform_count = level.platform_count;
  play.bombs = arrays.bombs;
  play.bomb_count = level.bomb_count;
  play.camera = {0.0f, 0.0f};
  play.zoom = 1.0f;
  play.player = Player{level.player, {0.0f, 0.0f}, false, false};
  play.end = level.end;
  play.timer = 1.5f;
  play.phase = PlayPhase::Starting;
}

}  // namespace

void startLevel(Game& game, uint64_t index) {
  if (index >= kLevelCount) {
    LogLine().add("Level ID ").add(index).add(" is out of bounds").write(LogLevel::Info);
    goToMenu(game);
    return;
  }
  // Released last, after any log line: it holds the text and the parsed level.
  Arena arena(game.allocator);
  Result<Level> level = readLevel(game, index, arena.allocator());
  if (!level) {
    logLoadFailure(index, level.error());
    return;
  }
  Result<LevelArrays> arrays = copyArrays(*level, game.allocator);
  if (!arrays) {
    logCopyFailure(index);
    return;
  }
  enterPlay(game, index, *level, *arrays);
}

}  // namespace tolvane
