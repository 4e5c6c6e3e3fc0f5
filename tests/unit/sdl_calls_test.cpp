// The thin layer over SDL: each wrapper passes exactly its arguments on, and a failing one logs
// SDL's text once, right after the call, before its SdlError reaches the caller; logSdlError's
// copy of the text, which lives on the stack and falls back to SDL's heap; sdlAllocator. SDL's
// heap is watched by installing counting memory functions that hand every call on to the ones
// SDL had, so blocks from before and after stay compatible.
#include "core/sdl_calls.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/text_buffer.h"
#include "support/fake_sdl.h"
#include "support/sdl_heap_watch.h"

namespace tolvane {
namespace {

using testing::FakeSdl;
using testing::SdlHeapWatch;
using Calls = std::vector<std::string>;

struct Wrapper {
  const char* fail;                    // the fake's key for the call
  std::function<bool(FakeSdl&)> call;  // true when the wrapper succeeded (and checked its result)
  const char* sdl_call;                // what SDL was passed
};

const Wrapper kWrappers[] = {
    {"CreateTextureFromSurface:sheet surface",
     [](FakeSdl& f) {
       Result<SDL_Texture*> r = createTextureFromSurface(f.handle<SDL_Renderer>("renderer"),
                                                         f.handle<SDL_Surface>("sheet surface"));
       if (r) {
         EXPECT_EQ(f.nameOf(*r), "sheet");
       }
       return r.ok();
     },
     "CreateTextureFromSurface(renderer,sheet surface)"},
    {"RenderTextSolid:You win!! and more",
     [](FakeSdl& f) {
       // Only the given length is passed, and the colour is always opaque white.
       Result<SDL_Surface*> r =
           renderTextSolid(f.handle<TTF_Font>("font"), "You win!! and more", 18);
       if (r) {
         EXPECT_EQ(f.nameOf(*r), "You win!! and more surface");
       }
       return r.ok();
     },
     "RenderTextSolid(font,You win!! and more,18,255 255 255 255)"},
    {"SetRenderDrawColor",
     [](FakeSdl& f) {
       return setRenderDrawColor(f.handle<SDL_Renderer>("renderer"), {100, 100, 100, 255}).ok();
     },
     "SetRenderDrawColor(renderer,100,100,100,255)"},
    {"SetRenderTarget",
     [](FakeSdl& f) {
       return setRenderTarget(f.handle<SDL_Renderer>("renderer"), f.handle<SDL_Texture>("frame"))
           .ok();
     },
     "SetRenderTarget(renderer,frame)"},
    {"SetRenderTarget",
     [](FakeSdl& f) {
       return setRenderTarget(f.handle<SDL_Renderer>("renderer"), std::nullopt).ok();
     },
     "SetRenderTarget(renderer,null)"},
    {"GetCurrentRenderOutputSize",
     [](FakeSdl& f) {
       Result<OutputSize> r = getCurrentRenderOutputSize(f.handle<SDL_Renderer>("renderer"));
       if (r) {
         EXPECT_EQ(r->w, uint64_t{640});
         EXPECT_EQ(r->h, uint64_t{360});
       }
       return r.ok();
     },
     "GetCurrentRenderOutputSize(renderer)"},
    {"RenderDebugText",
     [](FakeSdl& f) { return renderDebugText(f.handle<SDL_Renderer>("renderer"), "Dead :(").ok(); },
     "RenderDebugText(renderer,0,0,Dead :()"},
    {"GetTextureSize",
     [](FakeSdl& f) {
       Result<TextureSize> r = getTextureSize(f.handle<SDL_Texture>("Play"));
       if (r) {
         EXPECT_EQ(r->w, 48.0f);
         EXPECT_EQ(r->h, 24.0f);
       }
       return r.ok();
     },
     "GetTextureSize(Play)"},
    {"RenderFillRect",
     [](FakeSdl& f) {
       return renderFillRect(f.handle<SDL_Renderer>("renderer"), SDL_FRect{1.5f, 2, 30, 40}).ok();
     },
     "RenderFillRect(renderer,{1.5,2,30,40})"},
    {"RenderFillRect",
     [](FakeSdl& f) {
       return renderFillRect(f.handle<SDL_Renderer>("renderer"), std::nullopt).ok();
     },
     "RenderFillRect(renderer,null)"},
    {"RenderTexture",
     [](FakeSdl& f) {
       return renderTexture(f.handle<SDL_Renderer>("renderer"), f.handle<SDL_Texture>("sheet"),
                            SDL_FRect{16, 0, 16, 16}, SDL_FRect{-3.25f, 100, 16, 16})
           .ok();
     },
     "RenderTexture(renderer,sheet,{16,0,16,16},{-3.25,100,16,16})"},
    {"RenderTexture",
     [](FakeSdl& f) {
       return renderTexture(f.handle<SDL_Renderer>("renderer"), f.handle<SDL_Texture>("frame"),
                            std::nullopt, std::nullopt)
           .ok();
     },
     "RenderTexture(renderer,frame,null,null)"},
    {"SetRenderDrawColorFloat",
     [](FakeSdl& f) {
       return setRenderDrawColorFloat(f.handle<SDL_Renderer>("renderer"), {0, 0, 0, 1.25f}).ok();
     },
     "SetRenderDrawColorFloat(renderer,0,0,0,1.25)"},
};

TEST(SdlCalls, WrappersPassArgumentsAndLogOnceOnFailure) {
  for (const Wrapper& w : kWrappers) {
    SCOPED_TRACE(w.sdl_call);
    {
      FakeSdl fake;
      EXPECT_TRUE(w.call(fake));
      EXPECT_EQ(fake.trace, Calls{w.sdl_call});
    }
    {
      FakeSdl fake;
      fake.fail = w.fail;
      fake.error_text = "no such thing";
      EXPECT_FALSE(w.call(fake));
      EXPECT_EQ(fake.trace, (Calls{w.sdl_call, "GetError", "LogError"}));
      EXPECT_EQ(fake.logged, Calls{"no such thing"});
    }
  }
}

// The fakes replace every entry of the table, so that no fake handle can reach the real SDL; an
// entry added to the table needs its fake in tests/support/fake_sdl.cpp.
TEST(SdlCalls, FakeSdlReplacesEveryEntry) {
  constexpr size_t kEntries = sizeof(SdlApi) / sizeof(void (*)());
  static_assert(sizeof(SdlApi) % sizeof(void (*)()) == 0);
  const SdlApi real;
  uintptr_t real_entries[kEntries];
  std::memcpy(real_entries, &real, sizeof real);
  FakeSdl fake;
  uintptr_t fake_entries[kEntries];
  std::memcpy(fake_entries, &sdl, sizeof sdl);
  for (size_t i = 0; i < kEntries; ++i) {
    EXPECT_NE(fake_entries[i], real_entries[i]) << "entry " << i << " of the table has no fake";
  }
}

TEST(SdlCalls, CheckPointer) {
  FakeSdl fake;
  int object = 0;
  Result<int*> given = checkPointer(&object);
  ASSERT_TRUE(given.ok());
  EXPECT_EQ(*given, &object);
  EXPECT_TRUE(fake.trace.empty());
  Result<int*> none = checkPointer<int>(nullptr);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), Error::SdlError);
  EXPECT_EQ(fake.trace, (Calls{"GetError", "LogError"}));
}

