// Starts a real tarn-devservice for one test file: a free port, a temporary data
// folder and its own development secrets. TARN_BUILD_DIR names the build folder
// that holds the executable (default build/ at the repository top).
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const repoTop = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const buildDir = process.env.TARN_BUILD_DIR ?? path.join(repoTop, "build");

export async function startService(extraArgs = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tarn-web-service-"));
  const secrets = path.join(dir, "secrets");
  execFileSync(path.join(repoTop, "scripts", "dev-secrets"), [secrets]);
  const data = path.join(dir, "data");
  const child = spawn(
    path.join(buildDir, "tarn-devservice"),
    ["--port", "0", "--data", data, "--secrets", secrets, "--quiet", ...extraArgs],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  let output = "";
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`service did not start:\n${output}`)), 30000);
    child.stdout.on("data", (chunk) => {
      output += chunk;
      if (output.includes("tarn-devservice ready on")) {
        clearTimeout(timer);
        resolve();
      }
    });
    child.stderr.on("data", (chunk) => (output += chunk));
    child.on("error", (error) => {
      clearTimeout(timer);
      reject(error);
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`service exited ${code}:\n${output}`));
    });
  });
  child.removeAllListeners("exit");
  const info = JSON.parse(fs.readFileSync(path.join(data, "service.json"), "utf8"));
  return {
    info,
    data,
    url: info.url,
    // What the client is built with.
    settings: { url: info.url, anonKey: info.anon_key, siteUrl: info.site_url },
    async stop() {
      if (child.exitCode === null) {
        const gone = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await gone;
      }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// A local storage of its own: each one is another computer.
export function memoryStorage() {
  const memory = new Map();
  return {
    memory,
    getItem: (key) => (memory.has(key) ? memory.get(key) : null),
    setItem: (key, value) => memory.set(key, String(value)),
    removeItem: (key) => memory.delete(key),
  };
}

export async function outbox(service, to) {
  const res = await fetch(`${service.info.outbox_url}?to=${encodeURIComponent(to)}`);
  return res.json();
}

// What a browser does with an e-mailed link: the service's redirect to the
// return page, whose hand-over link is the program's deep link.
export async function followLink(link) {
  const first = await fetch(link, { redirect: "manual" });
  const page = first.headers.get("location");
  if (!page) throw new Error(`no redirect from ${link} (status ${first.status})`);
  return { page, deepLink: await deepLinkOf(page) };
}

export async function deepLinkOf(returnPage) {
  const html = await (await fetch(returnPage)).text();
  const match = html.match(/id="open" href="([^"]+)"/);
  if (!match) throw new Error(`no hand-over link in ${returnPage}`);
  return match[1].replaceAll("&amp;", "&");
}

// The Google stand-in page's choice, posted as its form does; answers the
// return page the service sends the browser to.
export async function chooseGoogleAccount(service, authorizeUrl, choice) {
  const page = await (await fetch(authorizeUrl)).text();
  const hidden = Object.fromEntries(
    [...page.matchAll(/type="hidden" name="([^"]+)" value="([^"]*)"/g)].map((m) => [m[1], m[2].replaceAll("&amp;", "&")]),
  );
  const res = await fetch(`${service.url}/auth/v1/_google/choose`, {
    method: "POST",
    redirect: "manual",
    headers: { "content-type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ ...hidden, ...choice }).toString(),
  });
  return res.headers.get("location");
}

export function uniqueEmail(tag) {
  return `${tag}-${Date.now()}-${Math.floor(Math.random() * 1e6)}@example.test`;
}
