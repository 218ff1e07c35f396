// Request intake: the method, the fields of the query or the body, the request's conditions.
#include "frontend/cgi/cgi.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "frontend/platform/platform.h"

namespace zorbe {
namespace {

// Body bytes asked of the stream per read; the request string grows only by what arrives.
constexpr std::size_t kBodyReadSize = 65536;

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}


}  // namespace

bool parseCgiRequest(Options& options) {
  CgiRequestSource source;
  source.requestMethod = std::getenv("REQUEST_METHOD");
  source.queryString = std::getenv("QUERY_STRING");
  source.contentLength = std::getenv("CONTENT_LENGTH");
  source.body = stdin;
  source.gatewayInterface = std::getenv("GATEWAY_INTERFACE");
  return parseCgiRequest(source, options);
}

bool parseCgiRequest(const CgiRequestSource& source, Options& options) {
  if (source.requestMethod == nullptr) return false;
  const bool head = source.gatewayInterface != nullptr && std::strcmp(source.requestMethod, "HEAD") == 0;
  if (head || std::strcmp(source.requestMethod, "GET") == 0) {
    if (source.queryString == nullptr) return false;
    std::string request = source.queryString;
    applyCgiFieldsInPlace(request.data(), request.size(), options);
  } else if (std::strcmp(source.requestMethod, "POST") == 0) {
    // Without CONTENT_LENGTH (a chunked body that the server passes on as it comes) the body
    // runs to the end of input, under the largest limit a CONTENT_LENGTH can set.
    int announced = source.contentLength == nullptr ? INT_MAX : saturatingAtoi(source.contentLength);
    if (announced < 0) return false;
    platform::setBinaryStdin();
    CgiBody request;
    if (!readCgiBody(source.body, announced, request)) return false;
    applyCgiFieldsInPlace(request.data(), request.size(), options);
  } else {
    return false;
  }
  return true;
}

CgiBody::~CgiBody() { std::free(data_); }

bool CgiBody::append(const char* bytes, std::size_t count, std::size_t limit) {
  // One byte beyond the body stays free for the terminator of its last field.
  if (count >= capacity_ - size_) {
    // Doubling, but never beyond what the request announced.
    const std::size_t wanted =
        std::max(size_ + count, std::min(std::max<std::size_t>(2 * capacity_, kBodyReadSize), limit)) + 1;
    char* grown = static_cast<char*>(std::realloc(data_, wanted));
    if (grown == nullptr) return false;
    data_ = grown;
    capacity_ = wanted;
  }
  std::memcpy(data_ + size_, bytes, count);
  size_ += count;
  return true;
}

bool readCgiBody(std::FILE* body, std::int64_t announced, CgiBody& request) {
  if (body == nullptr || announced <= 0) return true;
  const std::size_t limit =
      static_cast<std::uint64_t>(announced) > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(announced);
  char chunk[kBodyReadSize];
  while (request.size() < limit) {
    const std::size_t wanted = std::min(limit - request.size(), kBodyReadSize);
    const std::size_t count = std::fread(chunk, 1, wanted, body);
    if (count == 0) break;  // end of input or a read error: keep what arrived
    if (!request.append(chunk, count, limit)) return false;
  }
  return true;
}

void applyCgiFields(const std::string& request, Options& options) {
  std::string copy = request;
  applyCgiFieldsInPlace(copy.data(), copy.size(), options);
}

void applyCgiFieldsInPlace(char* request, std::size_t size, Options& options) {
  if (size == 0) return;  // one empty field, which sets nothing
  std::size_t start = 0;
  while (start <= size) {
    // Cut on the raw text first, so an encoded '&' never separates fields.
    const char* amp = start < size ? static_cast<const char*>(std::memchr(request + start, '&', size - start)) : nullptr;
    const std::size_t end = amp != nullptr ? static_cast<std::size_t>(amp - request) : size;
    // The '&' (or the byte after the request) becomes the field's terminator.
    char* field = request + start;
    request[end] = '\0';
    urlDecode(field);
    // Decoding may have produced a NUL byte, which ends the field.
    char* equals = std::strchr(field, '=');
    if (equals != nullptr) {
      *equals = '\0';
      if (const OptionRow* option = cgiOption(field)) option->apply(options, equals + 1);
    }
    start = end + 1;
  }
}

void urlDecode(char* field) {
  char* out = field;
  for (const char* in = field; *in != '\0'; ++in) {
    if (*in == '+') {
      *out++ = ' ';
    } else if (*in == '%' && in[1] != '\0' && in[2] != '\0') {
      *out++ = static_cast<char>(decodeHexPair(in + 1));
      in += 2;
    } else {
      // A '%' with fewer than two characters left stays as it is.
      *out++ = *in;
    }
  }
  *out = '\0';
}

std::uint8_t decodeHexPair(const char* chars) {
  return static_cast<std::uint8_t>(16 * hexDigitValue(chars[0]) + hexDigitValue(chars[1]));
}

CgiHttpRequest cgiHttpRequestFromEnvironment() {
  CgiHttpRequest request;
  const char* method = std::getenv("REQUEST_METHOD");
  if (method != nullptr && std::strcmp(method, "HEAD") == 0) request.method = HttpMethod::Head;
  if (method != nullptr && std::strcmp(method, "POST") == 0) request.method = HttpMethod::Post;
  const auto header = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  request.conditions.ifNoneMatch = header("HTTP_IF_NONE_MATCH");
  request.conditions.ifModifiedSince = header("HTTP_IF_MODIFIED_SINCE");
  request.conditions.range = header("HTTP_RANGE");
  request.conditions.ifRange = header("HTTP_IF_RANGE");
  return request;
}

}  // namespace zorbe
