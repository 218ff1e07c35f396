// Runs before any page script: whatever is connected to an AudioContext's destination is
// also connected to an analyser, whose RMS level is sampled every few milliseconds into
// window.playbackAudio as { t, rms } (t in the page's performance.now() clock).
(() => {
  const samples = [];
  const taps = new Map();
  window.playbackAudio = { samples, contexts: 0 };
  const connect = AudioNode.prototype.connect;
  function tapFor(context) {
    let tap = taps.get(context);
    if (tap) return tap;
    const analyser = context.createAnalyser();
    analyser.fftSize = 1024;
    const data = new Float32Array(analyser.fftSize);
    tap = { analyser };
    taps.set(context, tap);
    window.playbackAudio.contexts += 1;
    setInterval(() => {
      analyser.getFloatTimeDomainData(data);
      let sum = 0;
      for (const v of data) sum += v * v;
      samples.push({ t: performance.now(), rms: Math.sqrt(sum / data.length), state: context.state });
    }, 20);
    return tap;
  }
  AudioNode.prototype.connect = function (target, ...rest) {
    const result = connect.call(this, target, ...rest);
    if (target instanceof AudioDestinationNode) connect.call(this, tapFor(this.context).analyser);
    return result;
  };
})();
