// Command-line front end: banner, usage and the walk over the arguments.
#pragma once

#include <cstdio>

#include "frontend/options/options.h"

namespace zorbe {

void printBanner(std::FILE* out, bool withUsage);
// Walks the arguments left to right, converting each MP3 argument at once; returns the exit status.
int runCommandLine(int argc, char** argv, Options& options);

}  // namespace zorbe
