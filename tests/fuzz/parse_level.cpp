// libFuzzer target over parseLevel. Each input is read twice over: as a level text itself, and
// as the choices that build a generated level text whose tokens and values are known in advance.
// Every text must give a Level, ParseZon or OutOfMemory and leave no byte allocated, both on the
// C heap (where growth always moves) and through an Arena, as a level load reads it (where the
// newest block grows in place); each shape runs again with one request refused, which must end
// in OutOfMemory or change nothing. The tokens must be those of a tokenizer written apart from
// the reader's, a text with a malformed token must be rejected, and a generated text must be
// accepted with the values the number oracle gives, or rejected when it carries a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "checking_allocator.h"
#include "core/arena.h"
#include "level_text_generator.h"
#include "levels/level.h"
#include "levels/tokenizer.h"
#include "reference_tokenizer.h"

namespace {

using fuzz::CheckingAllocator;

// Stops the run on a wrong answer about a generated text, showing the text first.
[[noreturn]] void failOn(const fuzz::GeneratedLevel& generated, const char* what, size_t index,
                         uint32_t got = 0, uint32_t want = 0) {
  std::fprintf(stderr, "generated level: %s (at %zu: %08x, not %08x)\n%.*s\n", what, index, got,
               want, static_cast<int>(generated.text.size() < 4000 ? generated.text.size() : 4000),
               generated.text.data());
  __builtin_trap();
}

struct Outcome {
  bool ok = false;
  tolvane::Error error = tolvane::Error::Unexpected;
  std::vector<uint32_t> values;  // the counts, then the bits of every f32 in the Level's order

