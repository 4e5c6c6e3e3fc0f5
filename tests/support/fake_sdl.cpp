// The fake SDL functions behind FakeSdl. They are plain functions (the table holds function
// pointers), so they reach the installed fake through one static pointer; only one FakeSdl may
// live at a time.
#include "support/fake_sdl.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/sdl_memory.h"
#include "core/textures.h"

namespace tolvane::testing {

namespace {

// Set by the FakeSdl constructor and cleared by its destructor. It is null between instances, and
// then any fake function that asks for current() aborts.
FakeSdl* installed = nullptr;

// The addresses of the fake handles; never dereferenced.
constexpr size_t kHandles = 64;
// Slot i belongs to the name at handle_names_[i], so a handle is just the address of its slot. The
// array is static, so the addresses are non-null and stay the same from one FakeSdl to the next.
unsigned char handle_pool[kHandles];

// The longest result is "0x", sixteen digits and the terminator, 19 bytes, so the buffer cannot
// truncate. A value of 33 gives "0x21".
std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// %g drops trailing zeros, so 48.0f is traced as "48" and 0.5f as "0.5". It keeps six significant
// digits: 1234567 becomes "1.23457e+06", and values that differ only beyond that look equal in the
// trace.
std::string num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// SDL takes a null rectangle to mean the whole texture or target, so null is a normal argument
// here and gets its own text. A 48 by 24 rectangle at the origin reads "{0,0,48,24}".
std::string rect(const SDL_FRect* r) {
  if (r == nullptr) return "null";
  return "{" + num(r->x) + "," + num(r->y) + "," + num(r->w) + "," + num(r->h) + "}";
}

FakeSdl& f() { return FakeSdl::current(); }
void record(std::string entry) { f().trace.push_back(std::move(entry)); }
std::string name(const void* handle) { return f().nameOf(handle); }

// A created object: null when this call is the one that fails, else the named handle.
template <typename T>
T* made(const std::string& key, const std::string& handle_name) {
  // The failure test comes first, so a failed creation claims no slot in the handle pool. On
  // success the same name gives the same address again: two creations under one name cannot be
  // told apart.
  if (f().failing(key)) return nullptr;
  return f().handle<T>(handle_name);
}

bool ok(const std::string& key) { return !f().failing(key); }

// "sheet surface" makes "sheet", "Play surface" makes "Play".
std::string textureNameFor(const std::string& surface) {
  const std::string suffix = " surface";
  // The comparison is strict so that a bare " surface", which rendering an empty text produces,
  // does not turn into an empty name; it becomes " surface texture" instead. For "sheet surface",
  // 13 characters less the 8 of the suffix leaves "sheet".
  if (surface.size() > suffix.size() &&
      surface.compare(surface.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return surface.substr(0, surface.size() - suffix.size());
  }
  return surface + " texture";
}

bool fakeSetMemoryFunctions(SDL_malloc_func m, SDL_calloc_func c, SDL_realloc_func r,
                            SDL_free_func fr) {
  // All four pointers must match, each in its own position; a single foreign or swapped function
  // gives the "other" entry.
  bool ours = m == sdlMalloc && c == sdlCalloc && r == sdlRealloc && fr == sdlFree;
  record(ours ? "SetMemoryFunctions(sdlMalloc,sdlCalloc,sdlRealloc,sdlFree)"
              : "SetMemoryFunctions(other)");
  // A copy taken at this moment, so a test can tell whether the global allocator was already in
  // place when SDL was given its memory functions. Later changes to globalAllocator do not show in
  // it.
  f().allocator_at_memory_functions = globalAllocator;
  return ok("SetMemoryFunctions");
}

bool fakeInit(SDL_InitFlags flags) {
  // As in the other fakes, the entry is recorded before the outcome is decided, so a call made to
  // fail still appears in the trace.
  record("Init(" + hex(flags) + ")");
  return ok("Init");
}

void fakeQuit() { record("Quit"); }

void fakeQuitSubSystem(SDL_InitFlags flags) { record("QuitSubSystem(" + hex(flags) + ")"); }

bool fakeTtfInit() {
  record("TTF_Init");
  return ok("TTF_Init");
}

void fakeTtfQuit() { record("TTF_Quit"); }

SDL_Window* fakeCreateWindow(const char* title, int w, int h, SDL_WindowFlags flags) {
  // The title must not be null, since it is turned into a std::string. The renderer's driver name
  // below may be null and is then traced as "null".
  record("CreateWindow(" + std::string(title) + "," + std::to_string(w) + "," + std::to_string(h) +
         "," + hex(flags) + ")");
  return made<SDL_Window>("CreateWindow", "window");
}

void fakeDestroyWindow(SDL_Window* window) { record("DestroyWindow(" + name(window) + ")"); }

SDL_Renderer* fakeCreateRenderer(SDL_Window* window, const char* driver) {
  record("CreateRenderer(" + name(window) + "," + (driver ? driver : "null") + ")");
  return made<SDL_Renderer>("CreateRenderer", "renderer");
}

void fakeDestroyRenderer(SDL_Renderer* renderer) {
  record("DestroyRenderer(" + name(renderer) + ")");
}

bool fakeSetRenderDrawBlendMode(SDL_Renderer* renderer, SDL_BlendMode mode) {
  record("SetRenderDrawBlendMode(" + name(renderer) + "," + std::to_string(mode) + ")");
  return ok("SetRenderDrawBlendMode");
}

bool fakeSetRenderLogicalPresentation(SDL_Renderer* renderer, int w, int h,
                                      SDL_RendererLogicalPresentation mode) {
  record("SetRenderLogicalPresentation(" + name(renderer) + "," + std::to_string(w) + "," +
         std::to_string(h) + "," + std::to_string(static_cast<int>(mode)) + ")");
  return ok("SetRenderLogicalPresentation");
}

SDL_Texture* fakeCreateTexture(SDL_Renderer* renderer, SDL_PixelFormat format,
                               SDL_TextureAccess access, int w, int h) {
  record("CreateTexture(" + name(renderer) + "," + hex(static_cast<uint32_t>(format)) + "," +
         std::to_string(static_cast<int>(access)) + "," + std::to_string(w) + "," +
         std::to_string(h) + ")");
  // Each texture made by this call is named "frame", whatever its size or format, so a second one
  // would share the first one's handle.
  return made<SDL_Texture>("CreateTexture", "frame");
}

void fakeDestroyTexture(SDL_Texture* texture) { record("DestroyTexture(" + name(texture) + ")"); }

bool fakeSetTextureScaleMode(SDL_Texture* texture, SDL_ScaleMode mode) {
  record("SetTextureScaleMode(" + name(texture) + "," + std::to_string(static_cast<int>(mode)) +
         ")");
  return ok("SetTextureScaleMode");
}

SDL_Surface* fakeLoadPng(const char* path) {
  record("LoadPNG(" + std::string(path) + ")");
  // The path goes into the trace but not into the handle's name. The fixed name is what later
  // makes the texture built from this surface come out as "sheet".
  return made<SDL_Surface>("LoadPNG", "sheet surface");
}

SDL_Texture* fakeCreateTextureFromSurface(SDL_Renderer* renderer, SDL_Surface* surface) {
  // The surface's name serves three times: in the trace, in the failure key and as the source of
  // the texture's name. A surface named "quit surface" is looked up as
  // "CreateTextureFromSurface:quit surface" and yields the texture "quit", so a test can fail one
  // texture and let the others through.
  std::string surface_name = name(surface);
  record("CreateTextureFromSurface(" + name(renderer) + "," + surface_name + ")");
  return made<SDL_Texture>("CreateTextureFromSurface:" + surface_name,
                           textureNameFor(surface_name));
}

void fakeDestroySurface(SDL_Surface* surface) { record("DestroySurface(" + name(surface) + ")"); }

TTF_Font* fakeOpenFont(const char* path, float points) {
  record("OpenFont(" + std::string(path) + "," + num(points) + ")");
  return made<TTF_Font>("OpenFont", "font");
}

void fakeCloseFont(TTF_Font* font) { record("CloseFont(" + name(font) + ")"); }

SDL_Surface* fakeRenderTextSolid(TTF_Font* font, const char* text, size_t length,
                                 SDL_Color colour) {
  // Exactly `length` bytes are copied, so the text needs no terminator. The content also forms the
  // failure key and the surface's name: "quit" gives the key "RenderTextSolid:quit" and the handle
  // "quit surface", from which the texture "quit" follows.
  std::string content(text, length);
  record("RenderTextSolid(" + name(font) + "," + content + "," + std::to_string(length) + "," +
         std::to_string(colour.r) + " " + std::to_string(colour.g) + " " +
         std::to_string(colour.b) + " " + std::to_string(colour.a) + ")");
  return made<SDL_Surface>("RenderTextSolid:" + content, content + " surface");
}

bool fakePollEvent(SDL_Event* event) {
  record("PollEvent");
  FakeSdl& fake = f();
  // Quit is the default, used when the script is empty. With polls holding a key-down event and
  // then kEmpty, the first call delivers the key-down, the second returns false and the third
  // delivers quit and sets polls_ran_out.
  uint32_t type = SDL_EVENT_QUIT;
  if (fake.polls.empty()) {
    fake.polls_ran_out = true;
  } else {
    type = fake.polls.front();
    fake.polls.pop_front();
    // An empty-queue marker is used up like any other entry, so each one ends a single polling
    // loop. The caller's event is left untouched.
    if (type == FakeSdl::kEmpty) return false;
  }
  // The whole union is cleared so nothing from an earlier event survives. Only the type is
  // scripted; fields such as the key code read as zero.
  SDL_zerop(event);
  event->type = type;
  return true;
}

Uint64 fakeGetTicksNS() {
  record("GetTicksNS");
  return f().nextTick();
}

// Nothing sleeps, and the fake clock does not move: the next GetTicksNS reading is the same
// whatever delay was asked for. A test that wants time to pass during a delay has to put it into
// `ticks`.
void fakeDelayNS(Uint64 ns) {
  record("DelayNS(" + std::to_string(ns) + ")");
  f().delays.push_back(ns);
}

const bool* fakeGetKeyboardState(int* numkeys) {
  record("GetKeyboardState");
  if (numkeys != nullptr) *numkeys = SDL_SCANCODE_COUNT;
  // The hook runs before the array is handed back, so keys it changes count in this same sample.
  // An unset hook is skipped because calling an empty std::function throws.
  if (f().on_sample) f().on_sample();
  // This is the live array, not a copy: later changes to `keys` show through the pointer, which is
  // valid only while the FakeSdl lives.
  return f().keys;
}

bool fakeSetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
  record("SetRenderDrawColor(" + name(renderer) + "," + std::to_string(r) + "," +
         std::to_string(g) + "," + std::to_string(b) + "," + std::to_string(a) + ")");
  return ok("SetRenderDrawColor");
}

bool fakeSetRenderDrawColorFloat(SDL_Renderer* renderer, float r, float g, float b, float a) {
  record("SetRenderDrawColorFloat(" + name(renderer) + "," + num(r) + "," + num(g) + "," + num(b) +
         "," + num(a) + ")");
  return ok("SetRenderDrawColorFloat");
}

bool fakeSetRenderTarget(SDL_Renderer* renderer, SDL_Texture* texture) {
  // A null texture, SDL's way of returning to the default target, is traced as "null".
  record("SetRenderTarget(" + name(renderer) + "," + name(texture) + ")");
  return ok("SetRenderTarget");
}

bool fakeRenderClear(SDL_Renderer* renderer) {
  record("RenderClear(" + name(renderer) + ")");
  return ok("RenderClear");
}

bool fakeGetCurrentRenderOutputSize(SDL_Renderer* renderer, int* w, int* h) {
  record("GetCurrentRenderOutputSize(" + name(renderer) + ")");
  // On failure the outputs are left as the caller had them, so a caller that ignores the result
  // sees its own initial values. On success the size is fixed and does not follow the window's
  // size or the logical presentation.
  if (!ok("GetCurrentRenderOutputSize")) return false;
  *w = 640;
  *h = 360;
  return true;
}

bool fakeRenderDebugText(SDL_Renderer* renderer, float x, float y, const char* text) {
  record("RenderDebugText(" + name(renderer) + "," + num(x) + "," + num(y) + "," + text + ")");
  return ok("RenderDebugText");
}

bool fakeGetTextureSize(SDL_Texture* texture, float* w, float* h) {
  record("GetTextureSize(" + name(texture) + ")");
  // The outputs stay unwritten on failure here too; on success each texture reports the same 48 by
  // 24.
  if (!ok("GetTextureSize")) return false;
  *w = 48.0f;
  *h = 24.0f;
  return true;
}

bool fakeRenderFillRect(SDL_Renderer* renderer, const SDL_FRect* r) {
  record("RenderFillRect(" + name(renderer) + "," + rect(r) + ")");
  return ok("RenderFillRect");
}

bool fakeRenderTexture(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* source,
                       const SDL_FRect* destination) {
  record("RenderTexture(" + name(renderer) + "," + name(texture) + "," + rect(source) + "," +
         rect(destination) + ")");
  return ok("RenderTexture");
}

bool fakeRenderTextureTiled(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* source,
                            float scale, const SDL_FRect* destination) {
  record("RenderTextureTiled(" + name(renderer) + "," + name(texture) + "," + rect(source) + "," +
         num(scale) + "," + rect(destination) + ")");
  return ok("RenderTextureTiled");
}

bool fakeRenderTextureRotated(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* source,
                              const SDL_FRect* destination, double angle, const SDL_FPoint* centre,
                              SDL_FlipMode flip) {
  // Only the presence of a centre point is traced, not its coordinates. A null one makes SDL
  // rotate about the middle of the destination.
  record("RenderTextureRotated(" + name(renderer) + "," + name(texture) + "," + rect(source) + "," +
         rect(destination) + "," + num(angle) + "," + (centre ? "centre" : "null") + "," +
         std::to_string(static_cast<int>(flip)) + ")");
  return ok("RenderTextureRotated");
}

bool fakeRenderPresent(SDL_Renderer* renderer) {
  record("RenderPresent(" + name(renderer) + ")");
  return ok("RenderPresent");
}

const char* fakeGetError() {
  record("GetError");
  // The text does not depend on `fail`: it is returned even when no call has failed.
  return f().error_text;
}

void fakeLogError(int category, const char* format, ...) {
  record("LogError");
  FakeSdl& fake = f();
  // The flag is only ever cleared, so one call of the wrong form marks the whole life of the fake.
  // The message is still formatted and logged.
  if (category != SDL_LOG_CATEGORY_ERROR || std::string(format) != "%s") fake.log_form_ok = false;
  va_list args;
  va_start(args, format);
  // A va_list can be walked only once, so the measuring pass gets its own copy and `args` stays
  // fresh for the real one.
  va_list measure;
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // A negative length means a formatting error and gives an empty message.
  std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The extra byte is the string's own terminator, which vsnprintf overwrites with another zero.
  // "fake failure" measures 12, so the string holds 12 characters and 13 bytes are written.
  std::vsnprintf(message.data(), message.size() + 1, format, args);
  va_end(args);
  fake.logged.push_back(std::move(message));
}

bool isRelease(const std::string& entry) {
  // rfind with position 0 can match only at the start, so this is a prefix test. "Destroy" covers
  // windows, renderers, textures and surfaces alike, while "TTF_Quit" needs its own entry because
  // it does not begin with "Quit".
  for (const char* prefix : {"Destroy", "CloseFont", "TTF_Quit", "QuitSubSystem", "Quit"}) {
    if (entry.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

}  // namespace

// The copies are taken in the initialiser list, before the body overwrites anything; the
// destructor depends on that. The five texture globals are saved but not cleared, so a test starts
// with whatever they held.
FakeSdl::FakeSdl()
    : saved_sdl_(sdl),
      saved_global_allocator_(globalAllocator),
      saved_input_map_(inputMap),
      saved_textures_{sheetTexture, playTexture, quitTexture, retryTexture, winTexture} {
  if (installed != nullptr) std::abort();  // the fakes reach one instance only
  installed = this;
  // An entry of the table that is not assigned here keeps the function it already had, so a new
  // SDL call needs both a fake and a line in this list.
  sdl.SetMemoryFunctions = fakeSetMemoryFunctions;
  sdl.Init = fakeInit;
  sdl.Quit = fakeQuit;
  sdl.QuitSubSystem = fakeQuitSubSystem;
  sdl.TtfInit = fakeTtfInit;
  sdl.TtfQuit = fakeTtfQuit;
  sdl.CreateWindow = fakeCreateWindow;
  sdl.DestroyWindow = fakeDestroyWindow;
  sdl.CreateRenderer = fakeCreateRenderer;
  sdl.DestroyRenderer = fakeDestroyRenderer;
  sdl.SetRenderDrawBlendMode = fakeSetRenderDrawBlendMode;
  sdl.SetRenderLogicalPresentation = fakeSetRenderLogicalPresentation;
  sdl.CreateTexture = fakeCreateTexture;
  sdl.DestroyTexture = fakeDestroyTexture;
  sdl.SetTextureScaleMode = fakeSetTextureScaleMode;
  sdl.LoadPNG = fakeLoadPng;
  sdl.CreateTextureFromSurface = fakeCreateTextureFromSurface;
  sdl.DestroySurface = fakeDestroySurface;
  sdl.OpenFont = fakeOpenFont;
  sdl.CloseFont = fakeCloseFont;
  sdl.RenderTextSolid = fakeRenderTextSolid;
  sdl.PollEvent = fakePollEvent;
  sdl.GetTicksNS = fakeGetTicksNS;
  sdl.DelayNS = fakeDelayNS;
  sdl.GetKeyboardState = fakeGetKeyboardState;
  sdl.SetRenderDrawColor = fakeSetRenderDrawColor;
  sdl.SetRenderDrawColorFloat = fakeSetRenderDrawColorFloat;
  sdl.SetRenderTarget = fakeSetRenderTarget;
  sdl.RenderClear = fakeRenderClear;
  sdl.GetCurrentRenderOutputSize = fakeGetCurrentRenderOutputSize;
  sdl.RenderDebugText = fakeRenderDebugText;
  sdl.GetTextureSize = fakeGetTextureSize;
  sdl.RenderFillRect = fakeRenderFillRect;
  sdl.RenderTexture = fakeRenderTexture;
  sdl.RenderTextureTiled = fakeRenderTextureTiled;
  sdl.RenderTextureRotated = fakeRenderTextureRotated;
  sdl.RenderPresent = fakeRenderPresent;
  sdl.GetError = fakeGetError;
  sdl.LogError = fakeLogError;
  // Every test starts from the keyboard as the process starts it.
  for (Binding& binding : inputMap.bindings) binding.down = binding.was_down = false;
  inputMap.bound = 0x3f;
}

// Undoes the constructor. The texture indexes must follow the order of the initialiser list:
// sheet, play, quit, retry, win. Clearing `installed` is what allows the next FakeSdl to be built.
FakeSdl::~FakeSdl() {
  sdl = saved_sdl_;
  globalAllocator = saved_global_allocator_;
  inputMap = saved_input_map_;
  sheetTexture = saved_textures_[0];
  playTexture = saved_textures_[1];
  quitTexture = saved_textures_[2];
  retryTexture = saved_textures_[3];
  winTexture = saved_textures_[4];
  installed = nullptr;
}

FakeSdl& FakeSdl::current() {
  if (installed == nullptr) std::abort();
  return *installed;
}

// Finds the name's slot or appends a new one. The first name asked for gets slot 0, the next new
// one slot 1, and asking for the first again returns slot 0. Names are never removed, even by a
// destroy call, so a handle can still be named after its release.
void* FakeSdl::handleNamed(const std::string& handle_name) {
  for (size_t i = 0; i < handle_names_.size(); ++i) {
    if (handle_names_[i] == handle_name) return &handle_pool[i];
  }
  // A 65th distinct name would point past the pool, so the test stops here instead.
  if (handle_names_.size() == kHandles) std::abort();
  handle_names_.push_back(handle_name);
  return &handle_pool[handle_names_.size() - 1];
}

std::string FakeSdl::nameOf(const void* handle) const {
  if (handle == nullptr) return "null";
  // Only slots in use are compared, and the pointer is never followed, so a foreign pointer simply
  // yields "unknown".
  for (size_t i = 0; i < handle_names_.size(); ++i) {
    if (handle == &handle_pool[i]) return handle_names_[i];
  }
  return "unknown";
}

uint64_t FakeSdl::nextTick() {
  // With ticks of 100 and 250 the readings are 100, 250, 20000250 and 40000250: past the script,
  // the clock continues from its last value. Without a script the first reading is 20000000.
  if (tick_index_ < ticks.size()) {
    tick_ = ticks[tick_index_++];
  } else {
    tick_ += 20000000;
  }
  return tick_;
}

std::vector<std::string> FakeSdl::releases(size_t from) const {
  std::vector<std::string> found;
  // A start at or beyond the end gives an empty list, so the result of a find() that matched
  // nothing can be passed in directly.
  for (size_t i = from; i < trace.size(); ++i) {
    if (isRelease(trace[i])) found.push_back(trace[i]);
  }
  return found;
}

size_t FakeSdl::find(const std::string& entry, size_t from) const {
  for (size_t i = from; i < trace.size(); ++i) {
    if (trace[i] == entry) return i;
  }
  // Being larger than any real index, this value makes a missing entry compare as later than those
  // present. A test of order should therefore also check that the later entry was found.
  return trace.size();
}

size_t FakeSdl::count(const std::string& entry) const {
  size_t n = 0;
  // The comparison adds 1 for an exact match of the whole entry, arguments included, and 0
  // otherwise.
  for (const std::string& e : trace) n += e == entry;
  return n;
}

}  // namespace tolvane::testing
