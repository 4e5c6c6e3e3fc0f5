// The frame loop with the clock, the delay and the event queue faked: the 60 Hz cap, the step
// that is never zero, how quit events and the quit flag end the loop, and the fixed order of a
// frame. The intro's timer is the one place where the loop's dt can be seen from outside.
#include "core/frame_loop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/game.h"
#include "core/process.h"
#include "support/fake_sdl.h"

namespace tolvane {
namespace {

using testing::FakeSdl;
using Calls = std::vector<std::string>;

struct Loop {
  FakeSdl fake;
  Game game = makeGame(processIo(), processAllocator());

  Status run() {
    return runFrameLoop(game, fake.handle<SDL_Renderer>("renderer"),
                        fake.handle<SDL_Texture>("frame"));
  }
  size_t presents() const { return fake.count("RenderPresent(renderer)"); }
};

TEST(FrameLoop, StepWaitAndSeconds) {
  struct Case {
    uint64_t previous_start;
    uint64_t previous_wait_end;
    uint64_t start;
    uint64_t step;
    uint64_t wait;
    float dt;
  };
  const Case kCases[] = {
      // Two equal frame starts: the step is 1 ns, never 0.
      {0, 0, 0, 1, 16666667, 1e-9f},
      {500, 500, 500, 1, 16666667, 1e-9f},
      // The cap: 16666666 ns since the end of the last wait still waits 1 ns; 16666667 none.
      {0, 16666667, 33333333, 33333333, 1, 33333333.0f / 1e9f},
      {0, 16666667, 33333334, 33333334, 0, 33333334.0f / 1e9f},
      {1000, 1000, 1001, 1, 16666666, 1e-9f},
      // A stall of seconds: no wait, and the whole stall is the step.
      {16666667, 33333334, 3033333334, 3016666667, 0, 3016666667.0f / 1e9f},
      // The step is rounded to f32 before the division: 2^24 + 1 ns becomes 2^24 ns.
      {0, 0, 16777217, 16777217, 0, 16777216.0f / 1e9f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(frameStep(c.start, c.previous_start), c.step);
    EXPECT_EQ(frameWait(c.start, c.previous_wait_end), c.wait);
    EXPECT_EQ(stepSeconds(c.step), c.dt);
  }
  EXPECT_EQ(stepSeconds(1), 1e-9f);
  EXPECT_EQ(stepSeconds(5000000000), 5.0f);
}

// Two frames, the second starting `elapsed` after the end of the first one's wait.
TEST(FrameLoop, CapWaitsForTheRestOfTheFrame) {
  struct Case {
    uint64_t elapsed;
    std::vector<uint64_t> delays;
  };
  const Case kCases[] = {
      {0, {16666667, 16666667}}, {1, {16666667, 16666666}},
      {16666666, {16666667, 1}}, {16666667, {16666667}},
      {16666668, {16666667}},    {4000000000, {16666667}},  // a stall: no wait at all
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.elapsed);
    Loop loop;
    uint64_t second = 16666667 + c.elapsed;
    loop.fake.ticks = {0, 16666667, second, second + 3};
    loop.fake.polls = {FakeSdl::kEmpty, FakeSdl::kEmpty, SDL_EVENT_QUIT};
    ASSERT_TRUE(loop.run().ok());
    EXPECT_EQ(loop.fake.delays, c.delays);
    EXPECT_EQ(loop.presents(), 2u);
    EXPECT_FALSE(loop.fake.polls_ran_out);
  }
}

// The first frame's step runs from tick 0; a clock that stands still gives steps of 1 ns, and
// both reach the update as dt.
TEST(FrameLoop, DtReachesTheUpdate) {
  struct Case {
    std::vector<uint64_t> ticks;
    float timer;  // the intro's timer: the sum of the frames' dt
  };
  const Case kCases[] = {
      {{0, 0}, 1e-9f},
      {{5, 5, 5, 5}, 5e-9f + 1e-9f},
      {{0, 16666667, 100000000, 100000000}, 1e-9f + 0.1f},
      {{150000000, 150000000}, 0.15f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.timer);
    Loop loop;
    loop.fake.ticks = c.ticks;
    for (size_t frame = 0; frame < c.ticks.size() / 2; ++frame) {
      loop.fake.polls.push_back(FakeSdl::kEmpty);
    }
    loop.fake.polls.push_back(SDL_EVENT_QUIT);
    ASSERT_TRUE(loop.run().ok());
    ASSERT_EQ(loop.game.state.tag, GameState::Intro);
    EXPECT_EQ(loop.game.state.intro.timer, c.timer);
  }
}

// A quit or terminating event ends the loop at once: the events behind it stay queued, and the
// frame is neither sampled, updated, drawn nor presented.
TEST(FrameLoop, QuitEventEndsTheLoopAtOnce) {
  for (uint32_t quit : {SDL_EVENT_QUIT, SDL_EVENT_TERMINATING}) {
    SCOPED_TRACE(quit);
    Loop loop;
    loop.fake.polls = {SDL_EVENT_MOUSE_MOTION,   SDL_EVENT_KEY_DOWN, quit,
                       SDL_EVENT_WINDOW_RESIZED, SDL_EVENT_KEY_UP,   FakeSdl::kEmpty};
    ASSERT_TRUE(loop.run().ok());
    EXPECT_EQ(loop.fake.trace, (Calls{"PollEvent", "PollEvent", "PollEvent"}));
    EXPECT_EQ(loop.fake.polls,
              (std::deque<uint32_t>{SDL_EVENT_WINDOW_RESIZED, SDL_EVENT_KEY_UP, FakeSdl::kEmpty}));
    EXPECT_EQ(loop.game.state.intro.timer, 0.0f) << "no update ran";
  }
}

TEST(FrameLoop, QuitEventAfterAFrame) {
  Loop loop;
  loop.fake.polls = {SDL_EVENT_KEY_DOWN, FakeSdl::kEmpty, SDL_EVENT_MOUSE_MOTION, SDL_EVENT_QUIT,
                     SDL_EVENT_KEY_UP};
  ASSERT_TRUE(loop.run().ok());
  EXPECT_EQ(loop.presents(), 1u);
  EXPECT_EQ(loop.fake.trace.back(), "PollEvent");
  EXPECT_EQ(loop.fake.polls, (std::deque<uint32_t>{SDL_EVENT_KEY_UP}));
}

// The update that sets the quit flag (the menu's quit entry) still has its frame drawn and
// presented; the next pass ends before it polls a single event. The flag is set here from the
// keyboard sample, which runs between the frame's event pump and its update.
TEST(FrameLoop, QuitFlagEndsTheLoopAtTheNextPass) {
  for (int frames : {1, 3}) {
    SCOPED_TRACE(frames);
    Loop loop;
    int samples = 0;
    loop.fake.on_sample = [&] {
      if (++samples == frames) loop.game.quit = true;
    };
    for (int i = 0; i < frames + 1; ++i) loop.fake.polls.push_back(FakeSdl::kEmpty);
    ASSERT_TRUE(loop.run().ok());
    EXPECT_EQ(loop.presents(), static_cast<size_t>(frames));
    EXPECT_EQ(loop.fake.count("PollEvent"), static_cast<size_t>(frames));
    EXPECT_EQ(loop.fake.trace.back(), "RenderPresent(renderer)");
    EXPECT_EQ(loop.fake.polls.size(), 1u);
  }
}

// One frame, call by call, up to the state's drawing and from the end of it.
TEST(FrameLoop, OrderOfOneFrame) {
  Loop loop;
  loop.fake.ticks = {0, 16666667};
  loop.fake.polls = {SDL_EVENT_KEY_DOWN, FakeSdl::kEmpty, SDL_EVENT_QUIT};
  ASSERT_TRUE(loop.run().ok());
  const Calls kBegin = {
      "PollEvent",
      "PollEvent",
      "GetTicksNS",
      "DelayNS(16666667)",
      "GetTicksNS",
      "GetKeyboardState",
      "SetRenderDrawColor(renderer,170,58,71,255)",
      "SetRenderTarget(renderer,frame)",
      "RenderClear(renderer)",
      "GetCurrentRenderOutputSize(renderer)",
      "SetRenderDrawColor(renderer,255,255,255,255)",
  };
  const Calls kEnd = {
      "SetRenderTarget(renderer,null)",
      "RenderTexture(renderer,frame,null,null)",
      "RenderPresent(renderer)",
      "PollEvent",
  };
  const Calls& trace = loop.fake.trace;
  ASSERT_GE(trace.size(), kBegin.size() + kEnd.size());
  EXPECT_EQ(Calls(trace.begin(), trace.begin() + static_cast<ptrdiff_t>(kBegin.size())), kBegin);
  EXPECT_EQ(Calls(trace.end() - static_cast<ptrdiff_t>(kEnd.size()), trace.end()), kEnd);
  // The state's drawing in between never clears, presents or changes the target.
  for (size_t i = kBegin.size(); i < trace.size() - kEnd.size(); ++i) {
    EXPECT_EQ(trace[i].rfind("RenderClear", 0), std::string::npos) << trace[i];
    EXPECT_EQ(trace[i].rfind("RenderPresent", 0), std::string::npos) << trace[i];
    EXPECT_EQ(trace[i].rfind("SetRenderTarget", 0), std::string::npos) << trace[i];
  }
}

}  // namespace
}  // namespace tolvane
