// What the play-back tests of one file share: the page and the runtime served on a free
// port of 127.0.0.1, a headless browser, and a scratch folder, all set up before the
// file's tests and gone after them.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { StaticServer } from './server.js';
import { launchBrowser, PAGE_DIR, RUNTIME_DIR } from './browser.js';

// The stage's fields are set once the file's `before` hooks have run.
export function useStage(scratchPrefix) {
  const stage = { converter: process.env.ZORBE_MP3, workDir: null, server: null, origin: null, runtime: null };
  before(async () => {
    assert.ok(stage.converter && fs.existsSync(stage.converter), 'set ZORBE_MP3 to the zorbe-mp3 executable');
    stage.workDir = fs.mkdtempSync(path.join(os.tmpdir(), scratchPrefix));
    stage.server = new StaticServer({ '/page/': PAGE_DIR, '/ruffle/': RUNTIME_DIR });
    stage.origin = await stage.server.start();
    stage.runtime = await launchBrowser();
  });
  after(async () => {
    await stage.runtime?.close();
    await stage.server?.stop();
    if (stage.workDir) fs.rmSync(stage.workDir, { recursive: true, force: true });
  });
  return stage;
}
