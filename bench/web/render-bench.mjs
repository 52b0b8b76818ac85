// Measures, in headless chromium, one render of the main screen for a catalogue
// of 300 products (alternating the plugins and home views), one render of the
// home view alone with that full catalogue (showcase, 60 news posts, banners),
// and the size of the built script module.
// Run: npm --prefix web run bench   (builds its own copy of the document)
import { readFile } from "node:fs/promises";
import { brotliCompressSync, gzipSync } from "node:zlib";
import path from "node:path";
import { startDocument, webDir } from "../../web/test/browser/server.js";
import { buildDocument } from "../../web/scripts/build.mjs";

const PRODUCTS = Number(process.env.PRODUCTS || 300);
const RUNS = Number(process.env.RUNS || 200);

async function moduleSize() {
  const out = path.join(webDir, "dist");
  await buildDocument({ outDir: out });
  const bytes = await readFile(path.join(out, "assets/app.js"));
  return { raw: bytes.length, gzip: gzipSync(bytes).length, brotli: brotliCompressSync(bytes).length };
}

async function renderTimes() {
  const doc = await startDocument(path.join(webDir, "test/browser/harness.js"));
  try {
    const page = await doc.browser.newPage();
    await page.goto(`${doc.origin}/?products=${PRODUCTS}`);
    await page.waitForSelector(".app .side");
    return await page.evaluate((runs) => {
      const ctx = window.__tarn;
      const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      const p95 = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];
      const changed = [];
      const unchanged = [];
      for (let i = 0; i < runs; i++) {
        ctx.state.view = i % 2 ? "home" : "plugins";
        let t = performance.now();
        ctx.render();
        void ctx.root.offsetHeight; // include style and layout of the new DOM
        changed.push(performance.now() - t);
        t = performance.now();
        ctx.render();
        unchanged.push(performance.now() - t);
      }
      // The home view alone, drawn anew each time: the computer's name in its
      // count line changes, so the string differs and the DOM is written.
      ctx.state.view = "home";
      const home = [];
      const homeUnchanged = [];
      for (let i = 0; i < runs; i++) {
        ctx.state.machineName = i % 2 ? "Studio A" : "Studio B";
        let t = performance.now();
        ctx.render();
        void ctx.root.offsetHeight;
        home.push(performance.now() - t);
        t = performance.now();
        ctx.render();
        homeUnchanged.push(performance.now() - t);
      }
      const catalog = ctx.state.catalog;
      return {
        products: catalog.products.length,
        changedMedianMs: median(changed),
        changedP95Ms: p95(changed),
        unchangedMedianMs: median(unchanged),
        unchangedP95Ms: p95(unchanged),
        home: {
          showcase: catalog.showcase.length,
          news: catalog.news.length,
          banners: catalog.banners.length,
          htmlBytes: ctx.root.innerHTML.length,
          changedMedianMs: median(home),
          changedP95Ms: p95(home),
          unchangedMedianMs: median(homeUnchanged),
          unchangedP95Ms: p95(homeUnchanged),
        },
      };
    }, RUNS);
  } finally {
    await doc.close();
  }
}

const size = await moduleSize();
const times = await renderTimes();
console.log(JSON.stringify({ module: size, render: times, runs: RUNS }, null, 2));
