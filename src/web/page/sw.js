// Keeps the page, its script, the WebAssembly module and the runtime for use offline.
// Only this site's own files are ever fetched, and each is kept once fetched.
'use strict';
const CACHE = 'zorbe-web-v1';
// The movies a visit made, which its player loads: songs/SESSION/… is served from that
// visit's cache alone.
const SONGS_PREFIX = 'zorbe-web-songs-';
const FILES = ['index.html', 'web.css', 'web.js', 'worker.js', 'zorbe-web.js', 'zorbe-web.wasm',
  'vendor/fflate.js'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k !== CACHE && !k.startsWith(SONGS_PREFIX)).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== self.location.origin) return;
  const songs = new URL('songs/', self.registration.scope).pathname;
  // The player's page, kept among the songs, finds the runtime beside it: the site's ruffle/.
  const runtime = url.pathname.startsWith(songs) && /^[^/]+\/ruffle\/(.+)$/.exec(url.pathname.slice(songs.length));
  if (runtime) {
    event.respondWith(fromSite(new Request(new URL(`ruffle/${runtime[1]}`, self.registration.scope))));
    return;
  }
  if (url.pathname.startsWith(songs)) {
    const session = url.pathname.slice(songs.length).split('/')[0];
    event.respondWith(caches.match(event.request, { cacheName: SONGS_PREFIX + session })
      .then((kept) => kept || new Response('not kept', { status: 404 })));
    return;
  }
  event.respondWith(fromSite(event.request));
});

// The network first, so that a new build replaces the old; the cache when offline.
function fromSite(request) {
  return caches.open(CACHE).then((cache) => cache.match(request).then((kept) =>
    fetch(request).then((response) => {
      if (response.ok) cache.put(request, response.clone());
      return response;
    }).catch(() => kept || Promise.reject(new Error('offline and not kept')))));
}