struct ErrorText {
  const char* name;
  const char* text;  // what SDL_GetError gives
  bool refuse_heap;  // SDL's heap refuses large blocks
  bool logged;
  const char* expected;  // the line; null for the long text, which must come out whole
  bool uses_heap;
};

const std::string kLong = [] {
  std::string text;
  for (int i = 0; text.size() < 2000; ++i) text += "line " + std::to_string(i) + " 100% %s; ";
  return text.substr(0, 2000);
}();

const ErrorText kErrorTexts[] = {
    {"absent text", nullptr, false, true, "Unknown", false},
    {"empty text", "", false, true, "Unknown", false},
    {"a short text stays on the stack", "Couldn't open assets/spritesheet.png", false, true,
     "Couldn't open assets/spritesheet.png", false},
    {"percent signs stay", "100% of %s failed %n %d%%", false, true, "100% of %s failed %n %d%%",
     false},
    {"2000 bytes go whole through SDL's heap", kLong.c_str(), false, true, nullptr, true},
    {"no memory for the copy: nothing logged", kLong.c_str(), true, false, nullptr, false},
};

TEST(SdlCalls, LogSdlError) {
  for (const ErrorText& c : kErrorTexts) {
    SCOPED_TRACE(c.name);
    FakeSdl fake;
    fake.error_text = c.text;
    SdlHeapWatch heap;
    ASSERT_TRUE(heap.installed());
    heap.refuse = c.refuse_heap;
    logSdlError();
    heap.refuse = false;

    EXPECT_EQ(fake.count("GetError"), 1u);
    if (c.logged) {
      ASSERT_EQ(fake.logged.size(), 1u);
      EXPECT_EQ(fake.logged[0], c.expected != nullptr ? c.expected : kLong);
      EXPECT_TRUE(fake.log_form_ok) << "error category, format \"%s\"";
    } else {
      EXPECT_TRUE(fake.logged.empty());
      EXPECT_GT(heap.refused, 0);
    }
    EXPECT_EQ(heap.mallocs + heap.reallocs > 0, c.uses_heap);
    EXPECT_EQ(heap.live(), 0u) << "the copy is freed";
  }
}

// Resize in place always answers no, and remap keeps the contents.
TEST(SdlCalls, SdlAllocatorNeverResizes) {
  auto* block = static_cast<unsigned char*>(sdlAllocator.alloc(64, 0));
  ASSERT_NE(block, nullptr);
  std::memset(block, 7, 64);
  for (size_t new_len : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{4096}}) {
    EXPECT_FALSE(sdlAllocator.resize(block, 64, 0, new_len)) << new_len;
  }
  auto* moved = static_cast<unsigned char*>(sdlAllocator.remap(block, 64, 0, 5000));
  ASSERT_NE(moved, nullptr);
  for (size_t i = 0; i < 64; ++i) ASSERT_EQ(moved[i], 7) << i;
  sdlAllocator.free(moved, 5000, 0);
}

// A text buffer over SDL's heap grows through SDL_realloc, never by allocate-copy-free.
TEST(SdlCalls, TextBufferOnSdlHeapGrowsThroughRemap) {
  SdlHeapWatch heap;
  ASSERT_TRUE(heap.installed());
  {
    TextBuffer text(sdlAllocator);
    ASSERT_TRUE(text.ensureTotalCapacityPrecise(1024));
    ASSERT_TRUE(text.write(kLong));
    ASSERT_TRUE(text.write(kLong));
    ASSERT_EQ(text.length(), 2 * kLong.size());
    EXPECT_EQ(std::memcmp(text.bytes(), kLong.data(), kLong.size()), 0);
    EXPECT_EQ(std::memcmp(text.bytes() + kLong.size(), kLong.data(), kLong.size()), 0);
    EXPECT_EQ(heap.mallocs, 1);
    EXPECT_EQ(heap.reallocs, 2);
    EXPECT_EQ(heap.frees, 0);
  }
  EXPECT_EQ(heap.frees, 1);
  EXPECT_EQ(heap.live(), 0u);
}

}  // namespace
}  // namespace tolvane
