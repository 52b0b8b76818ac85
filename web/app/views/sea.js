// The animated sea of the sign-in screens' left panel: a sun and four waves on
// a canvas. One loop at a time; it stops by itself once the canvas leaves the
// document, and stays still after one frame when the system asks for reduced motion.
const WAVES = ["#4FD8E0", "#15A0AC", "#2E7D82", "#1A3F4C"];
const LINE_WIDTH = 2;
// Wave i rests at h × (BASE + STEP × i) and swings by (6 + 2 × i) px.
const BASE = 0.42;
const STEP = 0.07;
const swing = (i) => 6 + 2 * i;
const PERIOD_MS = 900; // the waves' phase moves by t / 900
const LARGEST_SWING = swing(WAVES.length - 1);

const sun = (w, h) => ({ x: w * 0.72, y: h * 0.26, r: Math.min(w, h) * 0.09 });

function drawSun(g, w, h) {
  const { x, y, r } = sun(w, h);
  g.globalAlpha = 1;
  g.fillStyle = "#FFC94D";
  g.beginPath();
  g.arc(x, y, r, 0, Math.PI * 2);
  g.fill();
}

function drawWaves(g, w, h, time) {
  g.lineWidth = LINE_WIDTH;
  WAVES.forEach((colour, i) => {
    g.strokeStyle = colour;
    g.globalAlpha = 0.9 - 0.15 * i;
    const y = (x) => h * (BASE + STEP * i) + Math.sin(x / (60 + 14 * i) + time / PERIOD_MS + i) * swing(i);
    g.beginPath();
    g.moveTo(0, y(0));
    // Points every 6 px, and the last one on the panel's edge, so that no wave
    // stops short of it when the width is not a multiple of the step.
    for (let x = 6; x < w; x += 6) g.lineTo(x, y(x));
    g.lineTo(w, y(w));
    g.stroke();
  });
  g.globalAlpha = 1;
}

export function drawSea(g, w, h, time) {
  drawSun(g, w, h);
  drawWaves(g, w, h, time);
}

// The horizontal band redrawn at each frame: the rows the waves can cross, with
// room for the line's width and its smoothed edge; outside it nothing moves from
// one frame to the next. When the sun reaches into those rows (a very low panel)
// the band takes in the whole disc, which is then drawn again whole: a disc cut
// by the band's edge is not smoothed the same way as one drawn in full.
export function seaBand(w, h) {
  const margin = LINE_WIDTH + 2;
  let top = Math.floor(h * BASE - swing(0) - margin);
  const bottom = Math.ceil(h * (BASE + STEP * (WAVES.length - 1)) + LARGEST_SWING + margin);
  const { y, r } = sun(w, h);
  const sunBottom = Math.ceil(y + r + margin);
  if (sunBottom > top) top = Math.min(top, Math.floor(y - r - margin));
  return { top, height: bottom - top, sun: sunBottom > top };
}

// Draws the frame at `time` again inside its band only, over a canvas that
// holds an earlier frame of the same size, so the result is the whole frame at
// `time`. The band is cut on whole device pixels, so that its edges are not
// smoothed into what lies outside. The sun is drawn again only when it lies in
// the band: the web view repaints what each drawing call covers, whatever the
// clip, and a sun drawn again above the band would have it repaint the sky
// between them at every frame.
export function drawSeaBand(g, w, h, time) {
  const { top, height, sun: withSun } = seaBand(w, h);
  const scale = g.getTransform();
  const y0 = Math.max(0, Math.floor(scale.d * top + scale.f));
  const y1 = Math.min(g.canvas.height, Math.ceil(scale.d * (top + height) + scale.f));
  g.save();
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.beginPath();
  g.rect(0, y0, g.canvas.width, y1 - y0);
  g.clip();
  g.clearRect(0, y0, g.canvas.width, y1 - y0);
  g.setTransform(scale);
  if (withSun) drawSun(g, w, h);
  drawWaves(g, w, h, time);
  g.restore();
}

// No point of a wave moves faster than its swing × 1/900 px per ms; a frame
// comes once the fastest has moved by one device pixel, instead of at every
// display refresh, which would mostly redraw the waves where they already are.
// The timer wakes one refresh early and the refresh after it draws.
const REFRESH_MS = 1000 / 60;
export function frameInterval(ratio) {
  return PERIOD_MS / (LARGEST_SWING * ratio);
}

let loop = null; // { win, id, timer }

export function stopSea() {
  if (loop) {
    loop.win.cancelAnimationFrame?.(loop.id);
    loop.win.clearTimeout?.(loop.timer);
  }
  loop = null;
}

export function startSea(win, canvas) {
  stopSea();
  if (!canvas || !win.requestAnimationFrame) return;
  const still = win.matchMedia?.("(prefers-reduced-motion: reduce)")?.matches === true;
  const current = { win, id: 0, timer: 0 };
  let drawn = null; // the size of the whole frame last drawn
  const frame = (time) => {
    if (loop !== current || !canvas.isConnected) return;
    const g = canvas.getContext("2d");
    if (!g) return;
    const ratio = win.devicePixelRatio || 1;
    const w = canvas.clientWidth;
    const h = canvas.clientHeight;
    const pw = Math.round(w * ratio);
    const ph = Math.round(h * ratio);
    if (canvas.width !== pw || canvas.height !== ph) {
      canvas.width = pw;
      canvas.height = ph;
    }
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    const size = `${pw}x${ph}x${w}x${h}`;
    if (drawn === size) {
      drawSeaBand(g, w, h, time);
    } else {
      g.clearRect(0, 0, w, h);
      drawSea(g, w, h, time);
      drawn = size;
    }
    if (still) loop = null;
    else current.timer = win.setTimeout(() => (current.id = win.requestAnimationFrame(frame)),
        Math.max(0, frameInterval(ratio) - REFRESH_MS));
  };
  loop = current;
  current.id = win.requestAnimationFrame(frame);
}
