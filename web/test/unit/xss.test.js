// Every text and address field of the catalogue, the showcase, the news, the
// banners and the announcements holding an attack, drawn by the real shell in
// a window that runs inline script: nothing runs, nothing navigates, no colour
// or style word writes style, and only web addresses reach the host.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { JSDOM } from "jsdom";
import { boot } from "../../app/boot.js";
import { SimulatedHost } from "../../app/bridge/simulatedHost.js";
import { fixtureService } from "../fixtures/catalog.js";
import { xssCatalog } from "../fixtures/xss.js";

const indexHtml = readFileSync(path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../index.html"), "utf8");

class RecordingHost extends SimulatedHost {
  opened = [];
  launched = [];
  async openUrl(url) {
    this.opened.push(url);
  }
  async openApp(...args) {
    this.launched.push(args);
  }
  // Every detected app installed, so that showcase rows draw their launch buttons too.
  async detectExternal(items) {
    return Object.fromEntries((items ?? []).map(({ id }) => [id, { installed: true, version: "1.0.0", latest: "2.0.0" }]));
  }
}

let win;
let ctx;
let host;

beforeAll(async () => {
  localStorage.clear();
  win = new JSDOM(indexHtml, { url: "http://localhost/", runScripts: "dangerously", pretendToBeVisual: true }).window;
  host = new RecordingHost(win);
  const catalog = xssCatalog();
  ctx = boot({ win, service: fixtureService(catalog), host });
  await ctx.ready;
  await new Promise((resolve) => setTimeout(resolve, 50)); // the showcase detection
  for (const id of [...catalog.products, ...catalog.showcase].map((i) => i.id)) ctx.state.openNotes.add(id);
});
afterAll(() => {
  win?.close();
});

const SAFE_STYLE = /^[-a-z]+:[^;"<>]*(;[-a-z]+:[^;"<>]*)*$/i;

function inspect() {
  const root = ctx.root;
  expect(root.querySelector(".app .main .view")).not.toBeNull();
  expect(root.querySelectorAll("script, iframe, object, embed, .pwn, [class~=pwn]")).toHaveLength(0);
  for (const el of root.querySelectorAll("*")) {
    for (const { name, value } of el.attributes) {
      expect(name.startsWith("on"), `${el.tagName} ${name}`).toBe(false);
      if (["src", "href", "data-open", "data-zoom", "action", "formaction"].includes(name)) {
        expect(value.trim(), `${el.tagName} ${name}`).not.toMatch(/^(javascript|vbscript|file):/i);
      }
      if (name === "style") {
        expect(value, el.outerHTML.slice(0, 120)).toMatch(SAFE_STYLE);
        expect(value).not.toMatch(/url\(|expression|javascript|evil|color:red/i);
      }
      if (name === "class") expect(value).not.toMatch(/["<>=]/);
    }
  }
  expect(win.__pwned).toBeUndefined();
}

// Clicks every control of the screen once, re-reading the screen after each
// click because a click may draw it anew.
async function clickEverything() {
  const selector = "button, [role=button], [data-open], [data-goto], [data-news], [data-hero-go]";
  const seen = new Set();
  for (let guard = 0; guard < 200; guard++) {
    // Signing out would leave the screen under test.
    const next = [...ctx.root.querySelectorAll(selector)].find((el) => !seen.has(el.outerHTML) && el.id !== "logout");
    if (!next) break;
    seen.add(next.outerHTML);
    const view = ctx.state.view;
    next.dispatchEvent(new win.MouseEvent("click", { bubbles: true }));
    await new Promise((resolve) => setTimeout(resolve, 0));
    for (const box of win.document.querySelectorAll(".lightbox")) {
      expect(box.querySelector("img").getAttribute("src")).not.toMatch(/^javascript:/i);
      box.remove();
    }
    ctx.state.view = view; // stay on the view under test
    ctx.state.menuFor = null;
    ctx.render();
  }
}

describe("attacks in every text and address field", () => {
  test.each(["home", "plugins", "apps", "tools", "ecosystem", "news", "beta", "account"])("%s: drawn inert, every control clicked", async (view) => {
    ctx.state.view = view;
    ctx.state.notifOpen = true;
    ctx.render();
    inspect();
    ctx.state.notifOpen = false;
    await clickEverything();
    inspect();
    expect(win.location.href).toBe("http://localhost/");
    for (const url of host.opened) expect(url).toMatch(/^https:\/\/example\.com\//);
  });

  test("the web addresses among them did reach the host, and the apps were launched by name", () => {
    expect(host.opened).toContain("https://example.com/\" onmouseover=\"window.__pwned='attr'\" x=\"' onfocus='window.__pwned=1' '");
    expect(host.launched.length).toBeGreaterThan(0);
  });

  test("in English too", async () => {
    ctx.state.lang = "en";
    for (const view of ["home", "apps", "news", "plugins"]) {
      ctx.state.view = view;
      ctx.render();
      inspect();
    }
  });

  test("the texts are shown as text", () => {
    ctx.state.view = "news";
    ctx.render();
    const title = ctx.root.querySelector(".post h2").textContent;
    expect(title).toContain('<img src=x onerror="window.__pwned=\'img\'">');
    expect(title).toContain("<script>");
  });
});
