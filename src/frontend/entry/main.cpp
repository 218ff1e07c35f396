// Process entry: a CGI request if the environment holds one, else the command line.
#include "frontend/cgi/cgi.h"
#include "frontend/cli/command_line.h"

int main(int argc, char** argv) {
  zorbe::Options options;
  if (zorbe::parseCgiRequest(options)) return zorbe::runCgi(options);
  if (zorbe::servedByWebServer()) return zorbe::refuseCgiRequest();
  return zorbe::runCommandLine(argc, argv, options);
}
