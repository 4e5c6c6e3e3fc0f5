// The memory functions handed to SDL, called directly against a recording allocator set as
// `globalAllocator`: the 16-byte header, the overflow checks, and realloc's remap-then-copy
// fallback. The recording allocator checks that every remap and free names exactly the length
// and alignment of its block; fresh blocks are filled with a poison byte so that zero fill and
// short copies show.
#include "core/sdl_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "support/recording_allocator.h"

namespace tolvane {
namespace {

using testing::RecordingAllocator;

// Each case runs the memory functions on a fresh poisoning allocator, then the requests it
// recorded are turned into a short string and compared with the one in the case's row. A case
// therefore checks two sides at once: the pointer, header and bytes that SDL would see, and the
// lengths the allocator was asked for. Those lengths include the header, so a request for 100
// bytes reads as a116. The global allocator is swapped in before a case and put back straight
// after it.
constexpr unsigned char kPoison = 0xa5;
constexpr size_t kMax = std::numeric_limits<size_t>::max();

// The recording allocator with every fresh block filled with kPoison.
struct Poisoned {
  RecordingAllocator recording;

  static void* alloc(void* ctx, size_t len, Alignment alignment) {
    void* block = static_cast<Poisoned*>(ctx)->recording.allocator().alloc(len, alignment);
    // A refused request stays null and is passed on as it is; only a real block is filled.
    if (block != nullptr) std::memset(block, kPoison, len);
    return block;
  }
  static bool resize(void* ctx, void* block, size_t len, Alignment alignment, size_t new_len) {
    return static_cast<Poisoned*>(ctx)->recording.allocator().resize(block, len, alignment,
                                                                     new_len);
  }
  // Bytes gained by a remap are not poisoned, so the case that grows through remap checks only the
  // old data.
  static void* remap(void* ctx, void* block, size_t len, Alignment alignment, size_t new_len) {
    return static_cast<Poisoned*>(ctx)->recording.allocator().remap(block, len, alignment, new_len);
  }
  static void free(void* ctx, void* block, size_t len, Alignment alignment) {
    static_cast<Poisoned*>(ctx)->recording.allocator().free(block, len, alignment);
  }
  Allocator allocator() {
    // The entries follow the order of the table's members. The table is static because the
    // returned Allocator keeps a pointer to it after this call ends.
    static const Allocator::VTable vtable = {alloc, resize, remap, free};
    // The Allocator points back at this object, which must outlive every block and call made
    // through it.
    return Allocator{this, &vtable};
  }
};

uint64_t header(const void* data) {
  uint64_t total;
  // The block starts 16 bytes before the data, and its first eight bytes hold the total length,
  // header included. memcpy reads them without treating the raw bytes as a uint64_t object.
  std::memcpy(&total, static_cast<const unsigned char*>(data) - 16, sizeof total);
  return total;
}

bool aligned16(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer) % 16 == 0; }

void fill(void* data, size_t size) {
  // Counting from 1 keeps the first byte different from zeroed memory. The cases fill at most 100
  // bytes, so no value repeats and none equals the poison byte, 165.
  for (size_t i = 0; i < size; ++i)
    static_cast<unsigned char*>(data)[i] = static_cast<unsigned char>(i + 1);
}

bool holdsPattern(const void* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (static_cast<const unsigned char*>(data)[i] != static_cast<unsigned char>(i + 1))
      return false;
  }
  return true;
}

using Events = std::vector<RecordingAllocator::Event>;

// The allocator calls of a case as text: "a16 m26>116 f116", alignments checked separately.
std::string calls(const Events& events) {
  std::string out;
  for (const RecordingAllocator::Event& e : events) {
    if (!out.empty()) out += ' ';
    out += e.kind;
    out += std::to_string(e.len);
    // Only these two kinds have a second length, written after the old one: growing 10 bytes to
    // 100 gives m26>116.
    if (e.kind == 'm' || e.kind == 'r') out += ">" + std::to_string(e.new_len);
  }
  return out;
}

struct Case {
  const char* name;
  // A plain function pointer, so the cases capture nothing; a case that needs refusals gets the
  // heap as its argument.
  void (*run)(RecordingAllocator& heap);
  const char* calls;  // what the allocator saw, in order
};

