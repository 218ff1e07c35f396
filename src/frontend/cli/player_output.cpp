#include "frontend/cli/player_output.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "frontend/output/file_sink.h"
#include "frontend/output/output_target.h"
#include "frontend/output/pending_output.h"
#include "frontend/output/run_files.h"
#include "frontend/platform/platform.h"
#include "player/player_movie.h"
#include "player/player_page.h"
#include "player/title_font.h"
#include "text/url.h"
#include "text/utf8.h"

namespace zorbe {
namespace {

namespace fs = std::filesystem;

bool endsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[text.size() - suffix.size() + i]);
    if (std::tolower(c) != suffix[i]) return false;
  }
  return true;
}

std::string withoutExtension(const std::string& name) {
  for (const std::string extension : {".swf", ".html"})
    if (endsWithNoCase(name, extension) && name.size() > extension.size())
      return name.substr(0, name.size() - extension.size());
  return name;
}

// True, after saying so, when a file of `content` must not be written under `name`;
// `outcome` says what the run does without it.
bool refusedAs(const std::string& name, OutputContent content, const char* outcome, PlayerObserver& observer) {
  const OutputTarget target = examineOutput(name);
  std::optional<std::string> refusal = outputRefusal(target, content);
  if (!refusal) {
    if (const int error = replacementError(target); error != 0)
      refusal = "it cannot be replaced (" + platform::systemErrorText(error) + ")";
  }
  if (!refusal) return false;
  observer.refused(name, *refusal, outcome);
  return true;
}

// A device or a FIFO takes the bytes as they are.
int writeToStream(const OutputTarget& target, ByteSpan bytes) {
  errno = 0;
  const int descriptor = openStream(target);
  if (descriptor < 0) return errno != 0 ? errno : EIO;
  FileSink sink(descriptor);
  sink.write({&bytes, 1});
  const int closed = platform::closeFile(descriptor);
  return sink.error() != 0 ? sink.error() : closed;
}

// Writes `bytes` to `name` whole or not at all, and tells which.
bool writeWhole(const std::string& name, ByteSpan bytes, PlayerObserver& observer) {
  const OutputTarget target = examineOutput(name);
  if (target.kind == OutputTarget::Kind::Stream) {
    if (const int error = writeToStream(target, bytes); error != 0) {
      observer.notWritten(name, error);
      return false;
    }
  } else {
    PendingOutput pending(target.file);
    if (const int error = pending.create(); error != 0) {
      observer.noTemporaryFile(folderNameOf(target.file), name, error);
      return false;
    }
    if (const int error = pending.commit(bytes); error != 0) {
      observer.notWritten(name, error);
      return false;
    }
  }
  observer.wrote(name);
  return true;
}

bool writeWhole(const std::string& name, const ByteBuffer& bytes, PlayerObserver& observer) {
  return writeWhole(name, ByteSpan{bytes.data(), static_cast<std::size_t>(bytes.length())}, observer);
}

bool writeWhole(const std::string& name, const std::vector<std::uint8_t>& bytes, PlayerObserver& observer) {
  return writeWhole(name, ByteSpan{bytes.data(), bytes.size()}, observer);
}

// What the player always shows: the texts of its own, and Latin-1 and the euro sign for
// titles that arrive later (FlashVars lists), so that they look as the runtime's own font would.
std::vector<char32_t> alwaysDrawn() {
  std::vector<char32_t> characters;
  for (char32_t c = 0x20; c <= 0xFF; ++c)
    if (c < 0x7F || c >= 0xA0) characters.push_back(c);
  characters.insert(characters.end(), {0x20AC, 0x2026, 0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D});
  return characters;
}

// The characters of the texts that the runtime's device font lacks, each once, in order.
std::vector<char32_t> charactersBeyondRuntime(const std::vector<ConvertedSong>& songs) {
  std::vector<char32_t> wanted;
  for (const ConvertedSong& song : songs)
    for (const std::string* text : {&song.title, &song.artist, &song.album})
      text::forEachCodePoint(*text, [&](char32_t c) {
        if (!player::runtimeDrawsCharacter(c) && std::find(wanted.begin(), wanted.end(), c) == wanted.end()) wanted.push_back(c);
      });
  return wanted;
}

}  // namespace

