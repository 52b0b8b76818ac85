// Builds the document into web/dist: index.html at the root, everything else under assets/.
import { build } from "esbuild";
import { cp, mkdir, rm } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import path from "node:path";

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const dist = path.join(root, "dist");
await rm(dist, { recursive: true, force: true });
await mkdir(path.join(dist, "assets"), { recursive: true });
await build({
  entryPoints: [path.join(root, "app/main.js")],
  bundle: true,
  format: "esm",
  minify: true,
  target: "es2020",
  outfile: path.join(dist, "assets/app.js"),
  logLevel: "warning",
});
await cp(path.join(root, "index.html"), path.join(dist, "index.html"));
