// Measures, in headless chromium, one render of the main screen for a catalogue
// of 300 products, and the size of the built script module.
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
      return {
        products: ctx.state.catalog.products.length,
        changedMedianMs: median(changed),
        changedP95Ms: p95(changed),
        unchangedMedianMs: median(unchanged),
        unchangedP95Ms: p95(unchanged),
      };
    }, RUNS);
  } finally {
    await doc.close();
  }
}

const size = await moduleSize();
const times = await renderTimes();
console.log(JSON.stringify({ module: size, render: times, runs: RUNS }, null, 2));
