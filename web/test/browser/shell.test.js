// @vitest-environment node
// The built document in headless chromium with the simulated host and the
// fixture catalogue: navigation, language, appearance, narrow window, screenshots.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { artifactsDir, startDocument, webDir } from "./server.js";

let doc;
let page;
const problems = [];
// The news posts' pictures, which some tests never let come.
const HELD_PICTURES = /fennick\.svg\?post=/;
// The items of a long column the scroll tests watch, and the attribute naming each.
const ROWS = [".list > .row", "row"];
const POSTS = [".posts > .post", "post"];

beforeAll(async () => {
  await mkdir(artifactsDir, { recursive: true });
  doc = await startDocument(path.join(webDir, "test/browser/harness.js"));
  page = await doc.browser.newPage();
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  // The browser asks for a site icon on its own; the document has none.
  page.on("response", (r) => r.status() >= 400 && !r.url().endsWith("/favicon.ico") && problems.push(`${r.status()}: ${r.url()}`));
  page.on("request", (r) => !r.url().startsWith(doc.origin) && problems.push(`outside request: ${r.url()}`));
  // Pictures a test holds back on purpose fail when the page moves on.
  page.on("requestfailed", (r) => !HELD_PICTURES.test(r.url()) && problems.push(`failed request: ${r.url()}`));
});

afterAll(async () => {
  await doc?.close();
});

const shot = (name) => page.screenshot({ path: path.join(artifactsDir, name) });

const backgroundOf = (selector) =>
  page.$eval(selector, (el) => getComputedStyle(el).backgroundColor);

