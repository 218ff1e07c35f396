// What the movie's validators are made of: the tag follows every setting, stamp and
// program change that changes the movie's bytes, and nothing else.
#include "frontend/cgi/movie_validators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "frontend/cgi/cgi.h"
#include "frontend/http/http.h"
#include "frontend/options/options.h"

namespace zorbe {
namespace {

using std::string;

// Every change of what the movie's bytes depend on changes the tag; settings that make
// the same movie give the same tag.
TEST(MovieValidators, TheTagFollowsWhatTheBytesDependOn) {
  platform::FileStamp song;
  song.size = 123456;
  song.modifiedSeconds = 1798761599;
  song.modifiedNanoseconds = 250000000;
  song.device = 2049;
  song.inode = 77;
  platform::FileStamp program = song;
  program.inode = 78;
  const ConversionSettings defaults;
  const string base = entityTagOf(movieIdentity(defaults, std::nullopt, song, program));
  ASSERT_EQ(base.size(), 34u);
  EXPECT_EQ(base.front(), '"');
  EXPECT_EQ(base.back(), '"');
  EXPECT_EQ(base, entityTagOf(movieIdentity(defaults, std::nullopt, song, program)));

  // The ETag of a request's fields, as the CGI reads them; `transcoding`: a transcoder is in effect.
  using F = platform::FileStamp;
  const auto tagWith = [&](const string& fields, bool transcoding, auto changeStamps) {
    Options options;
    applyCgiFields(fields, options);
    F songStamp = song;
    F programStamp = program;
    changeStamps(songStamp, programStamp);
    const std::optional<int> bitrate = transcoding ? std::optional<int>(options.bitrate) : std::nullopt;
    return entityTagOf(movieIdentity(options.conversion, bitrate, songStamp, programStamp));
  };
  const auto tagOf = [&](const string& fields, bool transcoding = false) {
    return tagWith(fields, transcoding, [](F&, F&) {});
  };
  std::vector<string> changed = {
      tagWith("", false, [](F& f, F&) { ++f.size; }),
      tagWith("", false, [](F& f, F&) { ++f.modifiedSeconds; }),
      tagWith("", false, [](F& f, F&) { ++f.modifiedNanoseconds; }),
      tagWith("", false, [](F& f, F&) { ++f.device; }),
      tagWith("", false, [](F& f, F&) { ++f.inode; }),
      tagWith("", false, [](F& f, F&) { ++f.changedSeconds; }),
      tagWith("", false, [](F& f, F&) { ++f.changedNanoseconds; }),
      tagWith("", false, [](F&, F& p) { ++p.modifiedNanoseconds; }),
      tagWith("", false, [](F&, F& p) { ++p.size; }),
  };
  for (std::size_t i = 0; i < changed.size(); ++i) {
    EXPECT_NE(changed[i], base) << "stamp change " << i;
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(changed[i], changed[j]) << "stamp changes " << j << " and " << i;
  }
  // Each install of the program sets its own change time; web servers sharing songs agree.
  EXPECT_EQ(tagWith("", false, [](F&, F& p) { ++p.changedSeconds; }), base);

  // Every CGI key of the table, with a transcoder in effect when the request asks for one
  // (a transcoding key is tried where one is): the tag changes exactly when what the
  // movie's bytes take from the request does, the settings and the bit rate in effect.
  struct Taken {
    ConversionSettings settings;
    std::optional<int> transcodedAt;
    bool operator==(const Taken&) const = default;
  };
  const auto takenFrom = [](const string& fields) {
    Options options;
    applyCgiFields(fields, options);
    return Taken{options.conversion, options.transcode ? std::optional<int>(std::max(options.bitrate, 0)) : std::nullopt};
  };
  const auto tagInEffect = [&](const string& fields) {
    Options options;
    applyCgiFields(fields, options);
    return tagOf(fields, options.transcode);
  };
  const char* const values[] = {"0", "1", "2", "25", "192", "-4", "", "intro"};
  for (const OptionRow& row : optionTable()) {
    // The song's row: its file's stamp stands for it, above.
    if (row.cgiKey == nullptr || row.identity == songPart) continue;
    const string prefix = row.transcoding ? "transcode=1&" : "";
    bool changes = false;
    for (const char* value : values) {
      const string fields = prefix + row.cgiKey + "=" + value;
      const bool movieChanges = !(takenFrom(fields) == takenFrom(prefix));
      const string tag = tagInEffect(fields);
      EXPECT_EQ(tag != tagInEffect(prefix), movieChanges) << fields;
      EXPECT_TRUE(!movieChanges || std::find(changed.begin(), changed.end(), tag) == changed.end()) << fields;
      changes = changes || movieChanges;
    }
    // A row that says it is no part of the movie must not change it.
    if (row.identity == kNoPart) {
      EXPECT_FALSE(changes) << row.cgiKey;
    }
  }
  const std::vector<string> same = {
      tagOf("fps=0"),  // out of range: 10, as used
      tagOf("fps=201"),
      tagOf("stop=7"),        // no stop, as 0
      tagOf("transcode=1"),   // asked for, not in effect
      tagOf("bitrate=192"),   // matters only when transcoding
  };
  for (const string& tag : same) EXPECT_EQ(tag, base);
  EXPECT_EQ(tagOf("spectrum=2"), tagOf("spectrum=1"));
  EXPECT_EQ(tagOf("bitrate=-4", true), tagOf("", true));
}

}  // namespace
}  // namespace zorbe
