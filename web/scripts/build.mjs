// Builds the document into web/dist: index.html at the root, the script module,
// the style sheet, fonts and pictures under assets/. Nothing is fetched at run
// time, so the folder can be embedded in the program as it is.
//
// Service settings come from the environment at build time:
//   TARN_SERVICE_URL       base address of the service (default the local service)
//   TARN_SERVICE_ANON_KEY  its public key (default .dev-secrets/anon_key when present)
//   TARN_SITE_URL          the maker's web site (default the local service)
import { build } from "esbuild";
import { cp, mkdir, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import path from "node:path";
import { programVersion } from "./version.mjs";

const web = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const repo = path.dirname(web);
const dist = path.join(web, "dist");

async function anonKey() {
  if (process.env.TARN_SERVICE_ANON_KEY !== undefined) return process.env.TARN_SERVICE_ANON_KEY;
  try {
    return (await readFile(path.join(repo, ".dev-secrets/anon_key"), "utf8")).trim();
  } catch {
    return "";
  }
}

export async function buildDocument({ outDir = dist, entry = path.join(web, "app/main.js") } = {}) {
  const define = {
    __TARN_SERVICE_URL__: JSON.stringify(process.env.TARN_SERVICE_URL || "http://127.0.0.1:54321"),
    __TARN_SERVICE_ANON_KEY__: JSON.stringify(await anonKey()),
    __TARN_SITE_URL__: JSON.stringify(process.env.TARN_SITE_URL || "http://127.0.0.1:54321"),
    __TARN_VERSION__: JSON.stringify(programVersion()),
  };
  await rm(outDir, { recursive: true, force: true });
  await mkdir(path.join(outDir, "assets"), { recursive: true });
  await build({
    entryPoints: { app: entry },
    bundle: true,
    format: "esm",
    // The service client library is loaded after the first frame, as its own file.
    splitting: true,
    chunkNames: "chunks/[name]-[hash]",
    minify: true,
    target: "es2022",
    outdir: path.join(outDir, "assets"),
    define,
    logLevel: "warning",
  });
  await build({
    entryPoints: { app: path.join(web, "styles/app.css") },
    bundle: true,
    minify: true,
    outdir: path.join(outDir, "assets"),
    assetNames: "fonts/[name]-[hash]",
    loader: { ".woff2": "file", ".woff": "file" },
    logLevel: "warning",
  });
  await cp(path.join(web, "assets/icons"), path.join(outDir, "assets/icons"), { recursive: true });
  const page = await readFile(path.join(web, "index.html"), "utf8");
  const preloads = (await fontPreloads(outDir)) + (await modulePreloads(outDir));
  await writeFile(path.join(outDir, "index.html"), page.replace(STYLE_LINK, () => preloads + STYLE_LINK));
}

// The chunks the script module imports before it runs. Without these links the
// web view asks for them only once it has received and parsed the module, one
// round trip after it; with them, all arrive together.
async function modulePreloads(outDir) {
  const script = await readFile(path.join(outDir, "assets/app.js"), "utf8");
  const imported = [...script.matchAll(/\b(?:from|import)\s*"\.\/(chunks\/[^"]+\.js)"/g)].map((m) => m[1]);
  return [...new Set(imported)].map((f) => `<link rel="modulepreload" href="assets/${f}">\n`).join("");
}

const STYLE_LINK = '<link rel="stylesheet" href="assets/app.css">';
// The faces the first screen (sign-in) writes with. Their files are asked for
// while the script loads, rather than once the script has drawn that screen:
// the web view draws the screen's first frame only when they have come.
const FIRST_FACES = [
  "albert-sans-latin-400-normal",
  "albert-sans-latin-500-normal",
  "albert-sans-latin-700-normal",
  "bricolage-grotesque-latin-600-normal",
  "bricolage-grotesque-latin-800-normal",
  "ibm-plex-mono-latin-500-normal",
];

async function fontPreloads(outDir) {
  const files = await readdir(path.join(outDir, "assets/fonts"));
  return FIRST_FACES.map((face) => files.find((f) => f.startsWith(`${face}-`) && f.endsWith(".woff2")))
    .filter(Boolean)
    .map((f) => `<link rel="preload" href="assets/fonts/${f}" as="font" type="font/woff2" crossorigin>\n`)
    .join("");
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await buildDocument();
