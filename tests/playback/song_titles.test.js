// Song titles from ID3v2 tags as a Flash runtime shows them to a player movie: a version 5
// song's strings are read as Windows-1252, a "-utf8 1" song's as UTF-8. The host movie
// (version 8) reads _level1:Title, Artist and Album and traces them.
//
// ZORBE_MP3 names the converter to test; run.sh sets it.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';

import { playMovie } from './browser.js';
import { hostMovie } from './host_movie.js';
import { makeSong, convertSong } from './songs.js';
import { runtimeFaults, songTraces } from './analysis.js';
import { useStage } from './stage.js';

const stage = useStage('zorbe-titles-');

// lame reads its tag arguments in the locale's character set.
process.env.LC_ALL = 'C.UTF-8';

const SEGMENTS = [{ seconds: 1.0, frequency: 440 }];
const CASES = [
  {
    name: 'a version 5 song shows accents and the euro sign of its ID3v2 title',
    options: [],
    version: 5,
    tag: { title: 'Déjà vu – Café Crème à 5 €', artist: 'Ünïcødé Bänd', album: 'Œuvres ‰' },
  },
  {
    name: 'a "-utf8 1" song shows its Japanese ID3v2 title exactly',
    options: ['-utf8', '1'],
    version: 6,
    tag: { title: '日本の歌 – 東京', artist: 'アーティスト', album: 'Ελληνικά €' },
  },
];

let movieCount = 0;

describe('song titles from ID3v2 tags', () => {
  CASES.forEach((c, i) => {
    test(c.name, async (t) => {
      // An ID3v2 tag alone: with an ID3v1 tag the converter would use that one.
      const song = makeSong(stage.workDir, `titles-${i}`, {
        sampleRate: 44100, channels: 2, segments: SEGMENTS, tag: c.tag, lameArgs: ['--id3v2-only'],
      });
      const movie = convertSong(stage.converter, song, c.options);
      assert.equal(movie.bytes[3], c.version, 'SWF version byte');

      const folder = `/movies/${++movieCount}`;
      stage.server.put(`${folder}/song.swf`, movie.bytes);
      stage.server.put(`${folder}/host.swf`, hostMovie({ songUrl: 'song.swf', frameRate: 10 }));
      const playback = await playMovie(stage.runtime.browser, stage.origin, `${folder}/host.swf`, {
        seconds: 6, minSeconds: 1, until: (p) => p.traces.length > 8,
      });
      assert.equal(playback.error, null, `page failed: ${playback.error}`);
      const faults = runtimeFaults(playback.console);
      assert.deepEqual(faults, [], `the runtime complained:\n${faults.join('\n')}`);
      const traces = songTraces(playback);
      assert.ok(traces.length > 1, 'the host movie never saw the song in _level1');
      // The host may trace once before the song's first frame has run.
      const seen = traces.at(-1).vars;
      for (const [name, value] of [['Title', c.tag.title], ['Artist', c.tag.artist], ['Album', c.tag.album]]) {
        assert.deepEqual(seen[name], { type: 'string', value }, `${name} as the runtime shows it`);
      }
      t.diagnostic(`Title ${JSON.stringify(seen.Title.value)} in a version ${c.version} movie`);
    });
  });
});
