// Loads the runtime and plays one movie. The test calls window.playMovie(options) and then
// reads window.playback: traces and runtime console lines with their times, the movie's
// metadata and the audio levels recorded by audio_tap.js.
window.playback = { traces: [], events: [], metadata: null, error: null, loadedAt: null };

function loadRuntime(publicPath) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = `${publicPath}ruffle.js`;
    script.onload = resolve;
    script.onerror = () => reject(new Error('the runtime script did not load'));
    document.head.appendChild(script);
  });
}

window.playMovie = async ({ url, base, publicPath }) => {
  const log = window.playback;
  try {
    window.RufflePlayer = window.RufflePlayer || {};
    window.RufflePlayer.config = {
      publicPath,
      autoplay: 'on',
      unmuteOverlay: 'hidden',
      splashScreen: false,
      logLevel: 'info',
      allowNetworking: 'all',
      base,
    };
    await loadRuntime(publicPath);
    const player = window.RufflePlayer.newest().createPlayer();
    player.style.width = '40px';
    player.style.height = '40px';
    document.getElementById('stage').appendChild(player);
    player.addEventListener('loadedmetadata', () => {
      log.metadata = { ...player.ruffle().metadata };
      log.events.push({ t: performance.now(), what: 'loadedmetadata' });
    });
    await player.ruffle().load({ url });
    log.loadedAt = performance.now();
    player.ruffle().traceObserver = (message) => log.traces.push({ t: performance.now(), message });
    window.playbackPlayer = player;
  } catch (error) {
    log.error = String(error && error.stack || error);
  }
};