describe("the document in chromium", () => {
  test("signed out: loading screen, then the sign-in screen with the drag strip showing", async () => {
    await page.goto(`${doc.origin}/?signedOut=1`);
    await page.waitForSelector(".login");
    expect(await page.$eval(".drag-strip", (el) => getComputedStyle(el).display)).toBe("block");
    expect(await page.getAttribute(".login-art", "data-drag-region")).toBe("");
    await shot("web-signin.png");
  });

  test("the sea redrawn in its wave band alone gives the whole frame, at every size and pixel ratio", async () => {
    const differing = await page.evaluate(() => {
      const { drawSea, drawSeaBand } = window.__sea;
      const cases = [
        [520, 740, 1],
        [520, 740, 2],
        [300, 180, 1], // the sun ends just above the band
        [400, 110, 2], // so low that the sun reaches into the band
        [1100, 1400, 1.5],
      ];
      const found = [];
      for (const [w, h, ratio] of cases) {
        const canvas = (draw) => {
          const c = document.createElement("canvas");
          c.width = Math.round(w * ratio);
          c.height = Math.round(h * ratio);
          const g = c.getContext("2d");
          g.setTransform(ratio, 0, 0, ratio, 0, 0);
          draw(g);
          return g.getImageData(0, 0, c.width, c.height).data;
        };
        for (const [before, after] of [[0, 80], [1000, 1075], [5000, 9000]]) {
          const partial = canvas((g) => {
            drawSea(g, w, h, before);
            drawSeaBand(g, w, h, after);
          });
          const whole = canvas((g) => drawSea(g, w, h, after));
          let diff = 0;
          for (let i = 0; i < whole.length; i++) if (whole[i] !== partial[i]) diff++;
          if (diff) found.push(`${w}x${h}@${ratio} ${before}→${after}: ${diff} bytes`);
        }
      }
      return found;
    });
    expect(differing).toEqual([]);
  });

  test("every wave reaches the panel's right edge, whatever its width", async () => {
    // The waves' points are 6 px apart; a width that is not a multiple of 6
    // used to leave the last few pixels of every wave undrawn.
    const short = await page.evaluate(() => {
      const { drawSea } = window.__sea;
      const found = [];
      for (const [w, ratio] of [[579, 1], [580, 2], [583, 1.5], [600, 1]]) {
        const h = 740;
        const c = document.createElement("canvas");
        c.width = Math.round(w * ratio);
        c.height = Math.round(h * ratio);
        const g = c.getContext("2d");
        g.setTransform(ratio, 0, 0, ratio, 0, 0);
        drawSea(g, w, h, 1234);
        // Runs of drawn pixels down the last column: one per wave.
        const column = g.getImageData(c.width - 1, 0, 1, c.height).data;
        let runs = 0;
        for (let y = 0, inRun = false; y < c.height; y++) {
          const drawn = column[4 * y + 3] > 0;
          if (drawn && !inRun) runs++;
          inRun = drawn;
        }
        if (runs !== 4) found.push(`${w}@${ratio}: ${runs} waves at the edge`);
      }
      return found;
    });
    expect(short).toEqual([]);
  });

  test("signed in: the main screen with self-hosted fonts and the dark palette", async () => {
    await page.goto(doc.origin);
    await page.waitForSelector(".app .side");
    expect(await page.$eval(".drag-strip", (el) => getComputedStyle(el).display)).toBe("none");
    await page.evaluate(() => document.fonts.ready);
    const fonts = await page.evaluate(async () => {
      const faces = ['400 14px "Albert Sans"', '700 14px "Albert Sans"', '800 20px "Bricolage Grotesque"', '500 12px "IBM Plex Mono"'];
      await Promise.all(faces.map((f) => document.fonts.load(f)));
      return faces.map((f) => document.fonts.check(f));
    });
    expect(fonts).toEqual([true, true, true, true]);
    expect(await page.getAttribute("html", "data-theme")).toBe("dark");
    expect(await backgroundOf("body")).toBe("rgb(8, 24, 32)");
    expect(await page.$eval(".titlebar", (el) => el.getBoundingClientRect().height)).toBe(40);
    expect(await page.$eval(".side", (el) => el.getBoundingClientRect().width)).toBe(210);
  });

  test("the sidebar leads to every view, in French then in English", async () => {
    const titles = {
      home: "Accueil", plugins: "Plugins", apps: "Apps", tools: "Outils", ecosystem: "Écosystème",
      news: "Actualités", beta: "Bêtas", settings: "Réglages", account: "Mon compte",
    };
    for (const [view, title] of Object.entries(titles)) {
      await page.click(`.side .nav[data-view="${view}"]`);
      expect(await page.getAttribute(`.nav[data-view="${view}"]`, "aria-current")).toBe("true");
      expect(await page.textContent(".main h1")).toBe(title);
    }
    await page.click('.side .nav[data-view="settings"]');
    await page.click('[data-lang="en"]');
    expect(await page.getAttribute("html", "lang")).toBe("en");
    expect(await page.textContent('.nav[data-view="home"] .label')).toBe("Home");
    expect(await page.textContent(".main h1")).toBe("Settings");
    await page.click('.side .nav[data-view="ecosystem"]');
    expect(await page.textContent(".main h1")).toBe("Ecosystem");
  });

  test("the bell's drop-down lists the announcements and clears the badge", async () => {
    expect(await page.textContent("#bell .badge")).toBe("2");
    await page.click("#bell");
    expect(await page.$$eval(".drop .notif b", (els) => els.map((e) => e.textContent))).toEqual(["Soldes d'hiver", "Nouveau site"]);
    expect(await page.textContent(".drop .notif time")).toBe("Dec 1");
    expect(await page.$("#bell .badge")).toBeNull();
    await page.click(".main");
    expect(await page.$(".drop")).toBeNull();
  });

  test("appearance: light and dark, with screenshots of both", async () => {
    await page.click('.side .nav[data-view="settings"]');
    await page.click('[data-theme-pick="light"]');
    expect(await page.getAttribute("html", "data-theme")).toBe("light");
    expect(await backgroundOf("body")).toBe("rgb(246, 236, 214)");
    expect(await backgroundOf(".side")).toBe("rgb(255, 251, 240)");
    await page.click('.side .nav[data-view="home"]');
    await shot("web-light.png");
    await page.click('.side .nav[data-view="settings"]');
    await page.click('[data-theme-pick="dark"]');
    expect(await backgroundOf(".side")).toBe("rgb(15, 40, 50)");
    await page.click('.side .nav[data-view="home"]');
    await page.click("#bell");
    await shot("web-dark.png");
    await page.click(".main");
  });

  test("the choice system follows the colour scheme", async () => {
    await page.click('.side .nav[data-view="settings"]');
    await page.click('[data-theme-pick="system"]');
    await page.emulateMedia({ colorScheme: "light" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
  });

  test("at 860 px or less the sidebar shows icons only", async () => {
    await page.setViewportSize({ width: 820, height: 640 });
    expect(await page.$eval(".side", (el) => el.getBoundingClientRect().width)).toBe(64);
    expect(await page.$eval('.nav[data-view="home"] .label', (el) => getComputedStyle(el).display)).toBe("none");
    expect(await page.$eval(".machine", (el) => getComputedStyle(el).display)).toBe("none");
    await shot("web-narrow.png");
  });

  test("a re-render keeps the first visible row in place, also in every painted frame while a picture above it loads", async () => {
    await page.setViewportSize({ width: 1180, height: 760 });
    await page.goto(`${doc.origin}/?rows=1`);
    await page.waitForSelector(".app .side");
    await page.click('.side .nav[data-view="plugins"]');
    const rowTop = () =>
      page.evaluate(() => {
        const main = document.querySelector(".main");
        return document.querySelector('[data-row="r20"]').getBoundingClientRect().top - main.getBoundingClientRect().top;
      });
    await page.evaluate(() => {
      const main = document.querySelector(".main");
      main.scrollTop += document.querySelector('[data-row="r20"]').getBoundingClientRect().top - main.getBoundingClientRect().top - 30;
    });
    expect(await rowTop()).toBeCloseTo(30, 0);
    await page.evaluate(() => {
      window.__tarn.state.filter = "updates";
      window.__tarn.render();
    });
    expect(await rowTop()).toBeCloseTo(30, 0);
    // The picture the "installed" rows put above them is laid out at its size
    // as soon as its header comes, and its load event follows 400 ms later; the
    // row is put back before the frame that would show it moved. Read from a
    // size observer made after the page's: called after the page's own, in the
    // frame in which a size changed, just before that frame is painted (a read
    // after the paint could see bytes that came in since).
    const tops = await page.evaluate(async () => {
      const main = document.querySelector(".main");
      const top = () => Math.round(document.querySelector('[data-row="r20"]').getBoundingClientRect().top - main.getBoundingClientRect().top);
      const seen = [];
      const sizes = new ResizeObserver(() => seen.push(top()));
      for (const child of main.children) sizes.observe(child);
      window.__tarn.state.filter = "installed";
      window.__tarn.render();
      for (let after = 0, frames = 0; after < 6 && frames < 120; frames++) {
        await window.__painted();
        if (main.querySelector("img")?.complete) after++;
      }
      sizes.disconnect();
      return { seen, whole: main.querySelector("img")?.complete, last: top() };
    });
    expect(tops.whole).toBe(true);
    // The first frame after the change (the picture may have its size by then),
    // and the one in which it took its size if that came later.
    expect(tops.seen.length).toBeGreaterThanOrEqual(1);
    expect(tops.seen).toEqual(tops.seen.map(() => 30));
    expect(tops.last).toBe(30);
    // A change of view starts at the top.
    await page.click('.side .nav[data-view="news"]');
    expect(await page.$eval(".main", (el) => el.scrollTop)).toBe(0);
    await page.waitForFunction(() => document.querySelector(".main img")?.naturalWidth > 0);
  });

  test("a post far down the news of a large catalogue, opened from another view, stays 16 px below the top in every painted frame", async () => {
    // The posts' pictures never come, so that only the drawing of the posts
    // above can move it (a picture that loads above is the test below).
    await page.route(HELD_PICTURES, () => {});
    await page.goto(`${doc.origin}/?products=300`);
    await page.waitForSelector(".app .side");
    const tops = await page.evaluate(async () => {
      const far = window.__tarn.state.catalog.news[40].id;
      document.querySelector(".main").insertAdjacentHTML("afterbegin", `<button type="button" id="go-far" data-news="${far}">Lire</button>`);
      document.getElementById("go-far").click();
      const seen = [];
      for (let i = 0; i < 8; i++) {
        await window.__painted();
        const main = document.querySelector(".main");
        seen.push(Math.round(document.querySelector(`[data-post="${far}"]`).getBoundingClientRect().top - main.getBoundingClientRect().top));
      }
      return seen;
    });
    await page.unroute(HELD_PICTURES);
    expect(tops).toEqual(tops.map(() => 16));
  });

  test("opening a post brings it 16 px below the top and keeps it there while a picture above loads", async () => {
    await page.goto(`${doc.origin}/?rows=1`);
    await page.waitForSelector(".app .side");
    await page.click('.side .nav[data-view="plugins"]');
    await page.click("#go-news");
    const postTop = () =>
      page.evaluate(() => {
        const main = document.querySelector(".main");
        return document.querySelector('[data-post="p12"]').getBoundingClientRect().top - main.getBoundingClientRect().top;
      });
    expect(await page.getAttribute('.nav[data-view="news"]', "aria-current")).toBe("true");
    expect(await postTop()).toBeCloseTo(16, 0);
    await page.waitForFunction(() => document.querySelector(".main img")?.naturalWidth > 0);
    expect(await postTop()).toBeCloseTo(16, 0);
  });

  test.each([
    ["300 products", 1180, 760, ["plugins"], ROWS, 250],
    // The narrow layout, where a beta's tag goes under its name.
    ["300 products", 800, 600, ["plugins"], ROWS, 250],
    // Posts out of sight wait in places of a usual height, which theirs are
    // not all; their pictures never come here, so that only the drawing of the
    // posts can move them.
    ["60 news posts", 1180, 760, ["news"], POSTS, 50],
    ["60 news posts shown before", 1180, 760, ["news", "plugins", "news"], POSTS, 50],
  ])("after a change of view to %s, scrolling straight to the end shows the last items at once and stays there (%i × %i)", async (_, width, height, visits, item, least) => {
    await page.setViewportSize({ width, height });
    await page.route(HELD_PICTURES, () => {});
    await page.goto(`${doc.origin}/?products=300`);
    await page.waitForSelector(".app .side");
    const samples = await page.evaluate(async ([visits, [item, key]]) => {
      const ctx = window.__tarn;
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const look = () => {
        const main = document.querySelector(".main");
        const view = main.getBoundingClientRect();
        const rows = [...main.querySelectorAll(item)];
        const shown = rows.filter((row) => {
          const box = row.getBoundingClientRect();
          return box.bottom > view.top && box.top < view.bottom;
        });
        return {
          rows: rows.length,
          last: rows.at(-1)?.dataset[key],
          lastBottom: Math.round(rows.at(-1).getBoundingClientRect().bottom - view.bottom),
          atEnd: Math.abs(main.scrollTop + main.clientHeight - main.scrollHeight) <= 1,
          heights: [...new Set(shown.map((row) => row.getBoundingClientRect().height))].join(","),
          scroll: [main.scrollTop, main.clientHeight, main.scrollHeight].join(","),
          // The row's content: its own box is laid out even while the content is skipped.
          unpainted: shown.filter((row) => !row.firstElementChild.checkVisibility({ contentVisibilityAuto: true })).map((row) => row.dataset[key]),
        };
      };
      for (const view of visits) {
        await frame();
        await frame();
        ctx.state.view = view;
        ctx.render();
      }
      await window.__painted();
      const main = document.querySelector(".main");
      const seen = [];
      main.scrollTop = main.scrollHeight;
      for (let i = 0; i < 6; i++) {
        await window.__painted();
        seen.push(look());
      }
      return seen;
    }, [visits, item]);
    await page.unroute(HELD_PICTURES);
    const [first] = samples;
    expect(first.rows).toBeGreaterThan(least);
    // The list's last row and the panel's padding below it end the column.
    expect(first.lastBottom).toBeLessThanOrEqual(0);
    expect(samples).toEqual(samples.map(() => ({ ...first, atEnd: true, unpainted: [] })));
  });

  // What is on screen after each painted frame, recorded in the page from the
  // moment `start` is called until `stop`: the column's scroll, the list's
  // height, the place of the first row in sight, and the rows in sight whose
  // content was not drawn.
  const SAMPLER = ([item, key]) => {
    const main = document.querySelector(".main");
    const samples = [];
    let on = true;
    const listRows = () => [...main.querySelectorAll(item)];
    const look = () => {
      const view = main.getBoundingClientRect();
      const rows = listRows();
      const shown = rows.filter((row) => {
        const box = row.getBoundingClientRect();
        return box.bottom > view.top && box.top < view.bottom;
      });
      const first = shown[0];
      return {
        scrollTop: main.scrollTop,
        scrollHeight: main.scrollHeight,
        // Within half a pixel: the offset may be fractional, but a smooth
        // scroll's last steps short of the end are not the end yet.
        atEnd: Math.abs(main.scrollTop + main.clientHeight - main.scrollHeight) < 0.5,
        first: first ? `${first.dataset[key]}@${Math.round(first.getBoundingClientRect().top - view.top)}` : "",
        lastShown: shown.at(-1)?.dataset[key],
        // A row's own box is laid out even while its content is skipped: the
        // content is what must be drawn.
        blank: shown.filter((row) => !row.firstElementChild.checkVisibility({ contentVisibilityAuto: true })).map((row) => row.dataset[key]),
      };
    };
    const tick = () =>
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          samples.push(look());
          if (on) tick();
        };
        channel.port2.postMessage(null);
      });
    tick();
    window.__sampler = { samples, stop: () => (on = false), last: () => listRows().at(-1)?.dataset[key] };
  };

  const byWheel = async () => {
    await page.mouse.move(700, 400);
    for (let i = 0; i < 12; i++) await page.mouse.wheel(0, 4000);
  };
  const byEndKey = async () => {
    await page.evaluate(() => document.querySelector(".main").focus());
    await page.keyboard.press("End");
  };
  // The news' pictures never come in these, so that only the drawing of the
  // posts can move what is on screen.
  test.each([
    ["the list of 300 products", "the wheel", "plugins", "news", ROWS, byWheel],
    ["the list of 300 products", "the End key", "plugins", "news", ROWS, byEndKey],
    ["the 60 news posts", "the wheel", "news", "plugins", POSTS, byWheel],
    ["the 60 news posts", "the End key", "news", "plugins", POSTS, byEndKey],
  ])("back to a kept view, %s, scrolling to its end with %s never shows a blank item, and nothing moves once there", async (_, _how, view, other, item, scroll) => {
    await page.setViewportSize({ width: 1180, height: 760 });
    if (view === "news") await page.route(HELD_PICTURES, () => {});
    await page.goto(`${doc.origin}/?products=300`);
    await page.waitForSelector(".app .side");
    // The view, another one, and the view again: it comes back kept.
    for (const shown of [view, other, view]) {
      await page.evaluate((v) => {
        window.__tarn.state.view = v;
        window.__tarn.render();
      }, shown);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    }
    await page.evaluate(() => document.querySelector(".main").setAttribute("tabindex", "-1"));
    await page.evaluate(SAMPLER, item);
    await scroll();
    await page.waitForFunction(() => window.__sampler.samples.at(-1)?.atEnd, null, { timeout: 10000 });
    // A few more frames at the end.
    await page.waitForFunction((n) => window.__sampler.samples.length >= n, (await page.evaluate(() => window.__sampler.samples.length)) + 8);
    const { samples, last } = await page.evaluate(() => {
      window.__sampler.stop();
      return { samples: window.__sampler.samples, last: window.__sampler.last() };
    });
    await page.unroute(HELD_PICTURES);
    expect(samples.length).toBeGreaterThan(8);
    // Never a blank row, and the list is as long at every frame as when it
    // came: rows drawn as they come into sight take the height they stood for.
    expect(samples.flatMap((s) => s.blank)).toEqual([]);
    expect(samples.map((s) => s.scrollHeight)).toEqual(samples.map(() => samples[0].scrollHeight));
    // Once at the end, it stays there with the last row in sight.
    const end = samples.findIndex((s) => s.atEnd);
    const atEnd = samples.slice(end);
    expect(atEnd.every((s) => s.atEnd && s.lastShown === last)).toBe(true);
    const place = (s) => `${s.scrollTop} ${s.first}`;
    expect(atEnd.map(place)).toEqual(atEnd.map(() => place(atEnd[0])));
  });

  test("nothing went wrong: no script error, every request served by our own files", () => {
    expect(problems).toEqual([]);
  });
});
