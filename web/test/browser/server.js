// Builds a document from a given entry into a temporary folder, serves it on a
// free loopback port and drives Debian's chromium through playwright-core.
import { createServer } from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { deflateSync } from "node:zlib";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { buildDocument } from "../../scripts/build.mjs";
import { startService } from "../service/devservice.js";

export const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
// Screenshots of the browser suites; untracked.
export const artifactsDir = path.resolve(webDir, "test/artifacts");

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
};

// The same policy as the program's window: nothing but our own files, and the
// service when a test names one (`connect`); a build for the local service
// also shows the pictures it serves (`images`).
const policy = (connect, images) =>
  `default-src 'self'; connect-src 'self'${connect ? ` ${connect}` : ""}; img-src 'self' data: https:${images ? ` ${images}` : ""}; style-src 'self' 'unsafe-inline'; font-src 'self'`;

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A grey PNG of the given size, as a picture server would send one.
export function greyPng(width, height) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 0, 0, 0, 0], 8); // 8-bit greyscale, no interlace
  const rows = Buffer.alloc((width + 1) * height, 0x80);
  for (let y = 0; y < height; y++) rows[y * (width + 1)] = 0; // filter byte
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// `/picture.png?w=&h=&trickle=ms`: a picture whose header (and so its size)
// comes at once and the rest `trickle` ms later, as over a slow network: the
// browser lays it out at its size well before its load event.
async function servePicture(url, res, POLICY) {
  const width = Math.min(Number(url.searchParams.get("w")) || 100, 2000);
  const height = Math.min(Number(url.searchParams.get("h")) || 100, 2000);
  const trickle = Math.min(Number(url.searchParams.get("trickle")) || 0, 5000);
  const body = greyPng(width, height);
  res.writeHead(200, { "content-type": "image/png", "content-length": body.length, "content-security-policy": POLICY });
  // Chromium sizes a picture once it has some hundreds of bytes of it.
  res.write(body.subarray(0, body.length - 12)); // all but the closing chunk
  if (trickle > 0) await new Promise((resolve) => setTimeout(resolve, trickle));
  res.end(body.subarray(33));
}

function serve(root, connect, images) {
  const POLICY = policy(connect, images);
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://localhost");
    if (url.pathname === "/picture.png") return servePicture(url, res, POLICY);
    const file = path.normalize(path.join(root, decodeURIComponent(url.pathname === "/" ? "/index.html" : url.pathname)));
    if (!file.startsWith(root + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    // ?delay=ms holds the answer back, as a slow picture server would.
    const delay = Number(url.searchParams.get("delay") || 0);
    if (delay > 0) await new Promise((resolve) => setTimeout(resolve, Math.min(delay, 5000)));
    try {
      const body = await readFile(file);
      res.writeHead(200, { "content-type": TYPES[path.extname(file)] ?? "application/octet-stream", "content-security-policy": POLICY });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// The document built from `entry` into a temporary folder and served on a free
// loopback port, for any browser to open at `origin`.
export async function serveDocument(entry, { connect = "", images = "" } = {}) {
  const dir = await mkdtemp(path.join(tmpdir(), "tarn-web-"));
  await buildDocument({ outDir: path.join(dir, "doc"), entry });
  const server = await serve(path.join(dir, "doc"), connect, images);
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    async close() {
      await new Promise((resolve) => server.close(resolve));
      await rm(dir, { recursive: true, force: true });
    },
  };
}

// Debian's chromium, headless, with a fresh profile and the program's window size,
// language and colour scheme.
export async function openChromium() {
  const profile = await mkdtemp(path.join(tmpdir(), "tarn-chromium-"));
  try {
    const browser = await chromium.launchPersistentContext(profile, {
      executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
      headless: true,
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
      ],
      viewport: { width: 1180, height: 760 },
      locale: "fr-FR",
      colorScheme: "dark",
    });
    return {
      browser,
      async close() {
        await browser.close().catch(() => {});
        await rm(profile, { recursive: true, force: true });
      },
    };
  } catch (e) {
    await rm(profile, { recursive: true, force: true });
    throw e;
  }
}

// `serveDocument` with a headless chromium to open it.
export async function startDocument(entry, options) {
  const doc = await serveDocument(entry, options);
  let opened;
  try {
    opened = await openChromium();
  } catch (e) {
    await doc.close();
    throw e;
  }
  return {
    origin: doc.origin,
    browser: opened.browser,
    async close() {
      await opened.close();
      await doc.close();
    },
  };
}

// The document as the program is built for a local service started by the
// test: its address and key as build settings, its origin allowed for requests
// and pictures.
export async function startDocumentFor(service, entry) {
  const settings = {
    TARN_SERVICE_URL: service.url,
    TARN_SERVICE_ANON_KEY: service.info.anon_key,
    TARN_SITE_URL: service.info.site_url,
  };
  Object.assign(process.env, settings);
  try {
    return await startDocument(entry, { connect: service.url, images: service.url });
  } finally {
    for (const name of Object.keys(settings)) delete process.env[name];
  }
}

// A fresh local service (started with `serviceArgs`), the document built for it
// from `entry` (a harness beside this file), and one page whose script errors
// and dialogs are collected in `problems`; the page has opened the document
// once with a clean store (`lang` stored as the chosen language when given).
export async function servicePage({ serviceArgs = [], entry = "signinHarness.js", lang = null, viewport = null } = {}) {
  const service = await startService(serviceArgs);
  const doc = await startDocumentFor(service, path.join(webDir, "test/browser", entry));
  const page = await doc.browser.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("dialog", (d) => {
    problems.push(`dialog: ${d.message()}`);
    d.dismiss();
  });
  if (viewport) await page.setViewportSize(viewport);
  await page.goto(doc.origin);
  await page.evaluate((chosen) => {
    localStorage.clear();
    if (chosen) localStorage.setItem("mervanto-tarn-lang", chosen);
  }, lang);
  await page.goto(doc.origin);
  return {
    service,
    doc,
    page,
    problems,
    async close() {
      await doc.close();
      await service.stop();
    },
  };
}

// The sign-in screen filled in with the demo account, then the main screen.
export async function signInAsDemo(page, service) {
  await page.waitForSelector("#loginForm");
  await page.fill("#email", service.info.demo_email);
  await page.fill("#password", service.info.demo_password);
  await page.click("#loginSubmit");
  await page.waitForSelector(".app .side");
}

// `servicePage` signed in as the demo account.
export async function signedInPage(options) {
  const started = await servicePage(options);
  await signInAsDemo(started.page, started.service);
  return started;
}
