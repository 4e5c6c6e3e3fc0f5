// Frames checked by their pixels: the level view and the state screens drawn with SDL's dummy
// video driver (its software renderer) into a 640 x 360 RGBA8888 target and read back. The
// sprite sheet and the text textures are made here in memory, four solid cells with marker
// pixels, so that the checks do not depend on the real art.
#include "core/view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/sdl_api.h"
#include "core/states.h"
#include "core/textures.h"
#include "tests/unit/play_fixtures.h"

namespace tolvane {
namespace {

using testing::LevelSpec;
using testing::RecordingAllocator;
using testing::SdlSwap;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

constexpr Rgb kBackground = {170, 58, 71};
constexpr Rgb kTile = {0, 200, 0};
constexpr Rgb kTileMarker = {0, 100, 0};  // the tile cell's top-left pixel
constexpr Rgb kPlayer = {0, 0, 255};
constexpr Rgb kPlayerMarker = {255, 255, 0};  // the player cell's left column, row 8
constexpr Rgb kBomb = {255, 128, 0};
constexpr Rgb kGoal = {200, 0, 200};
constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kGrey = {100, 100, 100};
constexpr Rgb kBlack = {0, 0, 0};

constexpr uint64_t kW = 640;
constexpr uint64_t kH = 360;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_DestroySurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

void fill(SDL_Surface* surface, int x, int y, int w, int h, Rgb c, int a = 255) {
  SDL_Rect area = {x, y, w, h};
  SDL_FillSurfaceRect(surface, &area,
                      SDL_MapSurfaceRGBA(surface, static_cast<Uint8>(c.r), static_cast<Uint8>(c.g),
                                         static_cast<Uint8>(c.b), static_cast<Uint8>(a)));
}

// A text texture stand-in: w x h, transparent but for one white pixel in its middle, so that
// whatever lies under it (the menu highlight) shows.
SDL_Texture* textTexture(SDL_Renderer* renderer, int w, int h, bool solid) {
  SurfacePtr surface(SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32));
  fill(surface.get(), 0, 0, w, h, kWhite, solid ? 255 : 0);
  fill(surface.get(), w / 2, h / 2, 1, 1, kWhite);
  return SDL_CreateTextureFromSurface(renderer, surface.get());
}

class FramePixels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The software renderer, whatever display the test runs on.
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    window_ = SDL_CreateWindow("frame pixels", 640, 360, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    renderer_ = SDL_CreateRenderer(window_, nullptr);
    ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    frame_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, 640, 360);
    ASSERT_NE(frame_, nullptr) << SDL_GetError();

