#include "frontend/http/http_response.h"

namespace zorbe {

const std::string* HttpResponse::field(std::string_view name) const {
  for (const auto& [fieldName, value] : fields)
    if (fieldName == name) return &value;
  return nullptr;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "";
  }
}

}  // namespace zorbe
