// Text inside HTML: the one escaper of the player's page and the CGI program's pages.
#pragma once

#include <string>
#include <string_view>

namespace zorbe::text {

// `text` safe inside HTML elements and quoted attributes: &, <, >, " and ' become their
// entities; every other byte stays as it is.
std::string escapeHtml(std::string_view text);

}  // namespace zorbe::text