std::string coverNameBeside(const std::string& output, PictureFormat format) {
  return withoutExtension(output) + (format == PictureFormat::Png ? ".cover.png" : ".cover.jpg");
}

bool writeCover(const std::string& name, const CoverPicture& picture, PlayerObserver& observer) {
  if (refusedAs(name, OutputContent::Picture, "no cover written", observer)) return false;
  return writeWhole(name, picture.bytes, observer);
}

std::optional<std::string> pageRelativeUrl(const std::string& page, const std::string& file) {
  // Names compared as they are spelt, links unresolved, as the run's own files are.
  const fs::path folder = fs::path(absoluteSpelling(page)).parent_path();
  const fs::path relative = fs::path(absoluteSpelling(file)).lexically_relative(folder);
  if (relative.empty()) return std::nullopt;
  return text::urlPath(relative.generic_string());
}

PlayerOutput::PlayerOutput(const std::string& name)
    : movieName_(withoutExtension(name) + ".swf"), pageName_(withoutExtension(name) + ".html") {}

std::optional<std::pair<std::string, std::string>> PlayerOutput::writeTitleFont(PlayerObserver& observer) const {
  const std::vector<char32_t> wanted = charactersBeyondRuntime(songs_);
  if (wanted.empty()) return std::nullopt;
  const std::optional<player::TitleFont> font = player::titleFontFor(wanted, alwaysDrawn());
  if (!font || font->missing > 0)
    observer.charactersWithoutFont(static_cast<long long>(font ? font->missing : wanted.size()));
  if (!font) return std::nullopt;
  const bool openType = font->bytes.size() >= 4 && std::equal(font->bytes.begin(), font->bytes.begin() + 4, "OTTO");
  const std::string name = withoutExtension(pageName_) + (openType ? ".font.otf" : ".font.ttf");
  if (refusedAs(name, OutputContent::Font, "the titles go without it", observer) ||
      !writeWhole(name, font->bytes, observer))
    return std::nullopt;
  return std::make_pair(text::urlPath(fs::path(name).filename().generic_string()), font->family);
}

bool PlayerOutput::write(PlayerObserver& observer) {
  player::PlayerSettings settings;
  for (const ConvertedSong& song : songs_) {
    std::optional<std::string> url = pageRelativeUrl(pageName_, song.output);
    if (!url) {
      observer.leftOut(song.output, pageName_);
      continue;
    }
    std::string cover;
    if (!song.cover.empty()) cover = pageRelativeUrl(pageName_, song.cover).value_or("");
    settings.songs.push_back({*url, song.title, cover});
  }
  if (settings.songs.empty()) {
    observer.noSongs();
    return false;
  }
  // Both or neither: a page without its movie, or the other way round, plays nothing.
  if (refusedAs(movieName_, OutputContent::Movie, "no player was written", observer) ||
      refusedAs(pageName_, OutputContent::Page, "no player was written", observer))
    return false;
  // A movie loaded into a level plays at the rate of _level0.
  settings.fps = songs_.front().fps;
  observer.listed(settings.songs.size(), settings.fps);
  for (const ConvertedSong& song : songs_)
    if (song.fps != settings.fps) observer.outOfStep(song.output, song.fps, settings.fps);

  ByteBuffer movie;
  ByteBuffer page;
  player::PlayerPage pageParts{text::urlPath(fs::path(movieName_).filename().generic_string()),
                               fs::path(withoutExtension(pageName_)).filename().generic_string(), settings.songs, {}};
  try {
    player::writePlayerMovie(movie, settings);
    if (const auto font = writeTitleFont(observer)) pageParts.fonts.push_back({font->first, font->second});
    const std::string html = player::playerPage(pageParts);
    page.putBytes(html.data(), static_cast<std::int64_t>(html.size()));
  } catch (const std::length_error&) {
    observer.nameTooLong();
    return false;
  }
  const bool movieWritten = writeWhole(movieName_, movie, observer);
  const bool pageWritten = writeWhole(pageName_, page, observer);
  return movieWritten && pageWritten;
}

}  // namespace zorbe
