// The document as the browser test and the benchmark open it: the real shell and
// the simulated host, with a service that answers a catalogue from memory.
//   ?products=N   a catalogue of N products instead of the small fixture
//   ?signedOut=1  no stored session: the sign-in screen
//   ?rows=1       a plugins view of 60 rows, for the scroll anchor
import { boot } from "../../app/boot.js";
import { views as defaultViews } from "../../app/views/index.js";
import * as sea from "../../app/views/sea.js";
import { fixtureCatalog, fixtureService } from "../fixtures/catalog.js";
import { largeCatalog } from "../fixtures/large.js";

const params = new URLSearchParams(location.search);
const size = Number(params.get("products") || 0);
const catalog = size > 0 ? largeCatalog(size) : fixtureCatalog();
const email = params.get("signedOut") ? null : catalog.user.email;

// Rows under a block whose height the test changes through `filter`, and a
// picture that arrives late ("installed": its size at once, the rest 400 ms
// later).
const rowsView = (state) => {
  const above =
    state.filter === "updates"
      ? '<div style="height:300px">bloc</div>'
      : state.filter === "installed"
        ? '<img src="picture.png?w=600&amp;h=600&amp;trickle=400" style="display:block">'
        : "";
  const rows = Array.from({ length: 60 }, (_, i) => `<div class="row" data-row="r${i}" style="height:48px">Ligne ${i}</div>`);
  return `<section><button data-news="p12" id="go-news">Lire</button>${above}${rows.join("")}</section>`;
};
// Posts under a picture that arrives late.
const postsView = () => {
  const posts = Array.from({ length: 20 }, (_, i) => `<article class="post" data-post="p${i}" style="height:200px">Article ${i}</article>`);
  return `<section><img src="assets/icons/pelagio.svg?delay=400" style="display:block;width:600px">${posts.join("")}</section>`;
};
const views = params.get("rows")
  ? { ...defaultViews, plugins: rowsView, news: postsView }
  : undefined;

// The sea's drawing, for the test that compares its partial frames with whole ones.
window.__sea = sea;
// Resolves once the next frame is painted: what the person sees then. A frame
// callback comes before the paint, and a message posted from it is taken after.
window.__painted = () =>
  new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = resolve;
    requestAnimationFrame(() => channel.port2.postMessage(null));
  });
window.__tarn = boot({ win: window, service: fixtureService(catalog, { email }), views });