    SurfacePtr sheet(SDL_CreateSurface(64, 16, SDL_PIXELFORMAT_RGBA32));
    fill(sheet.get(), 0, 0, 16, 16, kTile);
    fill(sheet.get(), 0, 0, 1, 1, kTileMarker);
    fill(sheet.get(), 16, 0, 16, 16, kPlayer);
    fill(sheet.get(), 16, 8, 1, 1, kPlayerMarker);
    fill(sheet.get(), 32, 0, 16, 16, kBomb);
    fill(sheet.get(), 48, 0, 16, 16, kGoal);
    sheetTexture = SDL_CreateTextureFromSurface(renderer_, sheet.get());
    playTexture = textTexture(renderer_, 40, 20, false);
    quitTexture = textTexture(renderer_, 32, 24, false);
    retryTexture = textTexture(renderer_, 150, 6, true);
    winTexture = textTexture(renderer_, 90, 30, true);
  }

  static void TearDownTestSuite() {
    destroyTextures();
    sheetTexture = playTexture = quitTexture = retryTexture = winTexture = nullptr;
    SDL_DestroyTexture(frame_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
  }

  // The frame loop's frame-draw begin: the target cleared to the clear colour, then white.
  void begin() {
    ASSERT_TRUE(SDL_SetRenderTarget(renderer_, frame_));
    SDL_SetRenderDrawColor(renderer_, 170, 58, 71, 255);
    SDL_RenderClear(renderer_);
    SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 255);
  }

  void read() {
    pixels_.reset(SDL_RenderReadPixels(renderer_, nullptr));
    ASSERT_NE(pixels_, nullptr) << SDL_GetError();
    ASSERT_EQ(pixels_->w, 640);
    ASSERT_EQ(pixels_->h, 360);
  }

  Rgb at(int x, int y) const {
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_ReadSurfacePixel(pixels_.get(), x, y, &r, &g, &b, &a);
    return Rgb{r, g, b};
  }

  // Every pixel of the w x h area at (x, y) has the colour, or the marker where `marker` says.
  template <typename Marker>
  ::testing::AssertionResult area(int x, int y, int w, int h, Rgb colour, Marker marker) const {
    for (int j = y; j < y + h; ++j) {
      for (int i = x; i < x + w; ++i) {
        Rgb expected = colour;
        marker(i, j, expected);
        if (at(i, j) != expected) {
          return ::testing::AssertionFailure()
                 << "pixel (" << i << "," << j << ") is " << at(i, j) << ", not " << expected;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult area(int x, int y, int w, int h, Rgb colour) const {
    return area(x, y, w, h, colour, [](int, int, Rgb&) {});
  }

  Status drawLevel(const LevelSpec& spec, bool facing_left = false) {
    testing::enterLevel(game_, spec);
    game_.state.play.player.facing_left = facing_left;
    updateCamera(game_.state.play);
    begin();
    Status drawn = drawState(game_, renderer_, kW, kH);
    read();
    return drawn;
  }

  void TearDown() override {
    deinitGame(game_);
    EXPECT_EQ(heap_.liveBytes(), 0u);
  }

  static SDL_Window* window_;
  static SDL_Renderer* renderer_;
  static SDL_Texture* frame_;
  SurfacePtr pixels_;
  RecordingAllocator heap_;
  Game game_ = makeGame(IoInterface{}, heap_.allocator());
};

SDL_Window* FramePixels::window_ = nullptr;
SDL_Renderer* FramePixels::renderer_ = nullptr;
SDL_Texture* FramePixels::frame_ = nullptr;

// A Playing level whose player stands at `player`, with the goal far away.
LevelSpec levelAround(Vec2 player) {
  LevelSpec spec;
  spec.player = player;
  spec.end = {player.x + 5000, player.y + 5000};
  spec.phase = PlayPhase::Complete;  // its text and fade (alpha 0) leave the world as drawn
  return spec;
}

TEST_F(FramePixels, PlayerIsAtTheFrameCentreWhereverItStandsAndMirrorsInPlace) {
  const Vec2 places[] = {{0, 0}, {1000.5f, -250.25f}, {-3000, 7000}, {12.75f, 3.125f}};
  for (Vec2 place : places) {
    for (bool left : {false, true}) {
      SCOPED_TRACE(::testing::Message() << place.x << "," << place.y << (left ? " left" : ""));
      ASSERT_TRUE(drawLevel(levelAround(place), left));
      const int marker_x = left ? 327 : 312;
      EXPECT_TRUE(area(312, 172, 16, 16, kPlayer, [&](int x, int y, Rgb& c) {
        if (x == marker_x && y == 180) c = kPlayerMarker;
      }));
      EXPECT_EQ(at(311, 180), kBackground);
      EXPECT_EQ(at(328, 180), kBackground);
      EXPECT_EQ(at(320, 171), kBackground);
      EXPECT_EQ(at(320, 188), kBackground);
    }
  }
}

TEST_F(FramePixels, PlatformsAreCoveredBy16PixelTiles) {
  // With the player at (0, 0) a world point (x, y) lands on frame (312 + x, 172 - y).
  LevelSpec spec = levelAround({0, 0});
  spec.platforms = {{{-100, 50}, {40, 20}},  // frame 212..252 x 122..142: 2.5 x 1.25 tiles
                    {{100, -8}, {16, 16}}};  // its top at the camera's y: the middle row
  ASSERT_TRUE(drawLevel(spec));
  EXPECT_TRUE(area(212, 122, 40, 20, kTile, [](int x, int y, Rgb& c) {
    if ((x - 212) % 16 == 0 && (y - 122) % 16 == 0) c = kTileMarker;
  }));
  EXPECT_TRUE(area(211, 122, 1, 20, kBackground));
  EXPECT_TRUE(area(252, 122, 1, 20, kBackground));
  EXPECT_TRUE(area(212, 121, 40, 1, kBackground));
  EXPECT_TRUE(area(212, 142, 40, 1, kBackground));
  EXPECT_EQ(at(412, 180), kTileMarker);
  EXPECT_EQ(at(412, 179), kBackground);
}

// Cutting a platform to the tiles that can reach the frame changes no pixel: each destination
// is tiled once as it stands and once cut, over a tile whose 256 pixels all differ, so that a
// tile grid shifted by even one pixel shows.
TEST_F(FramePixels, TilesCutToTheFrameDrawTheSamePixels) {
  SurfacePtr cell(SDL_CreateSurface(16, 16, SDL_PIXELFORMAT_RGBA32));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) fill(cell.get(), x, y, 1, 1, Rgb{x * 16, y * 16, 128});
  }
  SDL_Texture* tile = SDL_CreateTextureFromSurface(renderer_, cell.get());
  ASSERT_NE(tile, nullptr) << SDL_GetError();
  const SDL_FRect source = {0, 0, 16, 16};
  const SDL_FRect kDestinations[] = {
      {212, 122, 40, 20},                      // inside, 2.5 x 1.25 tiles
      {3.3f, 4.4f, 7.7f, 5.5f},                // less than one tile
      {-1000.25f, 100.5f, 1200.5f, 30},        // far off the left edge, ending inside
      {10.75f, -777.75f, 50, 900.125f},        // far off the top edge, ending inside
      {600.5f, 340.5f, 1000.3f, 999.9f},       // past the right and bottom edges
      {-2003.3f, -1501.7f, 4000.9f, 3000.1f},  // over the whole frame, partial tiles beyond
      {-32, -16, 704, 392},                    // on the grid, one whole tile past every edge
      {-64, 10, 64, 16},                       // ending exactly on the left edge
      {-63.5f, 10, 64, 16},                    // ending half a pixel into the frame
      {-5.5f, 20, 10, 10},                     // narrower than a tile, across the left edge
      {640, 10, 100, 16},                      // starting exactly on the right edge
      {-3000, 10, 100, 100},                   // wholly to the left
      {10, 400, 50, 5000},                     // wholly below
  };
  for (const SDL_FRect& d : kDestinations) {
    SCOPED_TRACE(::testing::Message() << d.x << "," << d.y << " " << d.w << "x" << d.h);
    SDL_FRect cut = reachableTiles(d, kW, kH);
    // At most one tile more than the frame holds, in each direction.
    EXPECT_LE(cut.w, static_cast<float>(kW + 32));
    EXPECT_LE(cut.h, static_cast<float>(kH + 32));
    begin();
    ASSERT_TRUE(SDL_RenderTextureTiled(renderer_, tile, &source, 1.0f, &d)) << SDL_GetError();
    read();
    SurfacePtr whole = std::move(pixels_);
    begin();
    ASSERT_TRUE(SDL_RenderTextureTiled(renderer_, tile, &source, 1.0f, &cut)) << SDL_GetError();
    read();
    ASSERT_EQ(whole->pitch, pixels_->pitch);
    int differing = 0;
    for (int y = 0; y < 360; ++y) {
      differing +=
          std::memcmp(static_cast<const char*>(whole->pixels) + y * whole->pitch,
                      static_cast<const char*>(pixels_->pixels) + y * pixels_->pitch, 640 * 4) != 0;
    }
    EXPECT_EQ(differing, 0) << "rows differ";
  }
  SDL_DestroyTexture(tile);
}

// Platforms a billion pixels wide or tall are drawn in a normal frame's time, every platform
// still handed to SDL, and the frame shows them where the player stands.
TEST_F(FramePixels, BillionPixelPlatformsDrawInAFrameTime) {
  static int tiled_calls = 0;
  tiled_calls = 0;
  SdlSwap<decltype(SdlApi::RenderTextureTiled)> tiled(
      sdl.RenderTextureTiled, [](SDL_Renderer* renderer, SDL_Texture* texture,
                                 const SDL_FRect* source, float scale, const SDL_FRect* dest) {
        ++tiled_calls;
        return SDL_RenderTextureTiled(renderer, texture, source, scale, dest);
      });
  LevelSpec spec = levelAround({0, 16});
  spec.platforms = {{{-5e8f, 0}, {1e9f, 16}},    // under the player: frame rows 188..203
                    {{100, 5e8f}, {16, 1e9f}}};  // frame columns 412..427, every row
  // The fastest of three frames, so that a busy machine does not fail the test.
  auto fastest = std::chrono::steady_clock::duration::max();
  for (int frame = 0; frame < 3; ++frame) {
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(drawLevel(spec));
    fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
  }
  EXPECT_EQ(tiled_calls, 6);
  EXPECT_LT(fastest, std::chrono::nanoseconds(16666667));
  // Away from the tall platform's left column, where its tiles' marker pixels lie.
  EXPECT_TRUE(area(0, 190, 412, 14, kTile));
  EXPECT_TRUE(area(428, 190, 212, 14, kTile));
  EXPECT_TRUE(area(413, 0, 15, 360, kTile));
}

TEST_F(FramePixels, PlayerCoversGoalCoversBombsCoverPlatforms) {
  // Four boxes stepping up and left by 4 pixels, drawn in the opposite order of their corners.
  LevelSpec spec = levelAround({0, 0});
  spec.platforms = {{{-12, 12}, {16, 16}}};
  spec.bombs = {{-8, 8}};
  spec.end = {-4, 4};
  ASSERT_TRUE(drawLevel(spec));
  EXPECT_EQ(at(301, 161), kTile);
  EXPECT_EQ(at(305, 165), kBomb);
  EXPECT_EQ(at(309, 169), kGoal);
  EXPECT_EQ(at(313, 173), kPlayer);
  EXPECT_EQ(at(315, 185), kPlayer);
}

TEST_F(FramePixels, NanAndInfiniteCoordinatesAreHandedToSdlAsTheyAre) {
  LevelSpec spec = levelAround({0, 0});
  spec.platforms = {{{kNan, 0}, {32, 16}},
                    {{0, kInf}, {16, 16}},
                    {{-kInf, 0}, {kNan, kInf}},
                    {{0, -40}, {16, 16}}};
  spec.bombs = {{kNan, kNan}, {kInf, -kInf}};
  spec.end = {kNan, 0};
  ASSERT_TRUE(drawLevel(spec));
  EXPECT_EQ(at(320, 176), kPlayer);
  EXPECT_EQ(at(313, 213), kTile) << "the finite platform after them is still drawn";
}

TEST_F(FramePixels, FailingPlatformDrawStopsTheFrame) {
  static int images = 0;
  images = 0;
  SdlSwap<decltype(SdlApi::RenderTextureTiled)> tiled(
      sdl.RenderTextureTiled,
      [](SDL_Renderer*, SDL_Texture*, const SDL_FRect*, float, const SDL_FRect*) { return false; });
  SdlSwap<decltype(SdlApi::RenderTexture)> texture(
      sdl.RenderTexture, [](SDL_Renderer*, SDL_Texture*, const SDL_FRect*, const SDL_FRect*) {
        ++images;
        return true;
      });
  LevelSpec spec = levelAround({0, 0});
  spec.platforms = {{{0, 0}, {16, 16}}};
  spec.bombs = {{0, 0}};
  testing::enterLevel(game_, spec);
  Status drawn = drawWorld(game_.state.play, renderer_, kW, kH);
  ASSERT_FALSE(drawn);
  EXPECT_EQ(drawn.error(), Error::SdlError);
  EXPECT_EQ(images, 0) << "nothing is drawn after the first failure";
}

TEST_F(FramePixels, BlackFadeCoversTheLevelOnTheFrameItIsEntered) {
  LevelSpec spec = levelAround({0, 0});
  spec.platforms = {{{-300, -20}, {600, 100}}};
  spec.bombs = {{40, 0}};
  spec.phase = PlayPhase::Starting;
  spec.timer = 1.5f;
  ASSERT_TRUE(drawLevel(spec));
  // The text "Starting level 1..." (19 characters of 8 x 8) is the only thing not black.
  EXPECT_TRUE(area(0, 8, 640, 352, kBlack));
  EXPECT_TRUE(area(152, 0, 488, 8, kBlack));
  int white = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 152; ++x) white += at(x, y) == kWhite;
  }
  EXPECT_GT(white, 19) << "the text is drawn over the fade, unfaded";
}

