// A real static web server for the play-back cases that look at caching and link speed:
// Python's http.server (Last-Modified, conditional requests) on 127.0.0.1 at a free port.
import { spawn } from 'node:child_process';

export function startPythonServer(folder) {
  return new Promise((resolve, reject) => {
    const child = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', folder],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    const onData = (chunk) => {
      output += chunk;
      const port = /port (\d+)/.exec(output);
      if (!port) return;
      child.stdout.off('data', onData);
      resolve({
        origin: `http://127.0.0.1:${port[1]}`,
        stop: () => new Promise((done) => { child.once('exit', done); child.kill(); }),
      });
    };
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', onData);
    child.stderr.resume();
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`http.server ended (${code}): ${output}`)));
  });
}
