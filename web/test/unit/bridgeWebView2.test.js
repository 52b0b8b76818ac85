// The host's glue script (host/core/bridge_script.js) over WebView2's message
// channel: one stream each way, so each request carries a number and its answer
// comes back with it. The native side is played here as the Windows host plays it.
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, test } from "vitest";
import { JSDOM } from "jsdom";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const glue = readFileSync(path.join(repo, "host/core/bridge_script.js"), "utf8")
  .replaceAll("__TARN_VERSION__", '"0.2.46"')
  .replaceAll("__TARN_ORIGIN__", '"https://tarn.invalid/"');

// A page of the Windows origin whose host answers each request when `release` is called.
function webView2Window(url = "https://tarn.invalid/index.html") {
  const dom = new JSDOM("<!doctype html><body></body>", { url, runScripts: "outside-only" });
  const win = dom.window;
  const listeners = [];
  const requests = [];
  win.chrome = {
    webview: {
      addEventListener: (type, listener) => type === "message" && listeners.push(listener),
      postMessage: (text) => requests.push(text),
    },
  };
  win.eval(glue);
  const reply = (data) => listeners.forEach((listener) => listener({ data }));
  return { win, requests, reply };
}

describe("the glue script over WebView2", () => {
  test("answers find their requests by number, in whatever order they come", async () => {
    const { win, requests, reply } = webView2Window();
    const first = win.tarnHost.invoke("machine_info");
    const second = win.tarnHost.invoke("scan_installed", { products: [] });
    expect(requests).toEqual([
      '1:{"kind":"invoke","command":"machine_info","args":{}}',
      '2:{"kind":"invoke","command":"scan_installed","args":{"products":[]}}',
    ]);
    reply('2:{"error":"Lecture impossible.","text":{"fr":"Lecture impossible.","en":"Unreadable."}}');
    reply('1:{"ok":{"os":"windows"}}');
    await expect(first).resolves.toEqual({ os: "windows" });
    await expect(second).rejects.toMatchObject({ message: "Lecture impossible.", text: { fr: "Lecture impossible.", en: "Unreadable." } });
  });

  test("messages that are not answers to a pending request change nothing", async () => {
    const { win, requests, reply } = webView2Window();
    const pending = win.tarnHost.startupLinks();
    for (const stray of ['9:{"ok":1}', '{"ok":1}', ':{"ok":1}', { ok: 1 }, "1"]) reply(stray);
    reply('1:{"ok":["mervantotarn://auth"]}');
    reply('1:{"ok":"twice"}');
    await expect(pending).resolves.toEqual(["mervantotarn://auth"]);
    expect(requests).toEqual(['1:{"kind":"startup_links"}']);
  });

  test("a page of another origin gets no host", () => {
    for (const url of ["https://tarn.invalid.evil.example/", "http://tarn.invalid/", "tarn://localhost/index.html"]) {
      expect(webView2Window(url).win.tarnHost).toBeUndefined();
    }
  });
});