TEST_F(FramePixels, DeadOverlayIsRedBlendedAtAlpha90) {
  LevelSpec spec = levelAround({0, 0});
  spec.bombs = {{100, 0}};  // frame 412..428 x 172..188
  spec.phase = PlayPhase::Dead;
  ASSERT_TRUE(drawLevel(spec));
  auto blended = [](Rgb under) {
    auto mix = [](int red, int c) { return (red * 90 + c * (255 - 90) + 127) / 255; };
    return Rgb{mix(255, under.r), mix(0, under.g), mix(0, under.b)};
  };
  auto near = [&](Rgb actual, Rgb expected) {
    return std::abs(actual.r - expected.r) <= 1 && std::abs(actual.g - expected.g) <= 1 &&
           std::abs(actual.b - expected.b) <= 1;
  };
  EXPECT_PRED2(near, at(600, 300), blended(kBackground)) << at(600, 300);
  EXPECT_PRED2(near, at(420, 180), blended(kBomb)) << at(420, 180);
  EXPECT_PRED2(near, at(320, 173), blended(kPlayer)) << at(320, 173);
  // The retry line is centred over the overlay, in its own colours.
  EXPECT_TRUE(area(245, 177, 150, 6, kWhite));
  EXPECT_PRED2(near, at(244, 180), blended(kBackground));
  EXPECT_PRED2(near, at(395, 180), blended(kBackground));
}

