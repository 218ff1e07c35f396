#include "player/title_font.h"

#ifdef ZORBE_HAVE_PLAYER_FONTS
#include <dlfcn.h>
#include <unistd.h>

#include <string>
#endif

namespace zorbe::player {

bool runtimeDrawsCharacter(char32_t c) { return c <= 0xFF || c == 0x20AC; }

#ifdef ZORBE_HAVE_PLAYER_FONTS
namespace {

#define ZORBE_STRINGIFY_(x) #x
#define ZORBE_STRINGIFY(x) ZORBE_STRINGIFY_(x)
// The module's export carries the version: a module left from another version is not called.
constexpr const char* kTitleFontModuleEntry =
    "zorbeTitleFontFor_" ZORBE_STRINGIFY(ZORBE_VERSION_MAJOR) "_" ZORBE_STRINGIFY(ZORBE_VERSION_MINOR);
using TitleFontModuleEntry = bool (*)(const std::vector<char32_t>* wanted, const std::vector<char32_t>* always,
                                      TitleFont* font);

// The folder of the running program, links resolved; empty when it cannot be told.
std::string programFolder() {
  std::vector<char> path(4096);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  const std::string program(path.data(), static_cast<std::size_t>(length));
  return program.substr(0, program.rfind('/'));
}

// Installed, the module lies in lib/zorbe-mp3/modules beside the program's bin; in a build
// tree and in a folder the program was copied to with it, beside the program. Only those
// places are tried: nothing from the environment chooses code to load. Null when there is
// none that loads: the player then goes without a font, as a build without the libraries.
TitleFontModuleEntry loadModule() {
  const std::string folder = programFolder();
  if (folder.empty()) return nullptr;
  for (const std::string& candidate : {folder + "/../lib/zorbe-mp3/modules/" + kTitleFontModuleName,
                                       folder + "/" + kTitleFontModuleName}) {
    if (access(candidate.c_str(), F_OK) != 0) continue;
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    // Never closed: the libraries below it keep state until the program ends.
    return reinterpret_cast<TitleFontModuleEntry>(dlsym(handle, kTitleFontModuleEntry));
  }
  return nullptr;
}

}  // namespace

std::optional<TitleFont> titleFontFor(const std::vector<char32_t>& wanted, const std::vector<char32_t>& always) {
  if (wanted.empty()) return std::nullopt;
  static const TitleFontModuleEntry entry = loadModule();
  TitleFont font;
  if (entry == nullptr || !entry(&wanted, &always, &font)) return std::nullopt;
  return font;
}
#else
std::optional<TitleFont> titleFontFor(const std::vector<char32_t>&, const std::vector<char32_t>&) { return std::nullopt; }
#endif

}  // namespace zorbe::player
