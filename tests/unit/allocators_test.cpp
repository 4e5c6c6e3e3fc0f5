// The game's allocators over a recording backing allocator: the stack buffer with its fallback,
// the arena, the text buffer's growth and hand-over, and the process allocator over the C heap.
// Every case ends with nothing left allocated and no misuse seen by the recording allocator.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/process.h"
#include "core/stack_buffer_allocator.h"
#include "core/text_buffer.h"
#include "support/recording_allocator.h"

namespace tolvane {
namespace {

using testing::RecordingAllocator;

// Reports each fault as a failure of its own. Blocks are counted besides bytes because a leaked
// zero-length block adds nothing to liveBytes().
void expectClean(const RecordingAllocator& heap) {
  for (const std::string& fault : heap.faults()) ADD_FAILURE() << fault;
  EXPECT_EQ(heap.liveBytes(), 0u);
  EXPECT_EQ(heap.liveBlocks(), 0u);
}

// Strings the event kinds together in call order, so "amaf" is an alloc, a remap, an alloc and a
// free. Refused calls are in it too, because the allocator logs before it refuses.
std::string kinds(const RecordingAllocator& heap) {
  std::string out;
  for (const RecordingAllocator::Event& e : heap.events()) out += e.kind;
  return out;
}

uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// ---- StackBufferAllocator ----------------------------------------------------------------------

struct StackCase {
  const char* name;
  // Gets the buffer allocator itself for owns(), its Allocator handle for the calls, and the
  // fallback for cases that refuse requests or look at single events.
  void (*run)(StackBufferAllocator& stack, Allocator a, RecordingAllocator& fallback);
  // Compared after the buffer allocator is destroyed, so a call made by its destructor would count
  // as well. An empty string means that the buffer served everything.
  const char* fallback_calls;  // the kinds of call the fallback saw
};

// Each row runs on a fresh buffer of 1024 bytes. Alignments are powers of two given by exponent: 0
// is 1 byte, 3 is 8 bytes, 4 is 16. Blocks inside the buffer may be left unfreed, since only
// blocks from the fallback count as leaks.
const StackCase kStackCases[] = {
    {"blocks are bumped one after another at their alignment",
     [](StackBufferAllocator& stack, Allocator a, RecordingAllocator&) {
       auto* first = static_cast<unsigned char*>(a.alloc(10, 0));
       auto* second = static_cast<unsigned char*>(a.alloc(8, 3));
       auto* third = static_cast<unsigned char*>(a.alloc(1, 0));
       EXPECT_TRUE(stack.owns(first) && stack.owns(second) && stack.owns(third));
       EXPECT_EQ(address(second) % 8, 0u);
       EXPECT_EQ(second, first + 16);  // the buffer is 16-aligned: 10 rounds up to 16
       EXPECT_EQ(third, second + 8);
     },
     ""},
    {"the whole buffer fits one block; one byte more goes to the fallback",
     [](StackBufferAllocator& stack, Allocator a, RecordingAllocator&) {
       void* whole = a.alloc(1024, 4);
       EXPECT_TRUE(stack.owns(whole));
       // This empties the buffer again, so the next request goes to the fallback because 1025
       // exceeds the whole size, not because space is taken.
       a.free(whole, 1024, 4);
       void* over = a.alloc(1025, 0);
       ASSERT_NE(over, nullptr);
       EXPECT_FALSE(stack.owns(over));
       a.free(over, 1025, 0);
     },
     "af"},
    {"what does not fit in the rest goes to the fallback",
     [](StackBufferAllocator& stack, Allocator a, RecordingAllocator&) {
       void* big = a.alloc(1000, 0);
       void* rest = a.alloc(24, 0);
       // 1000 + 24 fills the 1024 bytes exactly, so nothing is left for this one.
       void* beyond = a.alloc(25, 0);
       EXPECT_TRUE(stack.owns(big));
       EXPECT_TRUE(stack.owns(rest));
       EXPECT_FALSE(stack.owns(beyond));
       a.free(beyond, 25, 0);
     },
     "af"},
    {"freeing the most recent block gives its bytes back",
     [](StackBufferAllocator&, Allocator a, RecordingAllocator&) {
       void* first = a.alloc(100, 0);
       void* second = a.alloc(100, 0);
       a.free(second, 100, 0);
       // The free moved the end back from 200 to 100, where the second block had started.
       EXPECT_EQ(a.alloc(50, 0), second);
       (void)first;
     },
     ""},
    {"freeing an older block gives nothing back",
     [](StackBufferAllocator&, Allocator a, RecordingAllocator&) {
       auto* first = static_cast<unsigned char*>(a.alloc(100, 0));
       auto* second = static_cast<unsigned char*>(a.alloc(100, 0));
       a.free(first, 100, 0);
       // The second block still ends at 200, so the next one starts there and the first 100 bytes
       // stay unused.
       EXPECT_EQ(a.alloc(10, 0), second + 100);
     },
     ""},
    {"the most recent block grows in place while it stays inside",
     [](StackBufferAllocator& stack, Allocator a, RecordingAllocator&) {
       // Puts the next block at offset 24, which leaves it exactly 1000 bytes to grow into: 1000
       // fits and 1001 does not.
       a.alloc(24, 0);
       void* last = a.alloc(100, 0);
       EXPECT_TRUE(a.resize(last, 100, 0, 1000));
       EXPECT_EQ(a.remap(last, 1000, 0, 1000), last);
       EXPECT_FALSE(a.resize(last, 1000, 0, 1001)) << "its end would leave the buffer";
       // A block of the buffer that cannot grow gets null and is not moved to the fallback, whose
       // calls show no remap. The caller has to allocate, copy and free by itself.
       EXPECT_EQ(a.remap(last, 1000, 0, 1001), nullptr);
       void* next = a.alloc(1, 0);
       EXPECT_FALSE(stack.owns(next)) << "the grown block holds the rest of the buffer";
       a.free(next, 1, 0);
     },
     "af"},
    {"an older block shrinks in place but never grows",
     [](StackBufferAllocator&, Allocator a, RecordingAllocator&) {
       void* first = a.alloc(100, 0);
       auto* second = static_cast<unsigned char*>(a.alloc(100, 0));
       EXPECT_TRUE(a.resize(first, 100, 0, 40));
       // Even the bytes it has just given up cannot be taken back, so growing from 40 to 41 fails.
       EXPECT_FALSE(a.resize(first, 40, 0, 41));
       EXPECT_EQ(a.remap(first, 40, 0, 60), nullptr);
       EXPECT_EQ(a.alloc(1, 0), second + 100) << "an older block's shrink gives nothing back";
     },
     ""},
    {"a shrunk most recent block gives its tail back",
     [](StackBufferAllocator&, Allocator a, RecordingAllocator&) {
       auto* last = static_cast<unsigned char*>(a.alloc(500, 0));
       EXPECT_TRUE(a.resize(last, 500, 0, 20));
       // The shrink moved the end from 500 back to 20, and the next block starts right there.
       EXPECT_EQ(a.alloc(1, 0), last + 20);
     },
     ""},
    {"blocks outside the buffer are resized, remapped and freed by the fallback",
     [](StackBufferAllocator& stack, Allocator a, RecordingAllocator& fallback) {
       auto* outside = static_cast<unsigned char*>(a.alloc(2000, 0));
       ASSERT_FALSE(stack.owns(outside));
       std::memset(outside, 3, 2000);
       // The fallback never resizes in place, so this gives false, but the call must still reach
       // it: it is the "r" in the expected kinds.
       EXPECT_FALSE(a.resize(outside, 2000, 0, 2100));
       auto* moved = static_cast<unsigned char*>(a.remap(outside, 2000, 0, 3000));
       ASSERT_NE(moved, nullptr);
       // The last byte of the old length shows that the whole block was copied to its new place.
       EXPECT_EQ(moved[1999], 3);
       a.free(moved, 3000, 0);
       // Event 2 is the remap, after the alloc and the resize. The lengths must arrive at the
       // fallback unchanged, or its own check would record a fault.
       EXPECT_EQ(fallback.events()[2].len, 2000u);
       EXPECT_EQ(fallback.events()[2].new_len, 3000u);
     },
     "armf"},
    {"a zero-length block at the buffer's very end comes from the fallback and goes back to it",
     [](StackBufferAllocator& stack, Allocator a, RecordingAllocator&) {
       void* whole = a.alloc(1024, 0);
       // With all 1024 bytes taken, an empty block in the buffer would start one past its last
       // byte, an address that is no longer inside. The fallback has to provide it, so that the
       // free finds the same owner.
       void* empty = a.alloc(0, 0);
       ASSERT_NE(empty, nullptr);
       EXPECT_FALSE(stack.owns(empty));
       a.free(empty, 0, 0);
       a.free(whole, 1024, 0);
     },
     "af"},
    {"a refusing fallback gives null and leaves the buffer usable",
     [](StackBufferAllocator& stack, Allocator a, RecordingAllocator& fallback) {
       fallback.refuseAll();
       EXPECT_EQ(a.alloc(1025, 0), nullptr);
       // The refused request must not have used up any of the buffer: the full 1024 bytes are
       // still there. The refused call is the lone "a" in the expected kinds.
       EXPECT_TRUE(stack.owns(a.alloc(1024, 0)));
     },
     "a"},
};

TEST(StackBufferAllocator, Behaviour) {
  for (const StackCase& c : kStackCases) {
    SCOPED_TRACE(c.name);
    RecordingAllocator fallback;
    {
      // The inner scope destroys the buffer allocator before the fallback is checked, and the
      // fallback outlives it.
      StackBufferAllocator stack(fallback.allocator());
      c.run(stack, stack.allocator(), fallback);
    }
    EXPECT_EQ(kinds(fallback), c.fallback_calls);
    expectClean(fallback);
  }
}

// ---- Arena -------------------------------------------------------------------------------------

TEST(Arena, BumpsAndFreesOnlyTheNewestBlock) {
  RecordingAllocator backing;
  {
    Arena arena(backing.allocator());
    Allocator a = arena.allocator();
    auto* first = static_cast<unsigned char*>(a.alloc(10, 0));
    auto* second = static_cast<unsigned char*>(a.alloc(8, 3));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(address(second) % 8, 0u);
    // The first block may start at any address, so up to 7 bytes of padding can lie between its
    // end and the 8-aligned second block.
    EXPECT_GE(second, first + 10);
    EXPECT_LT(second, first + 10 + 8);
    auto* third = static_cast<unsigned char*>(a.alloc(4, 0));
    // Alignment 0 needs no padding, so this one follows directly.
    EXPECT_EQ(third, second + 8);

    a.free(third, 4, 0);
    EXPECT_EQ(a.alloc(4, 0), third) << "the newest block's space is reused";
    a.free(first, 10, 0);
    // The third block is live again and is the newest, so the end stays 4 bytes past its start.
    EXPECT_EQ(a.alloc(1, 0), third + 4) << "freeing an older block does nothing";

    // Resize and remap both grow the newest block without moving it, from 16 to 64 and then to
    // 128. Each call names the length reached by the one before.
    auto* last = static_cast<unsigned char*>(a.alloc(16, 0));
    EXPECT_TRUE(a.resize(last, 16, 0, 64));
    EXPECT_EQ(a.remap(last, 64, 0, 128), last);
    EXPECT_EQ(a.alloc(1, 0), last + 128) << "the grown block kept its new length";
    EXPECT_FALSE(a.resize(second, 8, 3, 9)) << "an older block cannot grow";
    EXPECT_TRUE(a.resize(second, 8, 3, 4)) << "but it can shrink";
    EXPECT_EQ(a.remap(second, 8, 3, 16), nullptr);
    EXPECT_EQ(backing.liveBlocks(), 1u) << "all of it in the first buffer";
  }
  expectClean(backing);
}

TEST(Arena, TakesLargerBuffersAndReleasesThemAll) {
  RecordingAllocator backing;
  Arena arena(backing.allocator());
  Allocator a = arena.allocator();
  // The small 7 between large sizes makes the arena serve a little block after it has taken big
  // buffers.
  std::vector<size_t> sizes = {100, 3000, 5000, 20000, 7, 100000};
  std::vector<unsigned char*> blocks;
  for (size_t size : sizes) {
    auto* block = static_cast<unsigned char*>(a.alloc(size, 2));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(address(block) % 4, 0u);
    // Fills each block with the low byte of its size, which differs for all six sizes: 3000 gives
    // 184 and 5000 gives 136. A block that overlapped an earlier one would change the first or
    // last byte checked below.
    std::memset(block, static_cast<int>(size & 0xff), size);
    blocks.push_back(block);
  }
  // Nothing was overwritten by a later block.
  for (size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(blocks[i][0], sizes[i] & 0xff);
    EXPECT_EQ(blocks[i][sizes[i] - 1], sizes[i] & 0xff);
  }
  size_t previous = 0;
  for (const RecordingAllocator::Event& e : backing.events()) {
    // The arena only allocates while it grows: it neither resizes nor frees a backing buffer
    // before the release, so the pointers in `blocks` stay valid.
    ASSERT_EQ(e.kind, 'a');
    EXPECT_GT(e.len, previous) << "each new buffer is larger than the last";
    previous = e.len;
  }
  EXPECT_GE(backing.liveBlocks(), 3u);

  arena.release();
  expectClean(backing);
  // Usable again after the release.
  EXPECT_NE(a.alloc(10, 0), nullptr);
  // The arena is still in scope here, so its buffers must be released by hand before the backing
  // allocator is checked.
  arena.release();
  expectClean(backing);
}

TEST(Arena, RefusingBackingGivesNull) {
  RecordingAllocator backing;
  {
    Arena arena(backing.allocator());
    Allocator a = arena.allocator();
    backing.refuseAll();
    EXPECT_EQ(a.alloc(10, 0), nullptr);
    // A refused first buffer must not leave the arena stuck: the same request works once the
    // backing gives memory again.
    backing.allowAll();
    EXPECT_NE(a.alloc(10, 0), nullptr);
    // Adding 9 bytes or more to this size would wrap round to a small number. The arena has to
    // give null here, not a block that is too short.
    EXPECT_EQ(a.alloc(std::numeric_limits<size_t>::max() - 8, 0), nullptr);
  }
  expectClean(backing);
}

// ---- TextBuffer --------------------------------------------------------------------------------

TEST(TextBuffer, GrowthRule) {
  struct Case {
    size_t initial;  // precise initial capacity, 0 for none
    size_t write;    // bytes then written
    size_t capacity;
  };
  // A buffer that must grow gets n + n/2 + 128 bytes, where n is the length needed and the half is
  // rounded down. The old capacity plays no part: from 3 to 2000 bytes gives 3128, just as it
  // would from none.
  const Case kCases[] = {
      {0, 1, 1 + 0 + 128}, {0, 100, 100 + 50 + 128},     {7, 7, 7},  // fits: no growth
      {7, 8, 8 + 4 + 128}, {3, 2000, 2000 + 1000 + 128}, {20, 21, 21 + 10 + 128},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.initial) + "+" + std::to_string(c.write));
    RecordingAllocator heap;
    {
      TextBuffer text(heap.allocator());
      if (c.initial != 0) {
        ASSERT_TRUE(text.ensureTotalCapacityPrecise(c.initial));
      }
      std::string bytes(c.write, 'x');
      ASSERT_TRUE(text.write(bytes));
      EXPECT_EQ(text.capacity(), c.capacity);
      EXPECT_EQ(text.length(), c.write);
    }
    expectClean(heap);
  }
}