TEST_F(FramePixels, MenuHighlightIsExactlyTheSelectedEntrysSize) {
  // "Play" is 40 x 20 and "quit" 32 x 24: the first entry's top is on the middle row, the
  // second lies below it by its own height, and both are centred horizontally.
  struct Case {
    MenuOption selection;
    SDL_Rect box;
    SDL_Rect other;
  };
  const Case cases[] = {{MenuOption::MenuPlay, {300, 180, 40, 20}, {304, 204, 32, 24}},
                        {MenuOption::MenuQuit, {304, 204, 32, 24}, {300, 180, 40, 20}}};
  for (const Case& c : cases) {
    goToMenu(game_);
    game_.state.menu.selection = c.selection;
    begin();
    ASSERT_TRUE(drawState(game_, renderer_, kW, kH));
    read();
    const SDL_Rect& b = c.box;
    const int mid_x = b.x + b.w / 2;
    const int mid_y = b.y + b.h / 2;
    EXPECT_TRUE(area(b.x, b.y, b.w, b.h, kGrey, [&](int x, int y, Rgb& colour) {
      if (x == mid_x && y == mid_y) colour = kWhite;  // the entry's text over its box
    }));
    EXPECT_TRUE(area(b.x - 1, b.y, 1, b.h, kBackground));
    EXPECT_TRUE(area(b.x + b.w, b.y, 1, b.h, kBackground));
    EXPECT_TRUE(area(b.x, b.y - 1, b.w, 1, kBackground));
    EXPECT_TRUE(area(b.x, b.y + b.h, b.w, 1, kBackground));
    const SDL_Rect& o = c.other;
    EXPECT_EQ(at(o.x + o.w / 2, o.y + o.h / 2), kWhite);
    EXPECT_EQ(at(o.x, o.y), kBackground) << "the other entry has no box";
    // "Main Menu" in white at the corner.
    int white = 0;
    for (int x = 0; x < 72; ++x) white += at(x, 3) == kWhite;
    EXPECT_GT(white, 0);
  }
}

TEST_F(FramePixels, WinTextIsCentred) {
  freeLevel(game_.state, game_.allocator);
  game_.state.tag = GameState::Win;
  game_.state.win.timer = 0.0f;
  begin();
  ASSERT_TRUE(drawState(game_, renderer_, kW, kH));
  read();
  EXPECT_TRUE(area(275, 165, 90, 30, kWhite));
  EXPECT_EQ(at(274, 180), kBackground);
  EXPECT_EQ(at(365, 180), kBackground);
}

}  // namespace
}  // namespace tolvane
