#include "frontend/command_line.h"

namespace zorbe {

void printBanner(std::FILE*, bool) {}

int runCommandLine(int, char**, ConversionSettings&) { return 0; }

}  // namespace zorbe
