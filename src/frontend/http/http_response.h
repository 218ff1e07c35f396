// An HTTP response as a value: its status and its header fields in the order they go out,
// and its body. Each step of an answer adds its own fields; one writer sends them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorbe {

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;

  void add(std::string name, std::string value) { fields.emplace_back(std::move(name), std::move(value)); }
  // The value of the first field of that name (compared as written), or nullptr.
  const std::string* field(std::string_view name) const;
};

// The reason phrase of a status this program sends ("Not Found" for 404); "" for others.
const char* reasonPhrase(int status);

}  // namespace zorbe
