// Request decoding, parsing, path refusal and the three responses of the CGI front end.
#include "frontend/cgi/cgi.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace zorbe {
namespace {

using std::nullopt;
using std::optional;
using std::string;

struct FieldCase {
  const char* request;
  optional<string> mp3Path;
  int fps;
  int spectrum;
  int stopMode;
  optional<string> gotoLabel;
};

// Defaults as main sets them: no path, 10 fps, no spectrum, no stop, no label.
const FieldCase kFieldCases[] = {
    {"", nullopt, 10, 0, 0, nullopt},
    {"mp3=song", "song", 10, 0, 0, nullopt},
    {"mp3=", "", 10, 0, 0, nullopt},
    {"mp3=a+b%2Emp3", "a b.mp3", 10, 0, 0, nullopt},
    {"a%3Db=c", nullopt, 10, 0, 0, nullopt},
    {"mp3%3Dx", "x", 10, 0, 0, nullopt},
    {"mp3=x%26fps=5", "x&fps=5", 10, 0, 0, nullopt},
    {"mp3=a=b", "a=b", 10, 0, 0, nullopt},
    {"MP3=x&Fps=5", nullopt, 10, 0, 0, nullopt},
    {"mp3", nullopt, 10, 0, 0, nullopt},
    {"mp3&fps=7", nullopt, 7, 0, 0, nullopt},
    {"=x&&mp3=a&", "a", 10, 0, 0, nullopt},
    {"mp3=a&mp3=b", "b", 10, 0, 0, nullopt},
    {"fps=0", nullopt, 0, 0, 0, nullopt},
    {"fps=-5", nullopt, -5, 0, 0, nullopt},
    {"fps=201", nullopt, 201, 0, 0, nullopt},
    {"fps=25x", nullopt, 25, 0, 0, nullopt},
    {"fps=+7", nullopt, 7, 0, 0, nullopt},  // '+' decodes to a blank, which atoi skips
    {"fps=%2B12", nullopt, 12, 0, 0, nullopt},
    {"fps=99999999999", nullopt, INT_MAX, 0, 0, nullopt},
    {"fps=-99999999999", nullopt, INT_MIN, 0, 0, nullopt},
    {"spectrum=2", nullopt, 10, 2, 0, nullopt},
    {"stop=1", nullopt, 10, 0, 1, nullopt},
    {"loop=0", nullopt, 10, 0, 2, nullopt},
    {"loop=", nullopt, 10, 0, 2, nullopt},
    {"loop=1", nullopt, 10, 0, 0, nullopt},
    {"stop=2&loop=1", nullopt, 10, 0, 0, nullopt},
    {"loop=1&stop=2", nullopt, 10, 0, 2, nullopt},
    {"goto=", nullopt, 10, 0, 0, ""},
    {"goto=intro%3Dx", nullopt, 10, 0, 0, "intro=x"},
    {"mp3=%4a%4AJ%2a%2A", "JJJ**", 10, 0, 0, nullopt},
    {"mp3=%3Cscript%3E", "<script>", 10, 0, 0, nullopt},
    {"mp3=abc%", "abc%", 10, 0, 0, nullopt},
    {"mp3=abc%4", "abc%4", 10, 0, 0, nullopt},
    {"mp3=abc%4&fps=5", "abc%4", 5, 0, 0, nullopt},
    {"mp3=a%G1b", "a\x01" "b", 10, 0, 0, nullopt},
    {"mp3=a%00b&fps=7", "a", 7, 0, 0, nullopt},
    {"%00mp3=a", nullopt, 10, 0, 0, nullopt},
};

TEST(CgiFields, RequestStringsSetTheSettings) {
  for (const FieldCase& c : kFieldCases) {
    SCOPED_TRACE(c.request);
    Options options;
    applyCgiFields(c.request, options);
    const ConversionSettings& settings = options.conversion;
    EXPECT_EQ(settings.mp3Path, c.mp3Path);
    // The numbers as read, then brought into what the settings can hold.
    EXPECT_EQ(settings.fps, FrameRate::fromRequest(c.fps));
    EXPECT_EQ(settings.spectrum, c.spectrum != 0);
    EXPECT_EQ(settings.stopMode, stopModeFrom(c.stopMode));
    EXPECT_EQ(settings.gotoLabel, c.gotoLabel);
  }
}

TEST(CgiFields, TagAndStringEncodingKeys) {
  const struct {
    const char* request;
    int id3v2, utf8;
  } cases[] = {
      {"", 1, 0},          {"id3v2=0", 0, 0},  {"id3v2=2&utf8=1", 2, 1}, {"utf8=1&utf8=0", 1, 0},
      {"ID3V2=0&UTF8=1", 1, 0}, {"id3v2=x", 0, 0}, {"utf8=%31", 1, 1},
  };
  for (const auto& c : cases) {
    Options options;
    applyCgiFields(c.request, options);
    EXPECT_EQ(options.conversion.tagPreference, tagPreferenceFrom(c.id3v2)) << c.request;
    EXPECT_EQ(options.conversion.stringEncoding, c.utf8 != 0 ? StringEncoding::Utf8 : StringEncoding::Windows1252)
        << c.request;
  }
}

TEST(CgiFields, UrlDecodeStopsAtTheEndOfEveryField) {
  // Each field sits in a buffer of exactly its own size, so a read past its NUL shows under ASan.
  const std::pair<const char*, const char*> cases[] = {
      {"%", "%"}, {"%4", "%4"}, {"a%", "a%"}, {"%%", "%%"}, {"%%41", "\x04" "1"},
      {"++", "  "}, {"%2B", "+"}, {"%41%42", "AB"}, {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    std::vector<char> field(input, input + std::char_traits<char>::length(input) + 1);
    urlDecode(field.data());
    EXPECT_STREQ(field.data(), expected);
  }
}

TEST(CgiFields, DecodeHexPairAgreesWithStrtolOnEveryHexPair) {
  const string digits = "0123456789abcdefABCDEF";
  for (char high : digits) {
    for (char low : digits) {
      const char pair[3] = {high, low, '\0'};
      EXPECT_EQ(decodeHexPair(pair), std::strtol(pair, nullptr, 16)) << pair;
    }
  }
  // A character that is no hex digit counts as 0, so the pair still yields one defined byte.
  EXPECT_EQ(decodeHexPair("G1"), 0x01);
  EXPECT_EQ(decodeHexPair("1g"), 0x10);
  EXPECT_EQ(decodeHexPair("zz"), 0x00);
}

TEST(CgiFields, NumbersReadAsAtoiWithoutOverflow) {
  const std::pair<const char*, int> cases[] = {
      {"", 0},          {"abc", 0},           {"  -12x", -12},          {"\t\n\v\f\r+5", 5},
      {"- 5", 0},       {"+-5", 0},           {"007", 7},               {"2147483647", INT_MAX},
      {"2147483648", INT_MAX}, {"-2147483648", INT_MIN}, {"-2147483649", INT_MIN},
      {"99999999999999999999999999", INT_MAX}, {"-99999999999999999999999999", INT_MIN},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(saturatingAtoi(text), expected) << '"' << text << '"';
}

// A body stream holding `bytes`, removed when the test ends.
struct BodyFile {
  explicit BodyFile(const string& bytes) : stream(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
  }
  ~BodyFile() { std::fclose(stream); }
  std::FILE* stream;
};

struct SourceCase {
  const char* method;
  const char* query;
  const char* contentLength;
  const char* body;
  bool isRequest;
  optional<string> mp3Path;
};

const SourceCase kSourceCases[] = {
    {nullptr, "mp3=a", nullptr, "", false, nullopt},
    {"get", "mp3=a", nullptr, "", false, nullopt},
    {"HEAD", "mp3=a", nullptr, "", false, nullopt},  // taken only from a web server, below
    {"GET", nullptr, nullptr, "", false, nullopt},
    {"GET", "", nullptr, "", true, nullopt},
    {"GET", "mp3=a", "5", "mp3=b", true, "a"},  // a GET never reads a body
    {"POST", nullptr, nullptr, "mp3=b", true, "b"},  // a chunked body: read to its end
    {"POST", nullptr, "0", "mp3=b", true, nullopt},
    {"POST", nullptr, "abc", "mp3=b", true, nullopt},
    {"POST", nullptr, "-1", "mp3=b", false, nullopt},
    {"POST", "mp3=a", "5", "mp3=b", true, "b"},
    {"POST", nullptr, "6", "mp3=abcdef", true, "ab"},
    {"POST", nullptr, "2000000000", "mp3=x", true, "x"},
    {"POST", nullptr, "99999999999999", "mp3=x", true, "x"},
};

TEST(CgiRequest, MethodAndVariablesDecideWhetherItIsARequest) {
  for (const SourceCase& c : kSourceCases) {
    SCOPED_TRACE(string(c.method ? c.method : "(unset)") + " " + (c.contentLength ? c.contentLength : "(unset)"));
    BodyFile body(c.body);
    CgiRequestSource source{c.method, c.query, c.contentLength, body.stream};
    Options options;
    EXPECT_EQ(parseCgiRequest(source, options), c.isRequest);
    EXPECT_EQ(options.conversion.mp3Path, c.mp3Path);
  }
}

TEST(CgiRequest, HeadIsARequestOnlyFromAWebServer) {
  BodyFile body("");
  Options options;
  CgiRequestSource source{"HEAD", "mp3=a&fps=7", nullptr, body.stream, "CGI/1.1"};
  EXPECT_TRUE(parseCgiRequest(source, options));
  EXPECT_EQ(options.conversion.mp3Path, "a");
  EXPECT_EQ(options.conversion.fps.value(), 7);
  source.queryString = nullptr;
  EXPECT_FALSE(parseCgiRequest(source, options));
  source = {"HEAD", "mp3=a", nullptr, body.stream, nullptr};
  EXPECT_FALSE(parseCgiRequest(source, options));
}

TEST(CgiRequest, MemoryFollowsTheBytesThatArrive) {
  BodyFile body("mp3=a.mp3&fps=5");
  CgiBody request;
  ASSERT_TRUE(readCgiBody(body.stream, 2000000000, request));
  EXPECT_EQ(string(request.data(), request.size()), "mp3=a.mp3&fps=5");
  EXPECT_LT(request.capacity(), 1u << 20);
  EXPECT_GT(request.capacity(), request.size()) << "room for the last field's terminator";

  // Past the first read the body grows, never beyond what was announced and a terminator.
  const string big(200000, 'x');
  BodyFile bigBody(big);
  CgiBody exact;
  ASSERT_TRUE(readCgiBody(bigBody.stream, 150001, exact));
  EXPECT_EQ(exact.size(), 150001u);
  EXPECT_EQ(exact.capacity(), 150002u);
}

TEST(CgiPaths, ValuesThatCouldLeaveTheWorkingDirectoryAreRefused) {
  const char* refused[] = {"../x", "/etc/x", "a/../../x", "..", "a/..", "../", "a/../b", "..\\x",
                           "a\\b", "\\x", "C:x", "c:/x", "x:", "//server/share/x"};
  const char* allowed[] = {"", "song", "a b.mp3", "dir/song.mp3", "..a", "a..", "...", "a/..b/c",
                           "./x", "a//b", "ab:c", "1:x", "%2e%2e"};
  for (const char* path : refused) EXPECT_TRUE(isRefusedCgiPath(path)) << path;
  for (const char* path : allowed) EXPECT_FALSE(isRefusedCgiPath(path)) << path;
}

TEST(CgiPages, InsertedValuesAreEscapedAndFixedTextIsNot) {
  EXPECT_EQ(formatCgiMessage("Can't open file %s", {"<script>alert('x')</script>.mp3"}),
            "Can't open file &lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;.mp3");
  EXPECT_EQ(formatCgiMessage("100%% <b>%s</b> %s", {"&", "\""}), "100% <b>&amp;</b> &quot;");
  EXPECT_EQ(formatCgiMessage("%s and %s", {"one"}), "one and ");
}

std::vector<string> linesOf(const string& text) {
  std::vector<string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == string::npos) end = text.size() - 1;
    lines.push_back(text.substr(start, end - start + 1));
    start = end + 1;
  }
  return lines;
}

TEST(CgiPages, ErrorPageCarriesItsStatusFirstAndEscapesTheFolder) {
  const std::pair<CgiStatus, const char*> statuses[] = {
      {CgiStatus::NotFound, "Status: 404 Not Found\r\n"},
      {CgiStatus::UnsupportedMediaType, "Status: 415 Unsupported Media Type\r\n"},
      {CgiStatus::BadRequest, "Status: 400 Bad Request\r\n"},
      {CgiStatus::InternalError, "Status: 500 Internal Server Error\r\n"},
  };
  for (const auto& [status, statusLine] : statuses) {
    std::vector<string> lines = linesOf(cgiErrorPage(status, "Can't open file x.mp3", "/srv/<a>&'b'"));
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], statusLine);
    EXPECT_EQ(lines[1], "Content-Type: text/html\r\n");
    EXPECT_EQ(lines[2], "Pragma: no-cache\r\n");
    EXPECT_EQ(lines[3], "Cache-Control: no-store\r\n");
    EXPECT_EQ(lines[4], "\r\n");
    EXPECT_EQ(lines[5], "<H1>Zorbe-MP3 Error</H1>\n");
    EXPECT_EQ(lines[6], "Can't open file x.mp3<BR><BR>\n");
    EXPECT_EQ(lines[7], "<FONT SIZE=1>Running in folder '/srv/&lt;a&gt;&amp;&#39;b&#39;'\n");
    EXPECT_EQ(lines[8].rfind("<BR><BR><SMALL>", 0), 0u);
    EXPECT_EQ(lines[8].back(), '\n');
  }
  // RFC 9110 section 15.5.6: a 405 carries Allow.
  std::vector<string> refused = linesOf(cgiErrorPage(CgiStatus::MethodNotAllowed, "Unsupported request method: PUT", "/"));
  ASSERT_EQ(refused.size(), 10u);
  EXPECT_EQ(refused[0], "Status: 405 Method Not Allowed\r\n");
  EXPECT_EQ(refused[4], "Allow: GET, HEAD, POST\r\n");
  EXPECT_EQ(refused[5], "\r\n");
}