// Past the largest size the growth stops at the largest size (which no allocator gives).
TEST(TextBuffer, GrowthSaturates) {
  RecordingAllocator heap;
  TextBuffer text(heap.allocator());
  heap.refuseAll();
  size_t max = std::numeric_limits<size_t>::max();
  // Half of this size on top would overflow, so the sum is held at the maximum. The request is
  // logged before it is refused, so its length can be read from the single event, which also shows
  // that no smaller size is tried afterwards.
  EXPECT_FALSE(text.ensureTotalCapacity(max - 10));
  ASSERT_EQ(heap.events().size(), 1u);
  EXPECT_EQ(heap.events()[0].len, max);
}

TEST(TextBuffer, GrowsThroughRemapElseAllocCopyFree) {
  for (bool remap_refused : {false, true}) {
    SCOPED_TRACE(remap_refused);
    RecordingAllocator heap;
    {
      TextBuffer text(heap.allocator());
      ASSERT_TRUE(text.write("hello "));
      // Request 0 was the first alloc, of 6 + 3 + 128 = 137 bytes. The 306 bytes needed next do
      // not fit, so request 1 is the remap. With that refused, request 2, the new alloc, goes
      // through again.
      if (remap_refused) heap.refuseRequest(1);
      std::string more(300, 'w');
      ASSERT_TRUE(text.write(more));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.bytes()), text.length()),
                "hello " + more);
      // Checked while the buffer is alive, so its own final free is not in the string.
      EXPECT_EQ(kinds(heap), remap_refused ? "amaf" : "am");
    }
    expectClean(heap);
  }
}

