// The game's main against a fake SDL: the exact start-up sequence of a normal run, what each
// failing start-up step releases and in which order, and the whole shut-down after a failure
// inside the frame loop. One error log line per failure, and none on a normal end.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/game.h"
#include "core/process.h"
#include "support/fake_sdl.h"
#include "support/recording_allocator.h"

namespace tolvane {
namespace {

using testing::FakeSdl;
using testing::RecordingAllocator;
using Calls = std::vector<std::string>;

// The fake SDL writes each call as a line of text into a trace, and most tests here run the real
// main once and compare that trace with lists built from the constants below. A normal run is
// start-up, one poll and shut-down; a failing start-up is a prefix of this list, then the error
// log and the matching releases. Each run also gets its own recording heap, which must end empty.
// The last two tests call deinitGame and initFlags directly, without a fake.
const Calls kStartup = {
    "SetMemoryFunctions(sdlMalloc,sdlCalloc,sdlRealloc,sdlFree)",
    "Init(0x20)",
    "TTF_Init",
    "CreateWindow(Tolvane,1280,720,0x21)",
    "CreateRenderer(window,null)",
    "SetRenderDrawBlendMode(renderer,1)",
    "SetRenderLogicalPresentation(renderer,640,360,2)",
    "CreateTexture(renderer,0x16462004,2,640,360)",
    "SetTextureScaleMode(frame,0)",
    "LoadPNG(assets/spritesheet.png)",
    "CreateTextureFromSurface(renderer,sheet surface)",
    "OpenFont(assets/Pellorn-Regular.ttf,32)",
    "RenderTextSolid(font,Play,4,255 255 255 255)",
    "CreateTextureFromSurface(renderer,Play surface)",
    "RenderTextSolid(font,quit,4,255 255 255 255)",
    "CreateTextureFromSurface(renderer,quit surface)",
    "RenderTextSolid(font,Press Jump to retry,19,255 255 255 255)",
    "CreateTextureFromSurface(renderer,Press Jump to retry surface)",
    "RenderTextSolid(font,You win!!,9,255 255 255 255)",
    "CreateTextureFromSurface(renderer,You win!! surface)",
    // What only the start-up needed, newest first.
    "DestroySurface(You win!! surface)",
    "DestroySurface(Press Jump to retry surface)",
    "DestroySurface(quit surface)",
    "DestroySurface(Play surface)",
    "CloseFont(font)",
    "DestroySurface(sheet surface)",
};

// The font and the surfaces are missing because start-up has already released them. The textures
// go before the renderer that made them, and the window goes after its renderer.
const Calls kShutdown = {
    "DestroyTexture(sheet)",
    "DestroyTexture(Play)",
    "DestroyTexture(quit)",
    "DestroyTexture(Press Jump to retry)",
    "DestroyTexture(You win!!)",
    "DestroyTexture(frame)",
    "DestroyRenderer(renderer)",
    "DestroyWindow(window)",
    "TTF_Quit",
    "QuitSubSystem(0x20)",
    "Quit",
};

// Appends the lists in the order given, so an expected trace can be written as its phases.
Calls join(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What must be undone once the window and renderer exist. The lists below each put one newer
// resource in front of the one before.
const Calls kTail = {"DestroyRenderer(renderer)", "DestroyWindow(window)", "TTF_Quit",
                     "QuitSubSystem(0x20)", "Quit"};
// These lists are built at program start from the ones above them. Initialisation follows the
// order of definition within a file, so a list must stay below those it uses.
const Calls kFrameAndTail = join({{"DestroyTexture(frame)"}, kTail});
const Calls kSheetFrameAndTail = join({{"DestroySurface(sheet surface)"}, kFrameAndTail});
const Calls kFontSheetFrameAndTail = join({{"CloseFont(font)"}, kSheetFrameAndTail});

// Plain numbers rather than the heap itself, which is gone once runMain returns.
struct Outcome {
  Status result;
  size_t live_bytes;
  size_t faults;
};

Outcome runMain(FakeSdl& fake) {
  RecordingAllocator heap;
  ProcessContext context = {heap.allocator(), processIo()};
  Status result = main(context);
  // The fake notes the global allocator at the moment SDL is given its memory functions. It must
  // already be the one from the context, or SDL could allocate from one heap and free into
  // another. This holds for the failing runs too, as they come through here.
  EXPECT_EQ(fake.allocator_at_memory_functions.ctx, context.allocator.ctx)
      << "the process allocator reaches SDL's memory functions";
  return {result, heap.liveBytes(), heap.faults().size()};
}

TEST(Startup, NormalRunEndedByQuitEvent) {
  FakeSdl fake;
  // One quit event ends the run in its first poll. The expected trace has nothing between
  // PollEvent and the shut-down, so no frame is drawn after a quit.
  fake.polls = {SDL_EVENT_QUIT};
  Outcome run = runMain(fake);
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(fake.trace, join({kStartup, {"PollEvent"}, kShutdown}));
  EXPECT_TRUE(fake.logged.empty());
  // A normal end does not even ask SDL for its error text.
  EXPECT_EQ(fake.count("GetError"), 0u);
  EXPECT_EQ(run.live_bytes, 0u);
  EXPECT_EQ(run.faults, 0u);
}

struct FailingStep {
  // A name alone selects a call by its function. Where one function is called several times, the
  // part after the colon picks the call by its argument, such as the surface of one text.
  const char* fail;  // the call that reports failure
  Calls released;    // what is released after the log line, in order
};

// The rows follow the order of the start-up calls, so the release lists grow on the way down. A
// failing step never releases its own result: when the text "quit" cannot be rendered, the newest
// surface to destroy is still that of "Play". Textures made from surfaces are not listed, because
// SDL frees a renderer's textures along with the renderer.
const FailingStep kFailingSteps[] = {
    {"SetMemoryFunctions", {}},
    {"Init", {"Quit"}},
    {"TTF_Init", {"QuitSubSystem(0x20)", "Quit"}},
    {"CreateWindow", {"TTF_Quit", "QuitSubSystem(0x20)", "Quit"}},
    {"CreateRenderer", {"DestroyWindow(window)", "TTF_Quit", "QuitSubSystem(0x20)", "Quit"}},
    {"SetRenderDrawBlendMode", kTail},
    {"SetRenderLogicalPresentation", kTail},
    {"CreateTexture", kTail},
    {"SetTextureScaleMode", kFrameAndTail},
    {"LoadPNG", kFrameAndTail},
    {"CreateTextureFromSurface:sheet surface", kSheetFrameAndTail},
    {"OpenFont", kSheetFrameAndTail},
    {"RenderTextSolid:Play", kFontSheetFrameAndTail},
    {"CreateTextureFromSurface:Play surface",
     join({{"DestroySurface(Play surface)"}, kFontSheetFrameAndTail})},
    {"RenderTextSolid:quit", join({{"DestroySurface(Play surface)"}, kFontSheetFrameAndTail})},
    {"CreateTextureFromSurface:quit surface",
     join({{"DestroySurface(quit surface)", "DestroySurface(Play surface)"},
           kFontSheetFrameAndTail})},
    {"RenderTextSolid:Press Jump to retry",
     join({{"DestroySurface(quit surface)", "DestroySurface(Play surface)"},
           kFontSheetFrameAndTail})},
    {"CreateTextureFromSurface:Press Jump to retry surface",
     join({{"DestroySurface(Press Jump to retry surface)", "DestroySurface(quit surface)",
            "DestroySurface(Play surface)"},
           kFontSheetFrameAndTail})},
    {"RenderTextSolid:You win!!",
     join({{"DestroySurface(Press Jump to retry surface)", "DestroySurface(quit surface)",
            "DestroySurface(Play surface)"},
           kFontSheetFrameAndTail})},
    {"CreateTextureFromSurface:You win!! surface",
     join({{"DestroySurface(You win!! surface)", "DestroySurface(Press Jump to retry surface)",
            "DestroySurface(quit surface)", "DestroySurface(Play surface)"},
           kFontSheetFrameAndTail})},
};

// The failing call is the last start-up call made; right after it comes the one log line, then
// the releases of the row and nothing else (no loop, no further SDL call).
TEST(Startup, EachFailingStepLogsOnceAndReleasesInReverse) {
  for (const FailingStep& step : kFailingSteps) {
    SCOPED_TRACE(step.fail);
    FakeSdl fake;
    fake.fail = step.fail;
    fake.error_text = "step failed";
    Outcome run = runMain(fake);
    ASSERT_FALSE(run.result.ok());
    EXPECT_EQ(run.result.error(), Error::SdlError);

    Calls expected_after = join({{"GetError", "LogError"}, step.released});
    // Keeps the subtraction below from wrapping when the trace is too short.
    ASSERT_GT(fake.trace.size(), expected_after.size());
    // Counts back from the end past the log calls and releases. For CreateWindow the trace has 4 +
    // 2 + 3 = 9 entries and 5 are expected after the failure, so the failing call is at 9 - 5 - 1
    // = 3.
    size_t failed_at = fake.trace.size() - expected_after.size() - 1;
    Calls after(fake.trace.begin() + static_cast<ptrdiff_t>(failed_at) + 1, fake.trace.end());
    EXPECT_EQ(after, expected_after);
    // Everything before the failing call is the normal start-up, in its order.
    Calls before(fake.trace.begin(), fake.trace.begin() + static_cast<ptrdiff_t>(failed_at) + 1);
    // The comparison below takes this many entries from kStartup, so it must not reach past its
    // end.
    ASSERT_LE(before.size(), kStartup.size());
    EXPECT_EQ(before,
              Calls(kStartup.begin(), kStartup.begin() + static_cast<ptrdiff_t>(before.size())));

    EXPECT_EQ(fake.logged, Calls{"step failed"});
    EXPECT_TRUE(fake.log_form_ok);
    EXPECT_EQ(run.live_bytes, 0u);
    EXPECT_EQ(run.faults, 0u);
  }
}

// Every step of a frame that can fail (frame-draw begin, the state's drawing, frame end) leaves
// the loop at once for the whole shut-down, and the frame is not presented.
TEST(Startup, FailureInsideTheLoopRunsTheWholeShutdown) {
  const char* const kFailing[] = {
      "SetRenderDrawColor", "SetRenderTarget", "RenderClear",  "GetCurrentRenderOutputSize",
      "RenderDebugText",    "RenderTexture",   "RenderPresent"};
  for (const char* failing : kFailing) {
    SCOPED_TRACE(failing);
    FakeSdl fake;
    // One empty poll lets the loop go on to draw its first frame. A loop that carried on after the
    // failure would poll again and set polls_ran_out.
    fake.polls = {FakeSdl::kEmpty};
    fake.fail = failing;
    fake.error_text = "frame failed";
    Outcome run = runMain(fake);
    ASSERT_FALSE(run.result.ok());
    EXPECT_EQ(run.result.error(), Error::SdlError);
    EXPECT_FALSE(fake.polls_ran_out) << "the loop ended in its first frame";

    size_t loop = fake.find("PollEvent");
    ASSERT_LT(loop, fake.trace.size());
    ASSERT_GE(fake.trace.size(), kShutdown.size() + 2);
    // The last 13 entries: the two log calls and the 11 calls of the shut-down.
    Calls after(fake.trace.end() - static_cast<ptrdiff_t>(kShutdown.size() + 2), fake.trace.end());
    EXPECT_EQ(after, join({{"GetError", "LogError"}, kShutdown}));
    // Looks at every release since the first poll, so one made too early, before the error was
    // logged, would show here as an extra entry.
    EXPECT_EQ(fake.releases(loop), kShutdown);
    // When RenderPresent is itself the failing call it stands in the trace, so the count is
    // checked only for the other steps.
    if (std::string(failing) != "RenderPresent") {
      EXPECT_EQ(fake.count("RenderPresent(renderer)"), 0u);
    }
    EXPECT_EQ(fake.logged, Calls{"frame failed"});
    EXPECT_EQ(run.live_bytes, 0u);
  }
}

TEST(Startup, EmptyErrorTextStillGivesOneLine) {
  FakeSdl fake;
  fake.fail = "OpenFont";
  fake.error_text = "";
  Outcome run = runMain(fake);
  EXPECT_EQ(run.result.error(), Error::SdlError);
  // With no text from SDL, the log line falls back to a fixed word instead of being blank.
  EXPECT_EQ(fake.logged, Calls{"Unknown"});
}

// The level's arrays go back to the allocator that owns them, each with its own length and
// alignment (the recording allocator checks both); an empty array owns no block and is not
// handed over; a state other than Play owns nothing.
TEST(Startup, FreeLevelReleasesOnlyPlayArrays) {
  struct Case {
    GameState tag;
    size_t platforms;
    size_t bombs;
  };
  // The Play rows cover both arrays filled, each one empty on its own, and both empty. The other
  // states have counts of zero because nothing is allocated for them.
  const Case kCases[] = {
      {GameState::Play, 3, 2}, {GameState::Play, 0, 4},  {GameState::Play, 5, 0},
      {GameState::Play, 0, 0}, {GameState::Intro, 0, 0}, {GameState::MainMenu, 0, 0},
      {GameState::Win, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.tag)) + " " + std::to_string(c.platforms) + "/" +
                 std::to_string(c.bombs));
    RecordingAllocator heap;
    Game game = makeGame(processIo(), heap.allocator());
    game.state.tag = c.tag;
    if (c.tag == GameState::Play) {
      Allocator a = heap.allocator();
      // An empty array is a null pointer with a count of 0, so no block is ever requested for it.
      game.state.play.platforms = c.platforms == 0 ? nullptr : a.allocArray<Rect>(c.platforms);
      game.state.play.platform_count = c.platforms;
      game.state.play.bombs = c.bombs == 0 ? nullptr : a.allocArray<Bomb>(c.bombs);
      game.state.play.bomb_count = c.bombs;
    }
    deinitGame(game);
    EXPECT_EQ(heap.liveBlocks(), 0u);
    // Releasing the arrays does not change the tag; moving to another state is a separate step.
    EXPECT_EQ(game.state.tag, c.tag) << "the state is left to the caller";
    for (const std::string& fault : heap.faults()) ADD_FAILURE() << fault;
  }
}

TEST(Startup, InitFlags) {
  struct Case {
    SubsystemSet set;
    uint32_t flags;
  };
  // Each flag is tested alone, then two together (0x20 + 0x4000 = 0x4020), then all eight. A bit
  // that is wrong or shared between two members shows in its own row.
  const Case kCases[] = {
      {{}, 0x0},
      {{.audio = true}, 0x10},
      {{.video = true}, 0x20},
      {{.joystick = true}, 0x200},
      {{.haptic = true}, 0x1000},
      {{.gamepad = true}, 0x2000},
      {{.events = true}, 0x4000},
      {{.sensor = true}, 0x8000},
      {{.camera = true}, 0x10000},
      {{.video = true, .events = true}, 0x4020},
      {{true, true, true, true, true, true, true, true}, 0x1f230},
  };
  for (const Case& c : kCases) EXPECT_EQ(initFlags(c.set), c.flags) << std::hex << c.flags;
}

}  // namespace
}  // namespace tolvane
