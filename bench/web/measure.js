// The page side of the render benchmark: every engine runs this one function in
// the harness document (chromium through playwright, WebKitGTK through its
// WebDriver), so their figures come from the same code. It is sent to the page
// as its source text: it uses nothing outside its own body.
//
// Each case starts where input is handled, at the start of a frame, and is timed
// to the end of the frame that paints what it wrote (`timed`); it also gives the
// render alone followed by style and layout (`sync`, in `renderAndLayoutOnly`).
// The first `warm` renders of each case are left out of the figures. They come
// back as JSON text, so that every engine hands them over in the same order.
export async function measure({ runs: timedRuns, warm }) {
  const runs = timedRuns + warm;
  const ctx = window.__tarn;
  const { state } = ctx;
  const sorted = (xs) => [...xs].sort((a, b) => a - b);
  const summary = (all) => {
    const xs = all.slice(warm);
    return {
      medianMs: +sorted(xs)[Math.floor(xs.length / 2)].toFixed(3),
      p95Ms: +sorted(xs)[Math.floor(xs.length * 0.95)].toFixed(3),
    };
  };
  const sync = {};
  const timedSync = (change) => {
    change();
    const t = performance.now();
    ctx.render();
    void ctx.root.offsetHeight; // style and layout of what was written
    return performance.now() - t;
  };
  // A frame callback runs at the start of a frame, where the browser hands
  // over input; a message posted from it arrives once that frame is painted.
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const afterPaint = () =>
    new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve(performance.now());
      channel.port2.postMessage(null);
    });
  const timed = async (change) => {
    await nextFrame();
    change();
    const t = performance.now();
    ctx.render();
    return (await afterPaint()) - t;
  };
  // Both measures of one case, the frame's first.
  const measureCase = async (name, runs, change, before = () => {}) => {
    const framed = [];
    const bare = [];
    for (let i = 0; i < runs; i++) {
      before(i);
      framed.push(await timed(() => change(i)));
    }
    for (let i = 0; i < runs; i++) {
      before(i);
      bare.push(timedSync(() => change(i)));
    }
    sync[name] = summary(bare);
    return framed;
  };
  const plugins = () => {
    state.view = "plugins";
    ctx.render();
  };

  // A product in the middle of the list, downloading.
  plugins();
  const id = state.catalog.products.filter((p) => p.category === "plugin")[140].id;
  const progress = await measureCase("progress", runs, (i) => {
    state.busy[id] = { pct: (i % 95) + 1, label: `Téléchargement ${(i % 95) + 1} %` };
  });
  delete state.busy[id];

  plugins();
  const viewSwitch = await measureCase("viewSwitch", runs, (i) => (state.view = i % 2 ? "plugins" : "news"));

  const home = await measureCase("home", runs, () => (state.view = "home"), plugins);

  // The computer's name in the home view's count line changes, so the
  // string differs and the DOM is written.
  const homeRedraw = await measureCase("homeRedraw", runs, (i) => (state.machineName = i % 2 ? "Studio A" : "Studio B"));
  const homeBytes = ctx.root.innerHTML.length;

  plugins();
  const unchanged = await measureCase("unchanged", runs, () => {});

  const catalog = state.catalog;
  return JSON.stringify({
    lang: state.lang,
    products: catalog.products.length,
    showcase: catalog.showcase?.length ?? 0,
    news: catalog.news?.length ?? 0,
    banners: catalog.banners?.length ?? 0,
    homeHtmlBytes: homeBytes,
    progress: summary(progress),
    viewSwitch: summary(viewSwitch),
    home: summary(home),
    homeRedraw: summary(homeRedraw),
    unchanged: summary(unchanged),
    renderAndLayoutOnly: sync,
  });
}