TEST(CgiPages, AboutPageLineByLine) {
  std::vector<string> lines = linesOf(cgiAboutPage());
  const char* fixed[] = {
      "Content-Type: text/html\r\n",
      "Cache-Control: public, max-age=60\r\n",
      "\r\n",
      "<HTML>\n",
      "<HEAD><TITLE>Zorbe-MP3 - Test</TITLE></HEAD>\n",
      "<BODY BGCOLOR=#000000 TEXT=#FFFFFF LINK=#FF0000>\n",
      "<FONT FACE=\"Helvetica,Arial\" SIZE=4><BR>\n",
      "<BR>\n",
      "<BR>\n",
      "<CENTER><STRONG>Zorbe MP3</STRONG>\n",
  };
  ASSERT_EQ(lines.size(), 14u);
  for (std::size_t i = 0; i < std::size(fixed); ++i) EXPECT_EQ(lines[i], fixed[i]);
  EXPECT_EQ(lines[10].rfind("<FONT SIZE=3><BR>Version 2.1  ", 0), 0u);
  EXPECT_NE(lines[10].find("20"), string::npos) << "the notice carries a year";
  EXPECT_EQ(lines[11].rfind("<BR>", 0), 0u);
  EXPECT_NE(lines[11].find("mailto:"), string::npos);
  EXPECT_EQ(lines[12], "<BR>\n");
  EXPECT_EQ(lines[13], "<BR>\n");
}

