// Measures, in headless chromium, the render pass on a catalogue of 300
// products (with the showcase, news posts and banners of the home view), and
// the size of the built script module and of its later chunks. Each case times
// one render followed by the style and layout of what it wrote:
//   progress      one install-progress event in the plugins view
//   viewSwitch    plugins → news and back (a change of view)
//   home          entering the home view from the plugins view
//   homeRedraw    the home view drawn again with one changed text
//   unchanged     a render whose string did not change
// Run: npm --prefix web run bench   (builds its own copy of the document)
import { readdir, readFile } from "node:fs/promises";
import { brotliCompressSync, gzipSync } from "node:zlib";
import path from "node:path";
import { startDocument, webDir } from "../../web/test/browser/server.js";
import { buildDocument } from "../../web/scripts/build.mjs";

const PRODUCTS = Number(process.env.PRODUCTS || 300);
const RUNS = Number(process.env.RUNS || 200);
// The first renders of each case run untimed: they compile the code and share
// the page with its own start (pictures, fonts, timers), which is not what is
// measured.
const WARM = 20;

const sizes = (bytes) => ({ raw: bytes.length, gzip: gzipSync(bytes).length, brotli: brotliCompressSync(bytes).length });

// The module the page loads first, and the files loaded after the first frame.
async function moduleSize() {
  const out = path.join(webDir, "dist");
  await buildDocument({ outDir: out });
  const main = await readFile(path.join(out, "assets/app.js"));
  const chunks = path.join(out, "assets/chunks");
  const names = await readdir(chunks).catch(() => []);
  const later = Buffer.concat(await Promise.all(names.map((f) => readFile(path.join(chunks, f)))));
  return { module: sizes(main), chunks: sizes(later) };
}

async function renderTimes() {
  const doc = await startDocument(path.join(webDir, "test/browser/harness.js"));
  try {
    const page = await doc.browser.newPage();
    await page.goto(`${doc.origin}/?products=${PRODUCTS}`);
    await page.waitForSelector(".app .side");
    return await page.evaluate(([timedRuns, warm]) => {
      const runs = timedRuns + warm;
      const ctx = window.__tarn;
      const { state } = ctx;
      const sorted = (xs) => [...xs].sort((a, b) => a - b);
      const summary = (all) => {
        const xs = all.slice(warm);
        return {
          medianMs: +sorted(xs)[Math.floor(xs.length / 2)].toFixed(3),
          p95Ms: +sorted(xs)[Math.floor(xs.length * 0.95)].toFixed(3),
        };
      };
      const timed = (change) => {
        change();
        const t = performance.now();
        ctx.render();
        void ctx.root.offsetHeight; // style and layout of what was written
        return performance.now() - t;
      };
      const plugins = () => {
        state.view = "plugins";
        ctx.render();
      };

      // A product in the middle of the list, downloading.
      plugins();
      const id = state.catalog.products.filter((p) => p.category === "plugin")[140].id;
      const progress = [];
      for (let i = 0; i < runs; i++) {
        progress.push(timed(() => (state.busy[id] = { pct: (i % 95) + 1, label: `Téléchargement ${(i % 95) + 1} %` })));
      }
      delete state.busy[id];

      plugins();
      const viewSwitch = [];
      for (let i = 0; i < runs; i++) viewSwitch.push(timed(() => (state.view = i % 2 ? "plugins" : "news")));

      const home = [];
      for (let i = 0; i < runs; i++) {
        plugins();
        home.push(timed(() => (state.view = "home")));
      }

      // The computer's name in the home view's count line changes, so the
      // string differs and the DOM is written.
      const homeRedraw = [];
      for (let i = 0; i < runs; i++) homeRedraw.push(timed(() => (state.machineName = i % 2 ? "Studio A" : "Studio B")));
      const homeBytes = ctx.root.innerHTML.length;

      plugins();
      const unchanged = [];
      for (let i = 0; i < runs; i++) unchanged.push(timed(() => {}));

      const catalog = state.catalog;
      return {
        products: catalog.products.length,
        showcase: catalog.showcase?.length ?? 0,
        news: catalog.news?.length ?? 0,
        banners: catalog.banners?.length ?? 0,
        homeHtmlBytes: homeBytes,
        progress: summary(progress),
        viewSwitch: summary(viewSwitch),
        home: summary(home),
        homeRedraw: summary(homeRedraw),
        unchanged: summary(unchanged),
      };
    }, [RUNS, WARM]);
  } finally {
    await doc.close();
  }
}

const size = await moduleSize();
const times = await renderTimes();
console.log(JSON.stringify({ ...size, render: times, runs: RUNS }, null, 2));