const Case kCases[] = {
    {"malloc(0) gives an aligned block whose header holds 16",
     [](RecordingAllocator&) {
       void* p = sdlMalloc(0);
       ASSERT_NE(p, nullptr);
       EXPECT_TRUE(aligned16(p));
       EXPECT_EQ(header(p), 16u);
       sdlFree(p);
     },
     "a16 f16"},
    {"malloc gives size + 16 at 16-byte alignment",
     [](RecordingAllocator&) {
       void* p = sdlMalloc(100);
       ASSERT_NE(p, nullptr);
       EXPECT_TRUE(aligned16(p));
       EXPECT_EQ(header(p), 116u);
       fill(p, 100);
       sdlFree(p);
     },
     "a116 f116"},
    {"malloc that the allocator refuses gives null",
     [](RecordingAllocator& heap) {
       // A refused request is still recorded, which is why the row expects a24 (8 + 16) although
       // the caller gets null.
       heap.refuseAll();
       EXPECT_EQ(sdlMalloc(8), nullptr);
     },
     "a24"},
    {"malloc whose size + 16 overflows gives null without asking",
     [](RecordingAllocator&) { EXPECT_EQ(sdlMalloc(kMax - 15), nullptr); }, ""},
    {"calloc whose product overflows gives null",
     [](RecordingAllocator&) {
       // On a 64-bit size_t this is 2^63 times 2, which wraps to 0. Without the overflow check it
       // would pass as a request for an empty block, so the row also expects no allocator call.
       EXPECT_EQ(sdlCalloc(kMax / 2 + 1, 2), nullptr);
       EXPECT_EQ(sdlCalloc(2, kMax), nullptr);
       // Both factors are harmless alone, but their product is 2^64 and wraps to 0 as well.
       EXPECT_EQ(sdlCalloc(uint64_t{1} << 32, uint64_t{1} << 32), nullptr);
     },
     ""},
    {"calloc whose product fits but not with the header gives null",
     [](RecordingAllocator&) { EXPECT_EQ(sdlCalloc(1, kMax - 8), nullptr); }, ""},
    {"calloc zeroes every data byte",
     [](RecordingAllocator&) {
       auto* p = static_cast<unsigned char*>(sdlCalloc(7, 13));
       ASSERT_NE(p, nullptr);
       EXPECT_TRUE(aligned16(p));
       EXPECT_EQ(header(p), 7u * 13u + 16u);
       // 7 * 13 is 91 data bytes. The fresh block arrives full of poison, so a byte that calloc
       // failed to clear shows up here.
       for (size_t i = 0; i < 91; ++i) ASSERT_EQ(p[i], 0) << i;
       sdlFree(p);
     },
     "a107 f107"},
    {"realloc of null is malloc",
     [](RecordingAllocator&) {
       void* p = sdlRealloc(nullptr, 40);
       ASSERT_NE(p, nullptr);
       EXPECT_TRUE(aligned16(p));
       EXPECT_EQ(header(p), 56u);
       sdlFree(p);
     },
     "a56 f56"},
    {"realloc to a smaller size keeps the data and rewrites the header",
     [](RecordingAllocator&) {
       void* p = sdlMalloc(64);
       fill(p, 64);
       // Shrinking also goes through remap, from 64 + 16 = 80 to 8 + 16 = 24. The header must then
       // say 24, because the later free takes its length from there.
       void* q = sdlRealloc(p, 8);
       ASSERT_NE(q, nullptr);
       EXPECT_TRUE(aligned16(q));
       EXPECT_EQ(header(q), 24u);
       EXPECT_TRUE(holdsPattern(q, 8));
       sdlFree(q);
     },
     "a80 m80>24 f24"},
    {"realloc grows through remap and keeps the data",
     [](RecordingAllocator&) {
       void* p = sdlMalloc(10);
       fill(p, 10);
       void* q = sdlRealloc(p, 100);
       ASSERT_NE(q, nullptr);
       EXPECT_TRUE(aligned16(q));
       EXPECT_EQ(header(q), 116u);
       EXPECT_TRUE(holdsPattern(q, 10));
       sdlFree(q);
     },
     "a26 m26>116 f116"},
    {"a moving realloc copies only the old data",
     [](RecordingAllocator& heap) {
       void* p = sdlMalloc(10);
       fill(p, 10);
       // Requests count from 0: the malloc is 0 and the remap is 1. Refusing only that one lets
       // the fallback allocation succeed.
       heap.refuseRequest(1);  // the remap
       auto* q = static_cast<unsigned char*>(sdlRealloc(p, 100));
       ASSERT_NE(q, nullptr);
       EXPECT_TRUE(aligned16(q));
       EXPECT_EQ(header(q), 116u);
       EXPECT_TRUE(holdsPattern(q, 10));
       // The new tail must still be poison. Copying more than the 10 old data bytes would
       // overwrite it and read past the end of the old block.
       for (size_t i = 10; i < 100; ++i) ASSERT_EQ(q[i], kPoison) << i;
       sdlFree(q);
     },
     "a26 m26>116 a116 f26 f116"},
    {"a moving realloc to a smaller size copies the new size",
     [](RecordingAllocator& heap) {
       void* p = sdlMalloc(50);
       fill(p, 50);
       heap.refuseRequest(1);
       auto* q = static_cast<unsigned char*>(sdlRealloc(p, 20));
       ASSERT_NE(q, nullptr);
       EXPECT_EQ(header(q), 36u);
       // Here the new size is the smaller one, so 20 bytes are copied; copying the old 50 would
       // run past the end of the 36-byte block.
       EXPECT_TRUE(holdsPattern(q, 20));
       sdlFree(q);
     },
     "a66 m66>36 a36 f66 f36"},
    {"remap and fresh allocation both failing leave the old block valid and freeable",
     [](RecordingAllocator& heap) {
       void* p = sdlMalloc(30);
       fill(p, 30);
       heap.refuseAll();
       // Both the remap and the fallback allocation are refused. As with the C function, null
       // means the caller still owns the old block, so its header and data must be untouched.
       EXPECT_EQ(sdlRealloc(p, 300), nullptr);
       EXPECT_EQ(header(p), 46u);
       EXPECT_TRUE(holdsPattern(p, 30));
       heap.allowAll();
       sdlFree(p);
     },
     "a46 m46>316 a316 f46"},
    {"realloc whose size + 16 overflows gives null and keeps the block",
     [](RecordingAllocator&) {
       void* p = sdlMalloc(5);
       fill(p, 5);
       // kMax - 10 + 16 wraps to 5, which would look like a tiny request. The sum has to be
       // checked before the allocator is asked, and the row shows no remap.
       EXPECT_EQ(sdlRealloc(p, kMax - 10), nullptr);
       EXPECT_EQ(header(p), 21u);
       EXPECT_TRUE(holdsPattern(p, 5));
       sdlFree(p);
     },
     "a21 f21"},
    {"free of null frees nothing", [](RecordingAllocator&) { sdlFree(nullptr); }, ""},
};

TEST(SdlMemory, EdgeCases) {
  Allocator saved = globalAllocator;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Poisoned poisoned;
    globalAllocator = poisoned.allocator();
    c.run(poisoned.recording);
    // Restored before the checks, since poisoned dies at the end of this iteration. An ASSERT that
    // fails inside a case returns only from its lambda, so this line still runs.
    globalAllocator = saved;
    const RecordingAllocator& heap = poisoned.recording;
    EXPECT_EQ(calls(heap.events()), c.calls);
    for (const RecordingAllocator::Event& e : heap.events()) {
      // The alignment is recorded as a power of two: 4 stands for 2^4 = 16 bytes.
      EXPECT_EQ(e.alignment, 4) << "every block is asked for at 16 bytes";
    }
    // Each fault is a remap or free whose length or alignment did not match its block.
    for (const std::string& fault : heap.faults()) ADD_FAILURE() << fault;
    EXPECT_EQ(heap.liveBytes(), 0u);
  }
  globalAllocator = saved;
}

}  // namespace
}  // namespace tolvane
