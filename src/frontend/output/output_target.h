// What an output name names before anything is written to it, and whether the program
// may put a file of its own there: a file is replaced only by the kind of file it holds
// (a movie by a movie), a device or a FIFO is written to as it is, and a directory is
// never touched.
#pragma once

#include <optional>
#include <string>

namespace zorbe {

// What the program is about to write under a name.
enum class OutputContent {
  Movie,    // a song movie or the player movie: replaces a Flash movie
  Page,     // the player page: replaces a page this program wrote
  Font,     // the player's title font: replaces a TrueType or OpenType font
  Picture,  // a cover picture: never replaces a file (a picture there is the user's)
};

struct OutputTarget {
  enum class Kind {
    Absent,        // nothing of that name (or an empty file): a new file
    File,          // an existing file with bytes in it
    Stream,        // a character device, a FIFO or (Windows) a device name: written to directly
    StandardOutput,  // "-"
    Directory,     // or a name that can only be one ("dir/", ".")
    DanglingLink,  // a symbolic link to nothing
    Other,         // a block device, a socket: never written
  };
  Kind kind = Kind::Absent;
  // The file a new file replaces or is made as: the name itself, or, for a symbolic link,
  // the file it leads to (the link stays, as with cp).
  std::string file;
};

// Looks at `name` without opening it for writing.
OutputTarget examineOutput(const std::string& name);

// Why a file of `content` must not be written to `target`, or nothing when it may; in the
// words that follow "refused as output: ".
std::optional<std::string> outputRefusal(const OutputTarget& target, OutputContent content);

// 0 when the existing file may be replaced by this user, else the errno value cp would
// report (EACCES for a file without write permission or, on Windows, a read-only one).
// Root may replace any file, as with cp.
int replacementError(const OutputTarget& target);

// Gives the new file open as `descriptor` what cp keeps of the file it replaces: its
// permission bits and, where the user may set it, its group. Nothing when `existing` is
// not a file.
void keepAttributesOf(const std::string& existing, int descriptor);

// Opens a Stream or StandardOutput target for writing, as it is: no file is made,
// nothing is replaced. The descriptor (close it with platform::closeFile, except standard
// output's), or -1 with errno set.
int openStream(const OutputTarget& target);
// True when `name` is "-" or names the file standard output writes to (/dev/stdout, its
// terminal, pipe or file): the movie then goes through standard output's descriptor, and
// the console must not go there.
bool reachesStandardOutput(const std::string& name);
// Standard output's descriptor, never closed by the program.
inline constexpr int kStandardOutput = 1;

// The folder a file of `name` is made in, as the user would name it: "out/", "./".
std::string folderNameOf(const std::string& name);

}  // namespace zorbe