TEST(TextBuffer, FailedWriteLeavesTheBufferAsItWas) {
  RecordingAllocator heap;
  {
    TextBuffer text(heap.allocator());
    ASSERT_TRUE(text.write("level "));
    heap.refuseAll();
    // Both ways to grow, the remap and the new alloc, are refused. Text and capacity must stay as
    // the first write left them, so the caller can go on with the old content.
    EXPECT_FALSE(text.write(std::string(500, 'z')));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.bytes()), text.length()), "level ");
    EXPECT_EQ(text.capacity(), 6u + 3u + 128u);
    heap.allowAll();
  }
  expectClean(heap);
}

TEST(TextBuffer, WriteDecimal) {
  // Zero must still write one digit, and the largest 64-bit value needs the most room, 20 digits.
  const std::pair<uint64_t, const char*> kCases[] = {
      {0, "0"},   {1, "1"},       {5, "5"},
      {10, "10"}, {4096, "4096"}, {18446744073709551615u, "18446744073709551615"}};
  for (const auto& [value, digits] : kCases) {
    RecordingAllocator heap;
    {
      TextBuffer text(heap.allocator());
      ASSERT_TRUE(text.writeDecimal(value));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.bytes()), text.length()), digits);
    }
    expectClean(heap);
  }
}

// The hand-over appends a NUL and shrinks the block to length + 1, which the receiver frees
// with exactly that length.
TEST(TextBuffer, HandOverShrinksToLengthPlusOne) {
  struct Case {
    const char* name;
    size_t initial;  // precise initial capacity, 0 for none
    const char* text;
    int64_t refuse;  // the request refused, -1 for none
    bool refuse_all;
    bool ok;
    const char* calls;  // the kinds of call the allocator saw, the buffer's own release included
  };
  // "Starting level 1..." has 19 characters, so its hand-over needs 20 bytes. A first write makes
  // room for 19 + 9 + 128 = 156, which one remap shrinks to 20. With room for 19, one remap grows
  // it to exactly 20, without the usual extra, or a second call would have to shrink it. The empty
  // text still needs a block of 1 byte for its NUL.
  const Case kCases[] = {
      {"grown buffer shrinks through remap", 0, "Starting level 1...", -1, false, true, "amf"},
      {"exact fit needs no shrink", 20, "Starting level 1...", -1, false, true, "af"},
      {"room for the NUL is made", 19, "Starting level 1...", -1, false, true, "amf"},
      {"empty text", 0, "", -1, false, true, "af"},
      {"refused shrink falls back to alloc, copy, free", 0, "Level 3", 1, false, true, "amaff"},
      {"no room for the NUL fails", 7, "Level 3", -1, true, false, "amaf"},
      {"refused shrink and copy fail", 0, "Level 3", -1, true, false, "amaf"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingAllocator heap;
    {
      TextBuffer text(heap.allocator());
      if (c.initial != 0) {
        ASSERT_TRUE(text.ensureTotalCapacityPrecise(c.initial));
      }
      size_t length = std::strlen(c.text);
      ASSERT_TRUE(text.write(c.text));
      // Set after the write, but requests are numbered from the allocator's start: number 0 was
      // the buffer's first alloc, so 1 is the shrinking remap.
      heap.refuseRequest(c.refuse);
      if (c.refuse_all) heap.refuseAll();
      Result<OwnedText> owned = text.toOwnedText();
      heap.allowAll();
      ASSERT_EQ(owned.ok(), c.ok);
      if (owned) {
        EXPECT_EQ(owned->length, length);
        EXPECT_EQ(std::string(owned->bytes), c.text);
        EXPECT_EQ(owned->bytes[length], '\0');
        // The buffer has given its block away and is empty, so its destructor frees nothing and
        // the receiver's free is the only one.
        EXPECT_EQ(text.length(), 0u);
        EXPECT_EQ(text.capacity(), 0u);
        EXPECT_EQ(heap.liveBytes(), length + 1);
        // Frees length + 1 bytes; any other length would be recorded as a fault.
        owned->free(heap.allocator());
      } else {
        // On failure the buffer keeps its block and frees it at the end of the scope, which is the
        // last "f" in the "amaf" rows.
        EXPECT_EQ(owned.error(), Error::OutOfMemory);
      }
    }
    // Both ways of releasing the block, by the receiver or by the buffer's destructor, have
    // happened by now.
    EXPECT_EQ(kinds(heap), c.calls);
    expectClean(heap);
  }
}

// ---- The process allocator ---------------------------------------------------------------------

TEST(ProcessAllocator, HonoursAlignmentAndRemapsWhereRealloc) {
  Allocator heap = processAllocator();
  for (Alignment alignment :
       {Alignment{0}, Alignment{3}, Alignment{4}, Alignment{6}, Alignment{12}}) {
    SCOPED_TRACE(static_cast<int>(alignment));
    // Zero is included because an empty block must be non-null and aligned as well.
    for (size_t len : {size_t{0}, size_t{1}, size_t{100}, size_t{5000}}) {
      auto* block = static_cast<unsigned char*>(heap.alloc(len, alignment));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(address(block) % alignmentBytes(alignment), 0u);
      std::memset(block, 9, len);
      EXPECT_FALSE(heap.resize(block, len, alignment, len + 1));
      auto* moved = static_cast<unsigned char*>(heap.remap(block, len, alignment, len + 3000));
      // Where max_align_t is 16-aligned, exponents 0, 3 and 4 can be remapped, while 6 (64 bytes)
      // and 12 (4096 bytes) cannot.
      if (alignmentBytes(alignment) <= alignof(std::max_align_t)) {
        ASSERT_NE(moved, nullptr) << "realloc keeps malloc's alignment";
        EXPECT_EQ(address(moved) % alignmentBytes(alignment), 0u);
        // An empty block has no last byte to compare.
        if (len != 0) {
          EXPECT_EQ(moved[len - 1], 9);
        }
        heap.free(moved, len + 3000, alignment);
      } else {
        EXPECT_EQ(moved, nullptr) << "realloc would lose the alignment";
        // A remap that gives null leaves the old block live, so it is freed at its old length.
        heap.free(block, len, alignment);
      }
    }
  }
}

}  // namespace
}  // namespace tolvane
