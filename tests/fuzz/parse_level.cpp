// libFuzzer target over parseLevel: any byte string must give a Level, ParseZon or OutOfMemory and
// leave no byte allocated. Each input runs twice, the second time with one request refused
// (chosen from the input's bytes), so that the out-of-memory paths are fuzzed as well; and the
// token table must be what nextToken gives one token at a time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "core/allocator.h"
#include "levels/level.h"
#include "levels/tokenizer.h"

namespace {

using tolvane::Alignment;
using tolvane::Allocator;

// Serves the C heap, checks every length and alignment it is handed back, and counts what lives.
class CheckingAllocator {
 public:
  explicit CheckingAllocator(int64_t refuse_at) : refuse_at_(refuse_at) {}
  ~CheckingAllocator() {
    if (!blocks_.empty()) __builtin_trap();  // a leak
  }

  Allocator allocator() {
    static const Allocator::VTable vtable = {allocOp, resizeOp, remapOp, freeOp};
    return Allocator{this, &vtable};
  }
  int64_t requests() const { return requests_; }

 private:
  struct Block {
    size_t len;
    Alignment alignment;
  };

  bool refuse() { return requests_++ == refuse_at_; }

  void* take(size_t len, Alignment alignment) {
    // Far beyond what a 4 KiB input can need; refusing keeps the fuzzer inside its memory.
    if (len > (size_t{1} << 30) || alignment > 12) return nullptr;
    size_t align = size_t{1} << alignment;
    if (align < sizeof(void*)) align = sizeof(void*);
    void* block = std::aligned_alloc(align, ((len == 0 ? 1 : len) + align - 1) / align * align);
    if (block != nullptr) blocks_[block] = Block{len, alignment};
    return block;
  }

  void check(void* block, size_t len, Alignment alignment) {
    auto found = blocks_.find(block);
    if (found == blocks_.end() || found->second.len != len ||
        found->second.alignment != alignment) {
      __builtin_trap();
    }
  }

  void give(void* block) {
    blocks_.erase(block);
    std::free(block);
  }

  static void* allocOp(void* ctx, size_t len, Alignment alignment) {
    auto* self = static_cast<CheckingAllocator*>(ctx);
    return self->refuse() ? nullptr : self->take(len, alignment);
  }
  static bool resizeOp(void* ctx, void* block, size_t len, Alignment alignment, size_t) {
    static_cast<CheckingAllocator*>(ctx)->check(block, len, alignment);
    return false;
  }
  static void* remapOp(void* ctx, void* block, size_t len, Alignment alignment, size_t new_len) {
    auto* self = static_cast<CheckingAllocator*>(ctx);
    self->check(block, len, alignment);
    if (self->refuse()) return nullptr;
    void* moved = self->take(new_len, alignment);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, len < new_len ? len : new_len);
    self->give(block);
    return moved;
  }
  static void freeOp(void* ctx, void* block, size_t len, Alignment alignment) {
    auto* self = static_cast<CheckingAllocator*>(ctx);
    self->check(block, len, alignment);
    self->give(block);
  }

  std::unordered_map<void*, Block> blocks_;
  int64_t requests_ = 0;
  int64_t refuse_at_;
};

struct Outcome {
  bool ok;
  tolvane::Error error;
  uint64_t digest;  // of every f32 of the level and its counts
};

uint64_t mix(uint64_t digest, const void* bytes, size_t count) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < count; ++i) digest = (digest ^ at[i]) * 1099511628211ull;
  return digest;
}

// Runs one parse, checks its result, frees its lists and gives the outcome.
Outcome parseOnce(const char* text, size_t size, int64_t refuse_at, int64_t* requests) {
  CheckingAllocator heap(refuse_at);
  tolvane::Result<tolvane::Level> level = tolvane::parseLevel(heap.allocator(), text, size);
  Outcome outcome{level.ok(), level.ok() ? tolvane::Error::Unexpected : level.error(),
                  14695981039346656037ull};
  if (level.ok()) {
    const tolvane::Level& read = *level;
    if ((read.platforms == nullptr) != (read.platform_count == 0)) __builtin_trap();
    if ((read.bombs == nullptr) != (read.bomb_count == 0)) __builtin_trap();
    // Reading every element lets the sanitizer see a list shorter than its count.
    outcome.digest = mix(outcome.digest, &read.platform_count, sizeof(read.platform_count));
    outcome.digest = mix(outcome.digest, &read.bomb_count, sizeof(read.bomb_count));
    for (uint64_t i = 0; i < read.platform_count; ++i) {
      outcome.digest = mix(outcome.digest, &read.platforms[i], sizeof(tolvane::Rect));
    }
    for (uint64_t i = 0; i < read.bomb_count; ++i) {
      outcome.digest = mix(outcome.digest, &read.bombs[i], sizeof(tolvane::Vec2));
    }
    outcome.digest = mix(outcome.digest, &read.player, sizeof(read.player));
    outcome.digest = mix(outcome.digest, &read.end, sizeof(read.end));
    heap.allocator().freeArray(read.platforms, read.platform_count);
    heap.allocator().freeArray(read.bombs, read.bomb_count);
  } else if (level.error() != tolvane::Error::ParseZon &&
             level.error() != tolvane::Error::OutOfMemory) {
    __builtin_trap();
  }
  *requests = heap.requests();
  return outcome;
}

// The whole-text tokenizer cuts most bytes its own, faster way; it must agree with nextToken.
void checkTokens(const char* text, size_t size) {
  if (!tolvane::textFitsOffsets(size)) return;
  uint32_t length = static_cast<uint32_t>(size);
  CheckingAllocator heap(-1);
  {
    tolvane::ArrayList<tolvane::Token> tokens(heap.allocator());
    if (!tolvane::tokenize(text, length, tokens).ok()) return;
    uint32_t position = 0;
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) position = 3;
    for (size_t index = 0;; ++index) {
      tolvane::TokenSpan token = tolvane::nextToken(text, length, position);
      if (index >= tokens.count() || tokens[index].kind != token.kind ||
          tokens[index].start != token.start) {
        __builtin_trap();
      }
      if (token.kind == tolvane::TokenKind::EndOfText) {
        if (index + 1 != tokens.count()) __builtin_trap();
        break;
      }
      position = token.end;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader's contract: one NUL after the text. An exact-size copy lets the sanitizer catch a
  // read past it.
  char* text = static_cast<char*>(std::malloc(size + 1));
  if (size != 0) std::memcpy(text, data, size);
  text[size] = '\0';

  checkTokens(text, size);
  int64_t requests = 0;
  Outcome served = parseOnce(text, size, -1, &requests);
  if (requests > 0) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    int64_t unused;
    Outcome starved = parseOnce(
        text, size, static_cast<int64_t>(hash % static_cast<uint64_t>(requests)), &unused);
    // A refusal either ends the read in OutOfMemory or is recovered from and changes nothing.
    bool out_of_memory = !starved.ok && starved.error == tolvane::Error::OutOfMemory;
    if (!out_of_memory && (starved.ok != served.ok || starved.error != served.error ||
                           starved.digest != served.digest)) {
      __builtin_trap();
    }
  }
  std::free(text);
  return 0;
}