  bool operator==(const Outcome& other) const {
    return ok == other.ok && error == other.error && values == other.values;
  }
};

void addBits(std::vector<uint32_t>& values, const float* floats, size_t count) {
  for (size_t i = 0; i < count; ++i) values.push_back(fuzz::f32Bits(floats[i]));
}

// Checks one result, reads every element (so that the sanitizer sees a list shorter than its
// count), gives the lists back and tells the outcome.
Outcome take(tolvane::Result<tolvane::Level> level, tolvane::Allocator allocator) {
  Outcome outcome;
  outcome.ok = level.ok();
  if (!level.ok()) {
    outcome.error = level.error();
    if (outcome.error != tolvane::Error::ParseZon && outcome.error != tolvane::Error::OutOfMemory) {
      __builtin_trap();
    }
    return outcome;
  }
  const tolvane::Level& read = *level;
  if ((read.platforms == nullptr) != (read.platform_count == 0)) __builtin_trap();
  if ((read.bombs == nullptr) != (read.bomb_count == 0)) __builtin_trap();
  outcome.values.push_back(static_cast<uint32_t>(read.platform_count));
  outcome.values.push_back(static_cast<uint32_t>(read.bomb_count));
  for (uint64_t i = 0; i < read.platform_count; ++i) {
    const tolvane::Rect& rect = read.platforms[i];
    const float floats[] = {rect.pos.x, rect.pos.y, rect.size.x, rect.size.y};
    addBits(outcome.values, floats, 4);
  }
  for (uint64_t i = 0; i < read.bomb_count; ++i) {
    const float floats[] = {read.bombs[i].x, read.bombs[i].y};
    addBits(outcome.values, floats, 2);
  }
  const float ends[] = {read.player.x, read.player.y, read.end.x, read.end.y};
  addBits(outcome.values, ends, 4);
  allocator.freeArray(read.platforms, read.platform_count);
  allocator.freeArray(read.bombs, read.bomb_count);
  return outcome;
}

// One read on the C heap, refusing request `refuse_at`; `requests` gets how many were made.
Outcome readOnHeap(const char* text, size_t size, int64_t refuse_at, int64_t* requests) {
  CheckingAllocator heap(refuse_at);
  Outcome outcome = take(tolvane::parseLevel(heap.allocator(), text, size), heap.allocator());
  *requests = heap.requests();
  return outcome;
}

// How many requests the reader made, and how many buffers the arena asked its heap for.
struct ArenaRequests {
  int64_t reader = 0;
  int64_t buffers = 0;
};

// One read through an Arena over the C heap, as a level load makes it; the reader's requests
// are checked above the arena and the arena's own below it. Request `refuse_at` of the reader
// is refused, or, when `refuse_buffer`, that of the arena's buffers.
Outcome readInArena(const char* text, size_t size, int64_t refuse_at, bool refuse_buffer,
                    ArenaRequests* requests) {
  CheckingAllocator heap(refuse_buffer ? refuse_at : -1);
  Outcome outcome;
  {
    tolvane::Arena arena(heap.allocator());
    tolvane::Allocator below = arena.allocator();
    CheckingAllocator reader(refuse_buffer ? -1 : refuse_at, &below);
    outcome = take(tolvane::parseLevel(reader.allocator(), text, size), reader.allocator());
    requests->reader = reader.requests();
  }
  requests->buffers = heap.requests();
  return outcome;
}

uint64_t hashOf(const char* bytes, size_t size, uint64_t hash) {
  for (size_t i = 0; i < size; ++i)
    hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
  return hash;
}

// A refusal either ends the read in OutOfMemory or is recovered from and changes nothing.
void expectStarvedLike(const Outcome& starved, const Outcome& served) {
  bool out_of_memory = !starved.ok && starved.error == tolvane::Error::OutOfMemory;
  if (!out_of_memory && !(starved == served)) __builtin_trap();
}

// The reader's tokens, whole and one at a time, against the reference tokenizer's.
void checkTokens(const char* text, uint32_t length,
                 const std::vector<fuzz::ReferenceToken>& expected) {
  size_t index = 0;
  for (uint32_t position = 0;; ++index) {
    if (index == 0 && length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) position = 3;
    tolvane::TokenSpan token = tolvane::nextToken(text, length, position);
    const fuzz::ReferenceToken& want = expected[index];
    if (token.kind != want.kind || token.start != want.start || token.end != want.end) {
      __builtin_trap();
    }
    if (token.kind == tolvane::TokenKind::EndOfText) break;
    position = token.end;
  }
  // Every block classifier the processor has, not only the one the game would take.
  for (tolvane::BlockClassifier classifier :
       {tolvane::BlockClassifier::Sse2, tolvane::BlockClassifier::Avx2}) {
    if (!tolvane::hasBlockClassifier(classifier)) continue;
    CheckingAllocator heap(-1);
    tolvane::ArrayList<tolvane::Token> tokens(heap.allocator());
    // The heap never refuses.
    if (!tolvane::tokenizeWith(classifier, text, length, tokens).ok()) __builtin_trap();
    if (tokens.count() != expected.size()) __builtin_trap();
    for (size_t i = 0; i < expected.size(); ++i) {
      if (tokens[i].kind != expected[i].kind || tokens[i].start != expected[i].start)
        __builtin_trap();
    }
  }
}

// Runs every check on one text; `generated`, when given, says what the text must give.
void checkText(const char* bytes, size_t size, const fuzz::GeneratedLevel* generated) {
  // The reader's contract: one NUL after the text. An exact-size copy lets the sanitizer catch a
  // read past it.
  char* text = static_cast<char*>(std::malloc(size + 1));
  if (size != 0) std::memcpy(text, bytes, size);
  text[size] = '\0';

  bool malformed_token = false;
  if (tolvane::textFitsOffsets(size)) {
    uint32_t length = static_cast<uint32_t>(size);
    std::vector<fuzz::ReferenceToken> expected =
        fuzz::ReferenceTokenizer(reinterpret_cast<const unsigned char*>(text), length).tokens();
    for (const fuzz::ReferenceToken& token : expected) {
      if (token.kind == tolvane::TokenKind::Invalid) malformed_token = true;
    }
    if (generated != nullptr && !generated->faulty) {
      // The generator wrote these tokens; the reference tokenizer must cut the same.
      for (size_t i = 0; i < expected.size() || i < generated->tokens.size(); ++i) {
        if (i >= expected.size() || i >= generated->tokens.size() ||
            expected[i].kind != generated->tokens[i].kind ||
            expected[i].start != generated->tokens[i].start) {
          failOn(*generated, "tokens differ", i);
        }
      }
    }
    checkTokens(text, length, expected);
  }

  int64_t heap_requests = 0;
  Outcome served = readOnHeap(text, size, -1, &heap_requests);
  ArenaRequests arena_requests;
  if (!(readInArena(text, size, -1, false, &arena_requests) == served)) __builtin_trap();
  // One starved read per text, its shape and its refused request chosen by the text's bytes.
  uint64_t hash = hashOf(text, size, 14695981039346656037ull);
  uint64_t shape = (hash >> 40) % 3;
  int64_t count = shape == 0   ? heap_requests
                  : shape == 1 ? arena_requests.reader
                               : arena_requests.buffers;
  if (count > 0) {
    int64_t refuse_at = static_cast<int64_t>(hash % static_cast<uint64_t>(count));
    int64_t unused_heap;
    ArenaRequests unused_arena;
    expectStarvedLike(shape == 0 ? readOnHeap(text, size, refuse_at, &unused_heap)
                                 : readInArena(text, size, refuse_at, shape == 2, &unused_arena),
                      served);
  }

  if (malformed_token && (served.ok || served.error != tolvane::Error::ParseZon)) __builtin_trap();
  if (generated != nullptr) {
    if (generated->faulty) {
      if (served.ok || served.error != tolvane::Error::ParseZon) failOn(*generated, "accepted", 0);
    } else {
      std::vector<uint32_t> values = {static_cast<uint32_t>(generated->platforms.size() / 4),
                                      static_cast<uint32_t>(generated->bombs.size() / 2)};
      values.insert(values.end(), generated->platforms.begin(), generated->platforms.end());
      values.insert(values.end(), generated->bombs.begin(), generated->bombs.end());
      values.insert(values.end(), {generated->player[0], generated->player[1], generated->end[0],
                                   generated->end[1]});
      if (!served.ok) failOn(*generated, "rejected", 0);
      for (size_t i = 0; i < values.size(); ++i) {
        if (served.values[i] != values[i])
          failOn(*generated, "wrong value", i, served.values[i], values[i]);
      }
    }
  }
  std::free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkText(reinterpret_cast<const char*>(data), size, nullptr);
  fuzz::Entropy entropy(data, size);
  fuzz::GeneratedLevel level = fuzz::LevelTextGenerator(entropy).generate();
  checkText(level.text.data(), level.text.size(), &level);
  return 0;
}
