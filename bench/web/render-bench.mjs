// Measures the render pass on a catalogue of 300 products (with the showcase,
// news posts and banners of the home view) in headless chromium and, when given
// the bare web view program, in WebKitGTK, the program's web view, painting on the
// CPU as the program does; and the size of the built script module and of its
// later chunks. Both engines open the same served harness document and run the
// same function (measure.js). Each case starts where input is handled, at the
// start of a frame, and is timed to the end of the frame that paints what it
// wrote (style, layout and paint included): the time until the change is on
// screen. Each case also gives the render alone followed by style and layout
// (`sync`), as measured before, for comparison:
//   progress      one install-progress event in the plugins view
//   viewSwitch    plugins → news and back (a change of view)
//   home          entering the home view from the plugins view
//   homeRedraw    the home view drawn again with one changed text
//   unchanged     a render whose string did not change
// WebKit gives the page a clock of whole milliseconds, so its figures come in
// steps of about 1 ms; chromium's in steps of 0.1 ms.
// Run: npm --prefix web run bench   (builds its own copy of the document)
//      npm --prefix web run bench -- --webkit build/bare-webview   (or BARE_WEBVIEW=…)
//      cmake --build build --target bench-render   (builds the bare web view, runs both)
// The WebKitGTK part needs Xvfb and WebKitWebDriver; without them it says so.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { readdir, readFile } from "node:fs/promises";
import { brotliCompressSync, gzipSync } from "node:zlib";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { openChromium, serveDocument, webDir } from "../../web/test/browser/server.js";
import { buildDocument } from "../../web/scripts/build.mjs";
import { measure } from "./measure.js";

const here = path.dirname(fileURLToPath(import.meta.url));

const PRODUCTS = Number(process.env.PRODUCTS || 300);
const RUNS = Number(process.env.RUNS || 200);
// The first renders of each case run untimed: they compile the code and share
// the page with its own start (pictures, fonts, timers), which is not what is
// measured.
const WARM = 20;

const loadAverage = async () =>
  (await readFile("/proc/loadavg", "utf8").catch(() => "")).split(" ").slice(0, 3).join(" ");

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

// The figures of one engine: chromium here, through playwright.
async function inChromium(origin) {
  const chromium = await openChromium();
  try {
    const page = await chromium.browser.newPage();
    await page.goto(`${origin}/?products=${PRODUCTS}`);
    await page.waitForSelector(".app .side");
    return JSON.parse(await page.evaluate(measure, { runs: RUNS, warm: WARM }));
  } finally {
    await chromium.close();
  }
}

// The same in WebKitGTK, in the bare web view program painting on the CPU under
// Xvfb, driven by WebKitWebDriver (webkit_render.py); the measuring function goes
// over as its source text, as playwright sends it to chromium.
async function inWebKitGTK(origin, binary) {
  const missing = ["Xvfb", "WebKitWebDriver"].filter((tool) => !onPath(tool));
  if (missing.length) return { skipped: `not on PATH: ${missing.join(", ")}` };
  const args = [path.join(here, "webkit_render.py"), "--binary", binary, "--url", `${origin}/?products=${PRODUCTS}`];
  args.push("--runs", String(RUNS), "--warm", String(WARM));
  const child = spawn("python3", args, { stdio: ["pipe", "pipe", "inherit"] });
  child.stdin.end(measure.toString());
  let out = "";
  child.stdout.on("data", (chunk) => (out += chunk));
  const code = await new Promise((resolve) => child.on("close", resolve));
  if (code !== 0) throw new Error(`the WebKitGTK measure ended with status ${code}`);
  return JSON.parse(out);
}

const onPath = (tool) =>
  (process.env.PATH || "").split(path.delimiter).some((dir) => dir && existsSync(path.join(dir, tool)));

// The bare web view program, from --webkit or BARE_WEBVIEW, relative to where the
// command was typed (npm runs the script in web/).
function bareWebview() {
  const at = process.argv.indexOf("--webkit");
  const given = at >= 0 ? process.argv[at + 1] : process.env.BARE_WEBVIEW;
  if (!given) return null;
  const binary = path.resolve(process.env.INIT_CWD || process.cwd(), given);
  if (!existsSync(binary)) throw new Error(`no bare web view program at ${binary}`);
  return binary;
}

const bare = bareWebview();
const loadBefore = await loadAverage();
const size = await moduleSize();
const doc = await serveDocument(path.join(webDir, "test/browser/harness.js"));
let chromium, webkitgtk;
try {
  chromium = await inChromium(doc.origin);
  if (bare) webkitgtk = await inWebKitGTK(doc.origin, bare);
} finally {
  await doc.close();
}
const figures = { ...size, render: chromium, renderWebKitGTK: webkitgtk, runs: RUNS };
const load = { loadAverageBefore: loadBefore, loadAverage: await loadAverage() };
console.log(JSON.stringify({ ...figures, ...load }, null, 2));
