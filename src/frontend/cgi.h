// CGI/1.1 front end: settings from the request, the movie or an HTML page as the response.
#pragma once

#include "convert/conversion.h"

namespace zorbe {

// True when the process serves a CGI request; fills the settings the request names.
bool parseCgiRequest(ConversionSettings& settings);
// Answers the request on standard output; returns the process exit status.
int runCgi(ConversionSettings& settings);

}  // namespace zorbe
