  // What the address and the last visit ask for, as FlashVars.
  var flashVars = new URLSearchParams(location.search);
  if (!flashVars.has('song') && first > 0) flashVars.set('song', String(first + 1));
  if (!flashVars.has('volume') && stored.volume >= 0) flashVars.set('volume', String(stored.volume));
  if (!flashVars.has('muted') && stored.muted) flashVars.set('muted', '1');

