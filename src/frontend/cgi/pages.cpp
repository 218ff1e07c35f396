// The HTML pages: the about page and the error page, their texts and their statuses.
#include "frontend/cgi/answer.h"

#include <cstdio>

#include "frontend/options/version.h"
#include "text/html.h"

namespace zorbe {
namespace {

// Seconds a cache may keep the about page, which changes only with the program.
constexpr int kAboutPageMaxAge = 60;

}  // namespace

std::string formatCgiMessage(const char* format, std::initializer_list<std::string_view> values) {
  std::string message;
  const std::string_view* next = values.begin();
  for (const char* at = format; *at != '\0'; ++at) {
    if (at[0] == '%' && at[1] == 's') {
      if (next != values.end()) message += text::escapeHtml(*next++);
      ++at;
    } else if (at[0] == '%' && at[1] == '%') {
      message += '%';
      ++at;
    } else {
      message += *at;
    }
  }
  return message;
}

CgiFailure cgiFailureFor(ConversionStatus status) {
  switch (status) {
    case ConversionStatus::CannotOpen: return {CgiStatus::NotFound, "Can't open file %s"};
    case ConversionStatus::UnsupportedFormat: return {CgiStatus::UnsupportedMediaType, "Unsupported format for: %s"};
    case ConversionStatus::LabelTooLong:
      return {CgiStatus::BadRequest, "Goto label longer than 65534 bytes for: %s"};
    case ConversionStatus::LabelNotUtf8: return {CgiStatus::BadRequest, "Goto label not valid UTF-8 for: %s"};
    case ConversionStatus::TooLarge: return {CgiStatus::InternalError, "Movie too large for: %s"};
    case ConversionStatus::CannotMakeMp3:
      return {CgiStatus::UnsupportedMediaType, "Unsupported format for: %s (cannot be transcoded: %s)"};
    case ConversionStatus::NotAudio: return {CgiStatus::UnsupportedMediaType, "Unsupported format for: %s (%s)"};
    case ConversionStatus::WriteFailed: return {CgiStatus::InternalError, "Movie could not be made for: %s"};
    case ConversionStatus::SourceChanged: return {CgiStatus::InternalError, "File changed while read: %s"};
    case ConversionStatus::OutOfMemory:
    case ConversionStatus::Ok: break;
  }
  return {CgiStatus::InternalError, "Out of memory for: %s"};
}

int httpStatusOf(CgiStatus status) {
  switch (status) {
    case CgiStatus::NotFound: return 404;
    case CgiStatus::UnsupportedMediaType: return 415;
    case CgiStatus::BadRequest: return 400;
    case CgiStatus::MethodNotAllowed: return 405;
    case CgiStatus::InternalError: break;
  }
  return 500;
}

HttpResponse aboutPageResponse() {
  char version[160];
  std::snprintf(version, sizeof version,
                "<FONT SIZE=3><BR>Version %d.%d  Copyright (C) 2026 the Zorbe-MP3 developers\n", kVersionMajor,
                kVersionMinor);
  HttpResponse response;
  response.add("Content-Type", "text/html");
  response.add("Cache-Control", "public, max-age=" + std::to_string(kAboutPageMaxAge));
  response.body = std::string(
                      "<HTML>\n"
                      "<HEAD><TITLE>Zorbe-MP3 - Test</TITLE></HEAD>\n"
                      "<BODY BGCOLOR=#000000 TEXT=#FFFFFF LINK=#FF0000>\n"
                      "<FONT FACE=\"Helvetica,Arial\" SIZE=4><BR>\n"
                      "<BR>\n"
                      "<BR>\n"
                      "<CENTER><STRONG>Zorbe MP3</STRONG>\n") +
                  version +
                  "<BR>Questions and reports: <A HREF=\"mailto:zorbe-mp3@example.org\">zorbe-mp3@example.org</A>\n"
                  "<BR>\n"
                  "<BR>\n";
  return response;
}

HttpResponse errorPageResponse(CgiStatus status, const std::string& messageHtml, const std::string& folder) {
  HttpResponse response;
  response.status = httpStatusOf(status);
  response.add("Content-Type", "text/html");
  response.add("Pragma", "no-cache");
  response.add("Cache-Control", "no-store");
  // RFC 9110 section 15.5.6: a 405 names the methods that are allowed.
  if (status == CgiStatus::MethodNotAllowed) response.add("Allow", "GET, HEAD, POST");
  response.body = "<H1>Zorbe-MP3 Error</H1>\n" + messageHtml +
                  "<BR><BR>\n"
                  "<FONT SIZE=1>Running in folder '" +
                  text::escapeHtml(folder) +
                  "'\n"
                  "<BR><BR><SMALL>Zorbe-MP3, by the Zorbe-MP3 developers: "
                  "<A HREF=\"https://zorbe-mp3.example.org/\">zorbe-mp3.example.org</A></SMALL>\n";
  return response;
}

std::string cgiAboutPage() { return cgiResponseBytes(aboutPageResponse()); }

std::string cgiErrorPage(CgiStatus status, const std::string& messageHtml, const std::string& folder) {
  return cgiResponseBytes(errorPageResponse(status, messageHtml, folder));
}

}  // namespace zorbe
