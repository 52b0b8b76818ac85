// Pictures that fail to load: the layout falls back at once, and the URL is
// tried again later so that a picture whose server recovers comes back.
export const RETRY_DELAYS_MS = [5000, 30000, 120000];

export function installImageFallback(ctx) {
  const { doc, win, failedImages } = ctx;
  const retries = new Map(); // URL → retries already scheduled
  const waiting = new Set();

  function scheduleRetry(url) {
    const done = retries.get(url) ?? 0;
    if (done >= RETRY_DELAYS_MS.length || waiting.has(url)) return;
    retries.set(url, done + 1);
    waiting.add(url);
    win.setTimeout(() => {
      const probe = new win.Image();
      probe.onload = () => {
        waiting.delete(url);
        failedImages.delete(url);
        retries.delete(url);
        ctx.render();
      };
      probe.onerror = () => {
        waiting.delete(url);
        scheduleRetry(url);
      };
      probe.src = url;
    }, RETRY_DELAYS_MS[done]);
  }

  // Where the picture sits decides the fallback, made at once in place; the
  // views leave the picture out from the next render on (the failed set).
  function fallBack(img) {
    const card = img.closest(".card-shot");
    if (card) {
      img.remove();
      return;
    }
    const media = img.closest(".bn-media");
    if (media) {
      media.closest(".bn")?.classList.add("bn-noimg");
      media.remove();
      return;
    }
    const shot = img.closest(".about-shot, .post-shot");
    if (shot) {
      shot.closest(".about, .post")?.classList.add("no-shot");
      shot.remove();
    }
  }

  doc.addEventListener(
    "error",
    (event) => {
      const img = event.target;
      if (img?.tagName !== "IMG" || !img.isConnected) return;
      const url = img.getAttribute("src");
      if (!url) return;
      failedImages.add(url);
      scheduleRetry(url);
      fallBack(img);
    },
    true,
  );
}
