// A small static HTTP server on 127.0.0.1 for the play-back page, the runtime and the
// movies. It serves files by URL prefix from a few folders and movies held in memory.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.map': 'application/json',
  '.wasm': 'application/wasm',
  '.swf': 'application/x-shockwave-flash',
};

export class StaticServer {
  // mounts: { '/ruffle/': folder, ... }; files added later with put(urlPath, buffer).
  constructor(mounts) {
    this.mounts = mounts;
    this.files = new Map();
    this.requests = [];
    this.server = http.createServer((req, res) => this.handle(req, res));
  }

  put(urlPath, buffer) { this.files.set(urlPath, buffer); }

  handle(req, res) {
    const urlPath = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    this.requests.push(urlPath);
    if (urlPath === '/favicon.ico') {
      res.writeHead(204);
      res.end();
      return;
    }
    const body = this.files.get(urlPath) ?? this.readMounted(urlPath);
    if (!body) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found');
      return;
    }
    const type = CONTENT_TYPES[path.extname(urlPath)] ?? 'application/octet-stream';
    res.writeHead(200, { 'content-type': type, 'content-length': body.length, 'cache-control': 'no-store' });
    res.end(req.method === 'HEAD' ? undefined : body);
  }

  readMounted(urlPath) {
    for (const [prefix, folder] of Object.entries(this.mounts)) {
      if (!urlPath.startsWith(prefix)) continue;
      const file = path.resolve(folder, urlPath.slice(prefix.length));
      // Never serve anything outside the mounted folder.
      if (!file.startsWith(path.resolve(folder) + path.sep)) return null;
      try { return fs.readFileSync(file); } catch { return null; }
    }
    return null;
  }

  // Listens on a free port chosen by the system; resolves to the base URL.
  start() {
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(0, '127.0.0.1', () => {
        this.origin = `http://127.0.0.1:${this.server.address().port}`;
        resolve(this.origin);
      });
    });
  }

  stop() {
    this.server.closeAllConnections?.();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}
