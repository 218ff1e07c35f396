#include "player/player_page.h"

#include <cstdio>

namespace zorbe::player {
namespace {

constexpr const char* kStyle = R"CSS(
[hidden] { display: none !important; }
body { margin: 0; padding: 16px; background: #101318; color: #b8c0d0; font: 14px/1.4 sans-serif, zorbe-titles; }
main { max-width: 480px; margin: 0 auto; }
#zorbe-stage { width: 100%; aspect-ratio: 3 / 1; background: #1b1f2a; }
#zorbe-player { display: block; width: 100%; height: 100%; }
#zorbe-player:focus-visible, button:focus-visible, input:focus-visible { outline: 3px solid #4fc3f7; outline-offset: 2px; }
#zorbe-controls { display: flex; flex-wrap: wrap; align-items: center; gap: 6px; margin: 8px 0; }
button { background: #2f3545; color: #f2f4f8; border: 0; border-radius: 4px; padding: 6px 10px; font: inherit; cursor: pointer; }
button[aria-pressed="true"] { background: #3d4560; color: #4fc3f7; }
#zorbe-volume { flex: 1 1 80px; min-width: 60px; accent-color: #4fc3f7; }
#zorbe-list { margin: 8px 0; padding-left: 2.4em; max-height: 60vh; overflow-y: auto; }
#zorbe-list button { display: block; width: 100%; background: none; color: inherit; padding: 3px 6px; text-align: left; overflow-wrap: anywhere; }
#zorbe-list button:hover { background: #23283a; }
#zorbe-list button[aria-current="true"] { color: #4fc3f7; font-weight: bold; }
.zorbe-message { color: #ffb74d; overflow-wrap: anywhere; }
code { color: #f2f4f8; white-space: nowrap; }
.zorbe-hidden { position: absolute; width: 1px; height: 1px; overflow: hidden; clip-path: inset(50%); white-space: nowrap; }
)CSS";

// Runs once the page is parsed; `zorbeConfig` holds the movie, the songs and the fonts.
constexpr const char* kScript = R"JS(
(function () {
  'use strict';
  var config = window.zorbeConfig;
  var byId = function (id) { return document.getElementById(id); };
  var status = byId('zorbe-status');
  var params = new URLSearchParams(location.search);
  var storeKey = 'zorbe-player:' + location.pathname;
  var stored = {};
  try { stored = JSON.parse(localStorage.getItem(storeKey) || '{}') || {}; } catch (e) { stored = {}; }
  var remember = function (key, value) {
    stored[key] = value;
    try { localStorage.setItem(storeKey, JSON.stringify(stored)); } catch (e) { /* private mode */ }
  };

  // The name a URL plays under before its song tells its title, as the player names it.
  var fileName = function (url) {
    var query = url.indexOf('?');
    if (query >= 0) {
      var fields = url.slice(query + 1).split('&');
      for (var k = 0; k < fields.length; k++)
        if (fields[k].slice(0, 4) === 'mp3=') return decodeURIComponent(fields[k].slice(4).replace(/\+/g, ' '));
    }
    var path = url.split(/[?#]/)[0];
    var name = path.slice(path.lastIndexOf('/') + 1);
    try { name = decodeURIComponent(name); } catch (e) { /* as it is */ }
    return name.replace(/\.(swf|mp3)$/i, '');
  };
  var songs = config.songs;
  if (params.get('playlist')) {
    songs = params.get('playlist').split('|').map(function (url) { return { url: url, title: '', cover: '' }; });
  }
  // Only what the player itself would load: a path on this site, no scheme, no "//".
  var allowed = function (url) {
    return typeof url === 'string' && url !== '' && !/^[\/\\]{2}/.test(url) && !/[\x00-\x20\x7f]/.test(url) &&
      !/^[^\/?#]*:/.test(url);
  };

  var player = null;
  var api = function (name) {
    if (!player || typeof player[name] !== 'function') return undefined;
    try { return player[name].apply(player, Array.prototype.slice.call(arguments, 1)); } catch (e) { return undefined; }
  };

  // The list: a button per song; the one playing is marked.
  var list = byId('zorbe-list');
  var entries = songs.map(function (song, i) {
    var item = document.createElement('li');
    var button = document.createElement('button');
    button.type = 'button';
    button.textContent = song.title || fileName(song.url);
    button.addEventListener('click', function () { api('zorbeGo', i); });
    item.appendChild(button);
    list.appendChild(item);
    return button;
  });

  status.textContent = 'Loading the player\u2026';
  if (location.protocol === 'file:') {
    byId('zorbe-stage').hidden = true;
    status.className = 'zorbe-message';
    status.innerHTML = byId('zorbe-serve').innerHTML;
    return;
  }

  var readState = function () {
    var text = api('zorbeState');
    if (typeof text !== 'string') return null;
    var state = {};
    text.split('&').forEach(function (field) {
      var eq = field.indexOf('=');
      state[field.slice(0, eq)] = decodeURIComponent(field.slice(eq + 1));
    });
    ['index', 'count', 'frame', 'frames', 'playing', 'volume', 'fps', 'muted', 'shuffle', 'upcoming', 'loaded']
      .forEach(function (key) { state[key] = Number(state[key]); });
    return state;
  };

  // Songs are fetched ahead and held, and the runtime's own fetch of one is answered with
  // what was fetched (or is still arriving): the first song while the runtime loads, the
  // next one while a song plays. Only the current and the next song are held.
  var pageFetch = window.fetch.bind(window);
  var held = {};
  var keyOf = function (url) { return new URL(url, document.baseURI).href; };
  var fetchAhead = function (index, onProgress) {
    var song = songs[index];
    if (!song || !allowed(song.url)) return;
    var key = keyOf(song.url);
    if (held[key]) {
      if (onProgress) held[key].onProgress = onProgress;
      return;
    }
    var entry = held[key] = { onProgress: onProgress };
    entry.promise = pageFetch(key).then(function (response) {
      if (!response.ok || !response.body) throw new Error(String(response.status));
      var total = Number(response.headers.get('content-length')) || 0;
      var type = response.headers.get('content-type') || 'application/x-shockwave-flash';
      var parts = [];
      var done = 0;
      var reader = response.body.getReader();
      var pump = function () {
        return reader.read().then(function (part) {
          if (part.done) return new Blob(parts, { type: type });
          parts.push(part.value);
          done += part.value.length;
          if (entry.onProgress && total > 0) entry.onProgress(done / total);
          return pump();
        });
      };
      return pump();
    }).catch(function () {
      if (held[key] === entry) delete held[key];
      return null;
    });
  };
  var keepOnly = function (indices) {
    var keep = {};
    indices.forEach(function (i) { if (songs[i] && allowed(songs[i].url)) keep[keyOf(songs[i].url)] = true; });
    Object.keys(held).forEach(function (key) { if (!keep[key]) delete held[key]; });
  };
  window.fetch = function (input, init) {
    var request = typeof input === 'string' ? null : input;
    var url = request ? request.url : String(input);
    var method = (init && init.method) || (request && request.method) || 'GET';
    var entry = method.toUpperCase() === 'GET' ? held[keyOf(url)] : null;
    if (!entry) return pageFetch(input, init);
    return entry.promise.then(function (blob) {
      if (!blob) return pageFetch(input, init);
      var response = new Response(blob, { status: 200, headers: { 'Content-Type': blob.type } });
      Object.defineProperty(response, 'url', { value: keyOf(url) });
      return response;
    });
  };
  var first = Math.floor(Number(params.get('song'))) - 1;
  if (!(first >= 0 && first < songs.length)) first = Number(stored.song) - 1;
  if (!(first >= 0 && first < songs.length)) first = 0;
  fetchAhead(first, function (fraction) {
    if (!player || !player.zorbeState) status.textContent = 'Loading the player\u2026 (song ' + (first + 1) + ': ' + Math.floor(fraction * 100) + ' %)';
    api('zorbeProgress', first, fraction);
  });

  // What the address and the last visit ask for, as FlashVars.
  var flashVars = new URLSearchParams(location.search);
  if (!flashVars.has('song') && first > 0) flashVars.set('song', String(first + 1));
  if (!flashVars.has('volume') && stored.volume >= 0) flashVars.set('volume', String(stored.volume));
  if (!flashVars.has('muted') && stored.muted) flashVars.set('muted', '1');

  var current = -1;
  var lastState = null;
  var markCurrent = function (index) {
    entries.forEach(function (button, i) {
      if (i === index) button.setAttribute('aria-current', 'true'); else button.removeAttribute('aria-current');
    });
    if (index === current) return;
    current = index;
    remember('song', index + 1);
    var address = new URLSearchParams(location.search);
    if (address.get('song') !== String(index + 1)) {
      address.set('song', String(index + 1));
      address.delete('t');
      history.replaceState(history.state, '', '?' + address.toString() + location.hash);
    }
  };
  var announce = byId('zorbe-now');
  var songStarted = function (index) {
    var state = readState();
    if (!state) return;
    markCurrent(index);
    var song = songs[index];
    if (entries[index] && !song.title && state.title) entries[index].textContent = state.title;
    document.title = state.artist ? state.title + ' - ' + state.artist : state.title;
    announce.textContent = 'Now playing: ' + document.title;
    if ('mediaSession' in navigator && typeof MediaMetadata === 'function') {
      var artwork = state.cover ? [{ src: new URL(state.cover, document.baseURI).href }] : [];
      navigator.mediaSession.metadata = new MediaMetadata({ title: state.title, artist: state.artist, album: state.album, artwork: artwork });
    }
    keepOnly([index, state.upcoming]);
    if (state.upcoming >= 0) fetchAhead(state.upcoming);
  };
  window.zorbePageEvent = function (kind, index) {
    // Called from inside the movie: answered once the movie's call has returned.
    setTimeout(function () {
      refresh();
      if (kind === 'loading') {
        markCurrent(index);
        fetchAhead(index, function (fraction) { api('zorbeProgress', index, fraction); });
      } else if (kind === 'song') {
        songStarted(index);
      } else if (kind === 'error') {
        var state = readState();
        if (state) announce.textContent = state.message;
      }
    }, 0);
  };

  // The page's own controls, for keyboards and screen readers; they show what the movie shows.
  var controls = byId('zorbe-controls');
  var play = byId('zorbe-play');
  var mute = byId('zorbe-mute');
  var shuffle = byId('zorbe-shuffle');
  var repeat = byId('zorbe-repeat');
  var volume = byId('zorbe-volume');
  var repeatNext = { off: 'all', all: 'one', one: 'off' };
  byId('zorbe-previous').addEventListener('click', function () { api('zorbePrevious'); });
  byId('zorbe-next').addEventListener('click', function () { api('zorbeNext'); });
  play.addEventListener('click', function () { api(lastState && lastState.playing ? 'zorbePause' : 'zorbePlay'); });
  mute.addEventListener('click', function () { api('zorbeMute', !(lastState && lastState.muted)); });
  shuffle.addEventListener('click', function () { api('zorbeShuffle', !(lastState && lastState.shuffle)); });
  repeat.addEventListener('click', function () { api('zorbeRepeat', repeatNext[lastState ? lastState.repeat : 'all']); });
  volume.addEventListener('input', function () { api('zorbeVolume', Number(volume.value)); });
  var showState = function (state) {
    lastState = state;
    play.textContent = state.playing ? 'Pause' : 'Play';
    play.setAttribute('aria-label', state.playing ? 'Pause' : 'Play');
    mute.setAttribute('aria-pressed', state.muted ? 'true' : 'false');
    shuffle.setAttribute('aria-pressed', state.shuffle ? 'true' : 'false');
    repeat.textContent = 'Repeat: ' + state.repeat;
    repeat.setAttribute('aria-label', 'Repeat: ' + state.repeat);
    if (document.activeElement !== volume) volume.value = String(state.volume);
    if (stored.volume !== state.volume) remember('volume', state.volume);
    if (!!stored.muted !== !!state.muted) remember('muted', state.muted ? 1 : 0);
    if (state.count > 0 && state.index !== current) markCurrent(state.index);
    if ('mediaSession' in navigator) {
      navigator.mediaSession.playbackState = state.playing ? 'playing' : 'paused';
      if (state.frames > 0 && state.fps > 0 && navigator.mediaSession.setPositionState) {
        var duration = state.frames / state.fps;
        try {
          navigator.mediaSession.setPositionState({ duration: duration, playbackRate: 1,
            position: Math.min(duration, Math.max(0, (state.frame - 1) / state.fps)) });
        } catch (e) { /* a state the browser refuses */ }
      }
    }
  };
  var refresh = function () {
    var state = readState();
    if (state) showState(state);
  };
  // A control's effect shows at once, not at the next poll.
  controls.addEventListener('click', function () { setTimeout(refresh, 0); });
  var seekTo = function (seconds) {
    if (lastState && lastState.frames > 1) api('zorbeSeek', seconds * lastState.fps / (lastState.frames - 1));
  };
  if ('mediaSession' in navigator) {
    var actions = {
      play: function () { api('zorbePlay'); },
      pause: function () { api('zorbePause'); },
      previoustrack: function () { api('zorbePrevious'); },
      nexttrack: function () { api('zorbeNext'); },
      seekto: function (details) { seekTo(details.seekTime); },
      seekbackward: function () { api('zorbeKey', 37, false); },
      seekforward: function () { api('zorbeKey', 39, false); },
    };
    Object.keys(actions).forEach(function (name) {
      try { navigator.mediaSession.setActionHandler(name, actions[name]); } catch (e) { /* not in this browser */ }
    });
  }

  // The player's keys anywhere on the page, except in form fields and in the movie, which
  // has them itself; Space and Enter still press a focused button.
  var keys = { 32: 1, 75: 1, 37: 1, 39: 1, 80: 1, 78: 1, 38: 1, 40: 1, 77: 1 };
  document.addEventListener('keydown', function (event) {
    if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey || !keys[event.keyCode]) return;
    var target = event.target;
    if (target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))) return;
    if (player && (target === player || player.contains(target))) return;
    if (target && target.tagName === 'BUTTON' && (event.keyCode === 32 || event.keyCode === 13)) return;
    if (api('zorbeKey', event.keyCode, event.shiftKey) !== undefined) event.preventDefault();
  });

  window.zorbeStart = function () {
    player = window.RufflePlayer.newest().createPlayer();
    player.id = 'zorbe-player';
    player.tabIndex = 0;
    player.setAttribute('aria-label', 'Music player');
    byId('zorbe-stage').appendChild(player);
    player.ruffle().load({ url: config.movie, parameters: flashVars.toString() });
    var waiting = setInterval(function () {
      if (typeof player.zorbeState !== 'function') return;
      clearInterval(waiting);
      status.hidden = true;
      controls.hidden = false;
      refresh();
      setInterval(refresh, 500);
    }, 100);
  };
  window.zorbeMissing = function () {
    status.hidden = true;
    byId('zorbe-missing').hidden = false;
  };
  var runtime = document.createElement('script');
  runtime.src = 'ruffle/ruffle.js';
  runtime.onload = window.zorbeStart;
  runtime.onerror = window.zorbeMissing;
  document.body.appendChild(runtime);
})();
)JS";

std::string songListItems(const std::vector<PlayerSong>& songs) {
  std::string items;
  for (const PlayerSong& song : songs)
    items += "<li>" + escapeHtml(song.title.empty() ? song.url : song.title) + "</li>";
  return items;
}

std::string runtimeConfig(const PlayerPage& page) {
  std::string sources;
  std::string families;
  for (const PageFont& font : page.fonts) {
    sources += (sources.empty() ? "" : ", ") + jsonString(font.url);
    families += (families.empty() ? "" : ", ") + jsonString(font.family);
  }
  std::string config =
      "window.RufflePlayer = window.RufflePlayer || {};\n"
      "window.RufflePlayer.config = {\n"
      "  publicPath: new URL('ruffle/', document.baseURI).href,\n"
      "  base: new URL('.', document.baseURI).href,\n"
      "  allowScriptAccess: true,\n"
      "  autoplay: 'on',\n"
      "  splashScreen: false,\n";
  if (!page.fonts.empty())
    config += "  fontSources: [" + sources + "],\n  defaultFonts: { sans: [" + families + "] },\n";
  return config + "};\n";
}

std::string songsJson(const std::vector<PlayerSong>& songs) {
  std::string json = "[";
  for (const PlayerSong& song : songs) {
    if (json.size() > 1) json += ",\n  ";
    json += "{ url: " + jsonString(song.url) + ", title: " + jsonString(movieText(song.title, kMaxTitleBytes)) +
            ", cover: " + jsonString(song.cover) + " }";
  }
  return json + "]";
}

std::string fontFaces(const std::vector<PageFont>& fonts) {
  std::string faces;
  for (const PageFont& font : fonts)
    faces += "@font-face { font-family: zorbe-titles; src: url(\"" + font.url + "\"); }\n";
  return faces;
}

}  // namespace

std::string escapeHtml(const std::string& text) {
  std::string result;
  for (char c : text) {
    switch (c) {
      case '&': result += "&amp;"; break;
      case '<': result += "&lt;"; break;
      case '>': result += "&gt;"; break;
      case '"': result += "&quot;"; break;
      case '\'': result += "&#39;"; break;
      default: result += c;
    }
  }
  return result;
}

std::string jsonString(const std::string& text) {
  std::string result = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // U+2028 and U+2029 end a line in older script parsers.
    const bool lineSeparator = c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                               (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8;
    if (c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c == '\'') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      result += escaped;
    } else if (lineSeparator) {
      result += (static_cast<unsigned char>(text[i + 2]) == 0xA8) ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      result += static_cast<char>(c);
    }
  }
  return result + "\"";
}

std::string playerPage(const PlayerPage& page) {
  const std::string name = escapeHtml(movieText(page.title, kMaxTitleBytes));
  const std::string stem = page.movieUrl.substr(0, page.movieUrl.rfind('.'));
  const std::string serve =
      "This player plays its songs only when a web server serves it: browsers do not let a page opened "
      "from a file load them. In this page's folder, run <code>python3 -m http.server 8000</code> and open "
      "<code>http://localhost:8000/" + escapeHtml(stem) + ".html</code>.";
  return "<!doctype html>\n"
         "<html lang=\"en\">\n"
         "<head>\n"
         "<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>" + name + "</title>\n"
         "<style>" + fontFaces(page.fonts) + kStyle + "</style>\n"
         "<noscript><style>#zorbe-stage { display: none; }</style></noscript>\n"
         "</head>\n"
         "<body>\n"
         "<main>\n"
         "<div id=\"zorbe-stage\"></div>\n"
         "<p id=\"zorbe-status\" role=\"status\"></p>\n"
         "<p id=\"zorbe-missing\" class=\"zorbe-message\" hidden>The player needs the Ruffle runtime in the folder ruffle/ beside this page.</p>\n"
         "<div id=\"zorbe-controls\" role=\"group\" aria-label=\"Player controls\" hidden>\n"
         "<button type=\"button\" id=\"zorbe-previous\" aria-label=\"Previous song\">Previous</button>\n"
         "<button type=\"button\" id=\"zorbe-play\" aria-label=\"Play\">Play</button>\n"
         "<button type=\"button\" id=\"zorbe-next\" aria-label=\"Next song\">Next</button>\n"
         "<button type=\"button\" id=\"zorbe-mute\" aria-label=\"Mute\" aria-pressed=\"false\">Mute</button>\n"
         "<input type=\"range\" id=\"zorbe-volume\" min=\"0\" max=\"100\" value=\"100\" aria-label=\"Volume\">\n"
         "<button type=\"button\" id=\"zorbe-shuffle\" aria-label=\"Shuffle\" aria-pressed=\"false\">Shuffle</button>\n"
         "<button type=\"button\" id=\"zorbe-repeat\" aria-label=\"Repeat: all\">Repeat: all</button>\n"
         "</div>\n"
         "<p id=\"zorbe-now\" class=\"zorbe-hidden\" aria-live=\"polite\"></p>\n"
         "<ol id=\"zorbe-list\" aria-label=\"Songs\"></ol>\n"
         "<template id=\"zorbe-serve\">" + serve + "</template>\n"
         "<noscript><p class=\"zorbe-message\">This player needs JavaScript.</p><p class=\"zorbe-message\">" + serve +
         "</p><ol aria-label=\"Songs\">" + songListItems(page.songs) + "</ol></noscript>\n"
         "</main>\n"
         "<script>\n" + runtimeConfig(page) +
         "window.zorbeConfig = { movie: " + jsonString(page.movieUrl) + ", songs: " + songsJson(page.songs) + " };\n"
         "</script>\n"
         "<script>" + kScript + "</script>\n"
         "</body>\n"
         "</html>\n";
}

}  // namespace zorbe::player
