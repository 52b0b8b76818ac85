// The morphing writer: how a screen string is cut into rows, and that writing
// through it always leaves #root as the string says while keeping elements.
import { describe, expect, test } from "vitest";
import { JSDOM } from "jsdom";
import { createMorphWriter, splitRows } from "../../app/shell/morph.js";

describe("cutting a screen into rows", () => {
  test.each([
    ["no rows", "<main><p>x</p></main>", "<main><p>x</p></main>", []],
    [
      "rows with nested elements of the same name",
      '<div class="list"><div data-row="a"><div><div>1</div></div></div><div data-row="b">2</div></div>',
      '<div class="list">\0a\0\0b\0</div>',
      [["a", '<div data-row="a"><div><div>1</div></div></div>'], ["b", '<div data-row="b">2</div>']],
    ],
    [
      "a row inside a row belongs to the outer one",
      '<article data-row="a"><div data-row="inner"></div></article><p>after</p>',
      "\0a\0<p>after</p>",
      [["a", '<article data-row="a"><div data-row="inner"></div></article>']],
    ],
    [
      "a longer tag name is not the row's tag",
      '<div data-row="a"><divider></divider><div-x></div-x></div>',
      "\0a\0",
      [["a", '<div data-row="a"><divider></divider><div-x></div-x></div>']],
    ],
    ["a void row", '<img data-row="a" src="x.png"><i>i</i>', "\0a\0<i>i</i>", [["a", '<img data-row="a" src="x.png">']]],
  ])("%s", (_, html, frame, rows) => {
    const cut = splitRows(html);
    expect(cut.frame).toBe(frame);
    expect([...cut.rows]).toEqual(rows);
  });

  test("a cut made knowing the last one is the same cut", () => {
    const screens = [
      '<div class="list"><div data-row="a"><div>1</div></div><div data-row="b"><div><div>2</div></div></div></div>',
      // b grows by a nested element; a is unchanged
      '<div class="list"><div data-row="a"><div>1</div></div><div data-row="b"><div><div>2</div></div><div>menu</div></div></div>',
      // b shrinks back to a prefix of what it was: its old markup no longer fits
      '<div class="list"><div data-row="a"><div>1</div></div><div data-row="b"><div><div>2</div></div></div><p>x</p></div>',
      '<div class="list"><div data-row="b"><div><div>2</div></div></div><div data-row="c"></div></div>',
    ];
    let last = null;
    for (const html of screens) {
      const cut = splitRows(html, last);
      expect(cut).toEqual(splitRows(html));
      last = cut;
    }
  });

  test.each([
    ["the same id twice", '<div data-row="a"></div><div data-row="a"></div>'],
    ["a row never closed", '<div data-row="a"><div></div>'],
  ])("%s cannot be cut", (_, html) => {
    expect(splitRows(html)).toBeNull();
  });
});

describe("writing through the morphing writer", () => {
  const list = (rows) =>
    `<header><h1>Liste</h1><input id="q"></header><div class="list">${rows
      .map(([id, text]) => `<div class="row" data-row="${id}"><b>${id}</b><small>${text}</small><button>go</button></div>`)
      .join("")}</div>`;

  test("each write leaves the DOM as the string says, rows kept as the same elements", () => {
    const { window } = new JSDOM('<div id="root"></div>');
    const root = window.document.getElementById("root");
    const writer = createMorphWriter(root);
    const expected = window.document.createElement("div");
    const steps = [
      list([["a", "1"], ["b", "1"], ["c", "1"]]),
      list([["a", "1"], ["b", "50 %"], ["c", "1"]]), // one row changed
      list([["a", "1"], ["b", "60 %"], ["c", "2"]]), // two rows changed
      list([["c", "2"], ["a", "1"]]), // reordered and filtered
      list([["a", "1"], ["b", "1"], ["c", "2"]]),
      "<p>autre écran</p>",
      list([["a", "1"]]),
    ];
    writer.write(steps[0]);
    const b = root.querySelector('[data-row="b"]');
    const c = root.querySelector('[data-row="c"]');
    for (const html of steps.slice(1)) {
      writer.write(html);
      expected.innerHTML = html;
      expect(root.innerHTML).toBe(expected.innerHTML);
      if (html.includes('data-row="c"')) expect(root.querySelector('[data-row="c"]')).toBe(c);
      if (html === steps[2]) expect(root.querySelector('[data-row="b"]')).toBe(b);
    }
  });

  test("a replaced column takes the new elements as parsed, and the frame keeps its own", () => {
    const { window } = new JSDOM('<div id="root"></div>');
    const root = window.document.getElementById("root");
    const writer = createMorphWriter(root);
    const screen = (nav, column) => `<nav><button id="n">${nav}</button></nav><main class="main">${column}</main>`;
    writer.write(screen("a", list([["a", "1"], ["b", "1"]])));
    const nav = root.querySelector("#n");
    const rowA = root.querySelector('[data-row="a"]');
    writer.write(screen("b", list([["a", "1"], ["c", "1"]])), { replace: ".main" });
    const expected = window.document.createElement("div");
    expected.innerHTML = screen("b", list([["a", "1"], ["c", "1"]]));
    expect(root.innerHTML).toBe(expected.innerHTML);
    expect(root.querySelector("#n")).toBe(nav);
    expect(root.querySelector('[data-row="a"]')).not.toBe(rowA);
    // Within the new column, the next write morphs again.
    const rowC = root.querySelector('[data-row="c"]');
    writer.write(screen("b", list([["a", "1"], ["c", "2"]])));
    expect(root.querySelector('[data-row="c"]')).toBe(rowC);
    expect(rowC.querySelector("small").textContent).toBe("2");
  });

  test("typed text stays unless the screen changes the field's value", () => {
    const { window } = new JSDOM('<div id="root"></div>');
    const root = window.document.getElementById("root");
    const writer = createMorphWriter(root);
    writer.write('<input id="email" value=""><p>1</p>');
    root.querySelector("#email").value = "ana@exa";
    writer.write('<input id="email" value=""><p>2</p>');
    expect(root.querySelector("#email").value).toBe("ana@exa");
    writer.write('<input id="email" value="bob@example.com"><p>3</p>');
    expect(root.querySelector("#email").value).toBe("bob@example.com");
  });
});
