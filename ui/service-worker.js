// Install support for the library page. The network always comes first so an update is never
// hidden behind an old copy; the cache only answers when the network cannot. The vault API is
// never cached.

const CACHE = 'zavo-rader-ui-v1';

self.addEventListener('install', (event) => {
  // @ts-ignore: service worker scope
  event.waitUntil(self.skipWaiting());
});

self.addEventListener('activate', (event) => {
  // @ts-ignore: service worker scope
  event.waitUntil((async () => {
    for (const key of await caches.keys()) if (key !== CACHE) await caches.delete(key);
    // @ts-ignore: service worker scope
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const fetchEvent = /** @type {FetchEvent} */ (event);
  const request = fetchEvent.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  if (url.pathname.startsWith('/api/') || url.pathname === '/api' || url.pathname === '/healthz') return;
  fetchEvent.respondWith((async () => {
    try {
      const response = await fetch(request, { cache: 'no-cache' });
      if (response.ok) {
        const copy = response.clone();
        caches.open(CACHE).then((cache) => cache.put(request, copy)).catch(() => {});
      }
      return response;
    } catch (err) {
      const cached = await caches.match(request, { ignoreSearch: request.mode === 'navigate' });
      if (cached) return cached;
      throw err;
    }
  })());
});
