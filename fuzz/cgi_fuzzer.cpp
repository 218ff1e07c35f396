// parseCgiRequest over arbitrary requests: the first byte picks the method and the
// CONTENT_LENGTH, the rest is the query string (GET) or the body (POST).
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "frontend/cgi.h"

namespace {

// CONTENT_LENGTH texts; "=" stands for the body's true length, "=-1" and "=+1000" for
// lengths around it, nullptr for a missing variable.
constexpr std::array<const char*, 16> kContentLengths = {
    "=", nullptr, "0", "=-1", "=+1000", "-1", "abc", "2147483647",
    "  5", "+3", "99999999999999999999", "4294967296", "12abc", "-2147483648", "", "=+1"};

std::string contentLength(const char* choice, std::size_t bodySize) {
  std::string text = choice;
  if (text == "=") return std::to_string(bodySize);
  if (text == "=-1") return std::to_string(bodySize > 0 ? bodySize - 1 : 0);
  if (text == "=+1000") return std::to_string(bodySize + 1000);
  if (text == "=+1") return std::to_string(bodySize + 1);
  return text;
}

const std::string& bodyPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("zorbe-fuzz-cgi-" + std::to_string(getpid()))).string();
  return path;
}

void setStdin(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(bodyPath().c_str(), "wb");
  if (!file) return;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  if (!std::freopen(bodyPath().c_str(), "rb", stdin)) __builtin_trap();
}

// %00 ends a field, so no setting may carry a NUL byte: a path with one would open a
// different file than the one whose name was checked.
void checkNoNul(const std::optional<std::string>& text) {
  if (text && text->find('\0') != std::string::npos) {
    std::fprintf(stderr, "a setting holds a NUL byte\n");
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::uint8_t choice = data[0];
  const std::uint8_t* payload = data + 1;
  std::size_t payloadSize = size - 1;

  static const std::array<const char*, 4> kMethods = {"GET", "POST", "get", nullptr};
  const char* method = kMethods[choice & 3];
  if (method) setenv("REQUEST_METHOD", method, 1); else unsetenv("REQUEST_METHOD");
  unsetenv("QUERY_STRING");
  unsetenv("CONTENT_LENGTH");
  if ((choice & 3) == 1) {
    const char* length = kContentLengths[(choice >> 2) & 15];
    if (length) setenv("CONTENT_LENGTH", contentLength(length, payloadSize).c_str(), 1);
    setStdin(payload, payloadSize);
  } else if (!(choice & 0x40)) {  // bit 6 on a GET: no QUERY_STRING at all
    std::string query(reinterpret_cast<const char*>(payload), payloadSize);
    setenv("QUERY_STRING", query.c_str(), 1);  // an environment string ends at its first NUL
  }

  zorbe::ConversionSettings settings;
  zorbe::parseCgiRequest(settings);
  checkNoNul(settings.mp3Path);
  checkNoNul(settings.gotoLabel);
  return 0;
}
