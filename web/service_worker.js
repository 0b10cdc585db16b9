// The plain page's service worker: it keeps the files of one build of the page (the program's
// wasm carries the question bank) in a cache named after their content, so that the page starts
// with the network off once it has been loaded. Online every file still comes from the network,
// as without the worker, so a teacher's new build or bank is seen at once; offline it comes from
// the cache, all of one build. A new build is a new worker (its cache name differs): it fills its
// own cache, takes over and drops the old one.
// web/offline_page.py writes the build's cache name and its files into the copy it serves.
"use strict";

const cacheName = "brindlefax-page-unbuilt";
const pageFiles = [];
const cachePrefix = "brindlefax-page-";

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(cacheName)
    .then((cache) => cache.addAll(pageFiles.map((file) => new Request(file, { cache: "reload" }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith(cachePrefix) &&
                                                         name !== cacheName)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The network first; the kept copy when it cannot be reached. The page's address with a query
// (?results=1) is the page.
self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(fetch(request).catch(async (error) => {
    const cache = await caches.open(cacheName);
    const kept = (await cache.match(request, { ignoreSearch: true })) ??
                 (request.mode === "navigate" ? await cache.match("./") : undefined);
    if (kept) return kept;
    throw error;
  }));
});
