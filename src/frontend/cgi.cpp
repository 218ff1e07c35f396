#include "frontend/cgi.h"

namespace zorbe {

bool parseCgiRequest(ConversionSettings&) { return false; }

int runCgi(ConversionSettings&) { return 0; }

}  // namespace zorbe
