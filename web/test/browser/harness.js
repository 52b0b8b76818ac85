// The document as the browser test and the benchmark open it: the real shell and
// the simulated host, with a service that answers a catalogue from memory.
import { boot } from "../../app/shell/boot.js";
import { fixtureCatalog, fixtureService } from "../fixtures/catalog.js";
import { largeCatalog } from "../fixtures/large.js";

const params = new URLSearchParams(location.search);
const size = Number(params.get("products") || 0);
const catalog = size > 0 ? largeCatalog(size) : fixtureCatalog();
const email = params.get("signedOut") ? null : catalog.user.email;

window.__tarn = boot({ win: window, service: fixtureService(catalog, { email }) });