TEST(CgiPages, EveryConversionFailureHasItsStatus) {
  const struct {
    ConversionStatus failure;
    CgiStatus status;
    const char* format;
  } cases[] = {
      {ConversionStatus::CannotOpen, CgiStatus::NotFound, "Can't open file %s"},
      {ConversionStatus::UnsupportedFormat, CgiStatus::UnsupportedMediaType, "Unsupported format for: %s"},
      {ConversionStatus::LabelTooLong, CgiStatus::BadRequest, "Goto label longer than 65534 bytes for: %s"},
      {ConversionStatus::LabelNotUtf8, CgiStatus::BadRequest, "Goto label not valid UTF-8 for: %s"},
      {ConversionStatus::TooLarge, CgiStatus::InternalError, "Movie too large for: %s"},
      {ConversionStatus::OutOfMemory, CgiStatus::InternalError, "Out of memory for: %s"},
  };
  for (const auto& c : cases) {
    CgiFailure failure = cgiFailureFor(c.failure);
    EXPECT_EQ(failure.status, c.status) << c.format;
    EXPECT_STREQ(failure.format, c.format);
  }
}

TEST(CgiPages, MovieHeadsOfEachKind) {
  using Kind = MovieResponse::Kind;
  const MovieValidators validators{"\"0123abcd\"", 784111777};  // Sun, 06 Nov 1994 08:49:37 GMT
  const string swf = "Content-Type: application/x-shockwave-flash\r\n";
  const string tags = "ETag: \"0123abcd\"\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
  const struct {
    MovieResponse response;
    string head;
  } cases[] = {
      {{Kind::Whole, 12345, 0, 0, std::nullopt, "public, max-age=300", true},
       swf + "Content-Length: 12345\r\nCache-Control: public, max-age=300\r\nAccept-Ranges: bytes\r\n\r\n"},
      {{Kind::Whole, 4294967295LL, 0, 0, validators, "no-cache", false},
       swf + "Content-Length: 4294967295\r\n" + tags + "Cache-Control: no-cache\r\nAccept-Ranges: none\r\n\r\n"},
      {{Kind::Part, 10000000, 0, 99, validators, "public, max-age=300", true},
       "Status: 206 Partial Content\r\n" + swf + "Content-Length: 100\r\nContent-Range: bytes 0-99/10000000\r\n" + tags +
           "Cache-Control: public, max-age=300\r\nAccept-Ranges: bytes\r\n\r\n"},
      {{Kind::Part, 10000000, 9999999, 9999999, validators, "no-cache", true},
       "Status: 206 Partial Content\r\n" + swf + "Content-Length: 1\r\nContent-Range: bytes 9999999-9999999/10000000\r\n" +
           tags + "Cache-Control: no-cache\r\nAccept-Ranges: bytes\r\n\r\n"},
      {{Kind::NotModified, 0, 0, 0, validators, "public, max-age=300", true},
       "Status: 304 Not Modified\r\n" + tags + "Cache-Control: public, max-age=300\r\n\r\n"},
      {{Kind::Unsatisfiable, 10000000, 0, 0, validators, "public, max-age=300", true},
       "Status: 416 Range Not Satisfiable\r\nContent-Range: bytes */10000000\r\nContent-Length: 0\r\n" + tags +
           "Cache-Control: no-store\r\n\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(cgiMovieHead(c.response), c.head);
}

}  // namespace
}  // namespace zorbe
