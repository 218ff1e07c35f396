// Runs a program with its own arguments, environment additions and standard input.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zorbe::test {

struct ProcessResult {
  int exitStatus = -1;  // exit code, or 128 + signal number
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::filesystem::path workingDirectory;        // empty: the current one
  std::map<std::string, std::string> setEnv;     // added to (or replacing in) the environment
  std::vector<std::string> unsetEnv;             // removed from the environment
  std::string input;                             // fed to standard input
};

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// Runs a shell command line; returns its exit status.
int runShell(const std::string& command);

// True when `name` is found on PATH.
bool haveTool(const std::string& name);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace zorbe::test
