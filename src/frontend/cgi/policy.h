// The site's policy over a request, beside the path rule and the caching time of cgi.h.
#pragma once

#include "convert/conversion.h"

namespace zorbe {

// Transcoding costs seconds of processor time per request: only a site that sets
// ZORBE_CGI_TRANSCODE to a non-zero number in the server's configuration allows it.
bool siteAllowsTranscoding();
// A label the conversion refuses gets its error page whatever the request's conditions say.
bool labelIsRefused(const ConversionSettings& settings);

}  // namespace zorbe
