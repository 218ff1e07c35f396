// Finds and loads the transcoding module the first time a file needs it.
#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "transcode/transcoder.h"

namespace zorbe {
namespace {

struct LoadedModule {
  TranscodeModuleEntry make = nullptr;
  std::string failure;  // why there is none
};

// The folder of the running program, links resolved; empty when it cannot be told.
std::string programFolder() {
  std::vector<char> path(4096);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  const std::string program(path.data(), static_cast<std::size_t>(length));
  return program.substr(0, program.rfind('/'));
}

// Installed, the module lies in lib/zorbe-mp3/modules beside the program's bin; in a build tree and
// in a folder the program was copied to with it, beside the program. Only those places are
// tried: nothing from the environment or the request chooses code to load.
LoadedModule loadModule() {
  LoadedModule module;
  const std::string folder = programFolder();
  if (folder.empty()) {
    module.failure = "the program's own folder cannot be told";
    return module;
  }
  for (const std::string& candidate : {folder + "/../lib/zorbe-mp3/modules/" + kTranscodeModuleName,
                                       folder + "/" + kTranscodeModuleName}) {
    if (access(candidate.c_str(), F_OK) != 0) continue;
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      module.failure = dlerror();
      return module;
    }
    module.make = reinterpret_cast<TranscodeModuleEntry>(dlsym(handle, kTranscodeModuleEntry));
    if (module.make == nullptr) module.failure = candidate + " is not this version's transcoding module";
    return module;  // never closed: what it made may live until the program ends
  }
  module.failure = std::string("the transcoding module ") + kTranscodeModuleName + " is not installed beside the program";
  return module;
}

const LoadedModule& transcodingModule() {
  static const LoadedModule module = loadModule();
  return module;
}

class LazyTranscoder final : public Mp3Fallback {
 public:
  explicit LazyTranscoder(const TranscodeOptions& options) : options_(options) {}

  MadeMp3 make(std::FILE* file) override {
    if (!transcoder_) {
      const LoadedModule& module = transcodingModule();
      if (module.make == nullptr) {
        MadeMp3 made;
        made.failure = module.failure;
        return made;
      }
      transcoder_.reset(module.make(&options_));
    }
    return transcoder_->make(file);
  }

 private:
  TranscodeOptions options_;
  std::unique_ptr<Mp3Fallback> transcoder_;
};

}  // namespace

bool transcodingAvailable() { return true; }

std::unique_ptr<Mp3Fallback> makeTranscoder(const TranscodeOptions& options) {
  return std::make_unique<LazyTranscoder>(options);
}

}  // namespace zorbe
