// The CGI request rules over arbitrary requests: the first byte picks the method and the
// CONTENT_LENGTH, the rest is the query string (GET, HEAD) or the body (POST). Each input also
// goes through urlDecode on its own and into the error page's message.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "frontend/cgi/cgi.h"

namespace {

// CONTENT_LENGTH texts; "=" stands for the body's true length, "=-1", "=+1" and "=+1000"
// for lengths around it, nullptr for a missing variable.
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

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

// %00 ends a field, so no setting may carry a NUL byte: a path with one would open a
// different file than the one whose name was checked.
void checkNoNul(const std::optional<std::string>& text) {
  if (text && text->find('\0') != std::string::npos) fail("a setting holds a NUL byte");
}

// Whatever the request holds, the error page quoting it must not carry markup from it.
void checkEscaped(const std::optional<std::string>& path) {
  if (!path) return;
  std::string quoted = zorbe::formatCgiMessage("file %s", {*path}).substr(5);
  if (quoted.find_first_of("<>\"'") != std::string::npos) fail("request text reached the page unescaped");
}

void parseRequest(std::uint8_t choice, const std::uint8_t* payload, std::size_t size) {
  static const std::array<const char*, 4> kMethods = {"GET", "POST", "get", nullptr};
  zorbe::CgiRequestSource source;
  source.requestMethod = kMethods[choice & 3];
  // Bit 7: served by a web server, which makes the lower-case choice a HEAD.
  if (choice & 0x80) {
    source.gatewayInterface = "CGI/1.1";
    if ((choice & 3) == 2) source.requestMethod = "HEAD";
  }
  std::string query(reinterpret_cast<const char*>(payload), size);
  std::string length;
  std::FILE* body = nullptr;
  if ((choice & 3) == 1) {
    const char* lengthChoice = kContentLengths[(choice >> 2) & 15];
    if (lengthChoice) {
      length = contentLength(lengthChoice, size);
      source.contentLength = length.c_str();
    }
    // fmemopen wants room even for an empty body.
    body = fmemopen(query.empty() ? nullptr : query.data(), query.empty() ? 1 : query.size(), "rb");
    source.body = body;
  } else if (!(choice & 0x40)) {  // bit 6 on a GET: no QUERY_STRING at all
    source.queryString = query.c_str();  // an environment string ends at its first NUL
  }
  zorbe::Options options;
  zorbe::parseCgiRequest(source, options);
  if (body) std::fclose(body);
  checkNoNul(options.conversion.mp3Path);
  checkNoNul(options.conversion.gotoLabel);
  checkEscaped(options.conversion.mp3Path);
}

// urlDecode on exactly the field's bytes and a terminator, so any step past it is caught.
void decodeField(const std::uint8_t* payload, std::size_t size) {
  std::vector<char> field(payload, payload + size);
  field.push_back('\0');
  std::size_t before = std::strlen(field.data());
  zorbe::urlDecode(field.data());
  if (std::strlen(field.data()) > before) fail("urlDecode lengthened its field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  parseRequest(data[0], data + 1, size - 1);
  decodeField(data + 1, size - 1);
  return 0;
}
