// The morphing writer: how a screen string is cut into rows, and that writing
// through it always leaves #root as the string says while keeping elements.
import { describe, expect, test } from "vitest";
import { JSDOM } from "jsdom";
import { changedRow, createMorphWriter, sharedLength, splitRows } from "../../app/shell/morph.js";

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

  test.each([
    ["the same id twice", '<div data-row="a"></div><div data-row="a"></div>'],
    ["a row never closed", '<div data-row="a"><div></div>'],
  ])("%s cannot be cut", (_, html) => {
    expect(splitRows(html)).toBeNull();
  });
});

describe("finding the one row a new screen changed", () => {
  test.each([
    ["abcdef", "abcdef", false, 6],
    ["abcdef", "abXdef", false, 2],
    ["abcdef", "abXdef", true, 3],
    ["abc", "abcd", false, 3],
    ["abc", "zabc", true, 3],
    ["", "abc", false, 0],
  ])("%s and %s share (from the end: %s) %i characters", (a, b, fromEnd, shared) => {
    expect(sharedLength(a, b, fromEnd)).toBe(shared);
  });

  const row = (id, text) => `<div data-row="${id}"><b>${text}</b></div>`;
  const screen = (...rows) => `<main><h1>t</h1>${rows.join("")}<p>f</p></main>`;
  const before = screen(row("a", "1"), row("b", "1"), row("c", "1"));
  test.each([
    ["a middle row's text", screen(row("a", "1"), row("b", "50 %"), row("c", "1")), { id: "b", markup: row("b", "50 %") }],
    ["the first row", screen(row("a", "22"), row("b", "1"), row("c", "1")), { id: "a", markup: row("a", "22") }],
    ["the last row, shorter", screen(row("a", "1"), row("b", "1"), row("c", "")), { id: "c", markup: row("c", "") }],
    ["the frame before the rows", `<main><h1>T</h1>${row("a", "1")}${row("b", "1")}${row("c", "1")}<p>f</p></main>`, null],
    ["the frame after the rows", screen(row("a", "1"), row("b", "1"), row("c", "1")).replace("<p>f", "<p>g"), null],
    ["two rows", screen(row("a", "2"), row("b", "1"), row("c", "2")), null],
    ["a row removed", screen(row("a", "1"), row("c", "1")), null],
    ["a row added at the end", screen(row("a", "1"), row("b", "1"), row("c", "1"), row("d", "1")), null],
  ])("%s", (_, after, expected) => {
    const change = changedRow(before, splitRows(before).spans, after);
    if (expected === null) expect(change).toBeNull();
    else expect(change).toMatchObject(expected);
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
      list([["a", "1"], ["b", "60 %"], ["b2", "1"], ["c", "2"]]), // a row inserted
      list([["a", "1"], ["b", "70 %"], ["b3", "1"], ["b2", "1"], ["c", "2"]]), // a row changed, one inserted after it
      list([["a", "1"], ["b", "60 %"], ["c", "2"]]),
      list([["a", "1"], ["c", "2"]]), // a row removed
      list([["a", "1"], ["b", "1"], ["c", "2"]]),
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

  // Rows whose texts repeat each other's endings and beginnings make the
  // shared start and end of two screens overlap rows in every way; whatever
  // the writer decides, the DOM must say what the string says.
  test("random screens of look-alike rows are written exactly", () => {
    const { window } = new JSDOM('<div id="root"></div>');
    const root = window.document.getElementById("root");
    const writer = createMorphWriter(root);
    const expected = window.document.createElement("div");
    let seed = 7;
    const next = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const ids = ["a", "b", "ab", "ba", "c", "d"];
    const texts = ["1", "11", "", "<i>1</i>", 'b"', "a"];
    const pick = (xs) => xs[next(xs.length)];
    // Each step makes one or two small edits, as renders do: a row's text, a
    // row in or out, now and then the frame.
    let rows = ids.map((id) => [id, "1"]);
    let head = "";
    const edits = [
      () => {
        const at = next(rows.length);
        if (rows[at]) rows[at] = [rows[at][0], pick(texts)];
      },
      () => {
        const missing = ids.filter((id) => !rows.some(([r]) => r === id));
        if (missing.length) rows.splice(next(rows.length + 1), 0, [pick(missing), pick(texts)]);
      },
      () => rows.splice(next(rows.length), 1),
      () => (head = next(3) ? head : pick(texts)),
    ];
    for (let step = 0; step < 600; step++) {
      rows = rows.map((r) => [...r]);
      pick(edits)();
      if (next(3) === 0) pick(edits)();
      const html = `<p>${head}</p>${list(rows)}`;
      writer.write(html);
      expected.innerHTML = html;
      expect(root.innerHTML).toBe(expected.innerHTML);
    }
  });

  test("the frame's writer leaves the column to its own writer, and a column set aside comes back as it was, then morphed", () => {
    const { window } = new JSDOM('<div id="root"></div>');
    const root = window.document.getElementById("root");
    const frameWriter = createMorphWriter(root, { leave: ".main" });
    const frame = (nav) => `<nav><button id="n">${nav}</button></nav><main class="main"></main>`;
    frameWriter.write(frame("a"));
    const main = root.querySelector(".main");
    const column = createMorphWriter(main);
    column.write(list([["a", "1"], ["b", "1"]]));
    const rowA = root.querySelector('[data-row="a"]');
    // The frame changes: the column keeps its elements.
    frameWriter.write(frame("b"));
    expect(root.querySelector(".main")).toBe(main);
    expect(root.querySelector('[data-row="a"]')).toBe(rowA);
    expect(root.querySelector("#n").textContent).toBe("b");

    // Set aside for another column, then put back: the same elements, and the
    // next write changes only the row that changed.
    const aside = { nodes: [...main.childNodes], saved: column.save() };
    main.replaceChildren();
    column.restore(null);
    column.write("<p>autre</p>");
    expect(main.innerHTML).toBe("<p>autre</p>");
    main.replaceChildren(...aside.nodes);
    column.restore(aside.saved);
    const rowB = root.querySelector('[data-row="b"]');
    column.write(list([["a", "1"], ["b", "2"]]));
    expect(root.querySelector('[data-row="a"]')).toBe(rowA);
    expect(root.querySelector('[data-row="b"]')).toBe(rowB);
    const expected = window.document.createElement("main");
    expected.innerHTML = list([["a", "1"], ["b", "2"]]);
    expect(main.innerHTML).toBe(expected.innerHTML);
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
