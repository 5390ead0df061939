// Install support: the service worker and the browser's install prompt.

/**
 * @param {HTMLButtonElement | null} button the "install" button, where the page has one
 * @param {Window} [win]
 */
export function mountInstall(button, win = window) {
  if ('serviceWorker' in win.navigator) {
    win.navigator.serviceWorker.register('/service-worker.js').catch(() => {});
  }
  if (!button) return;
  /** @type {any} */
  let prompt = null;
  win.addEventListener('beforeinstallprompt', (event) => {
    event.preventDefault();
    prompt = event;
    button.hidden = false;
  });
  button.addEventListener('click', async () => {
    if (!prompt) return;
    button.hidden = true;
    try {
      await prompt.prompt();
    } catch {
      // The browser declined to show its prompt; nothing to tell the user.
    }
    prompt = null;
  });
  win.addEventListener('appinstalled', () => { button.hidden = true; });
}
