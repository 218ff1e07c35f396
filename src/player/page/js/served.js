  status.textContent = 'Loading the player\u2026';
  if (location.protocol === 'file:') {
    byId('zorbe-stage').hidden = true;
    status.className = 'zorbe-message';
    status.innerHTML = byId('zorbe-serve').innerHTML;
    return;
  }

