// The animated sea of the sign-in screens' left panel: a sun and four waves on
// a canvas. One loop at a time; it stops by itself once the canvas leaves the
// document, and stays still after one frame when the system asks for reduced motion.
const WAVES = ["#4FD8E0", "#15A0AC", "#2E7D82", "#1A3F4C"];

let loop = null; // { win, id }

export function drawSea(g, w, h, time) {
  g.globalAlpha = 1;
  g.fillStyle = "#FFC94D";
  g.beginPath();
  g.arc(w * 0.72, h * 0.26, Math.min(w, h) * 0.09, 0, Math.PI * 2);
  g.fill();
  g.lineWidth = 2;
  WAVES.forEach((colour, i) => {
    g.strokeStyle = colour;
    g.globalAlpha = 0.9 - 0.15 * i;
    g.beginPath();
    for (let x = 0; x <= w; x += 6) {
      const y = h * (0.42 + 0.07 * i) + Math.sin(x / (60 + 14 * i) + time / 900 + i) * (6 + 2 * i);
      if (x === 0) g.moveTo(x, y);
      else g.lineTo(x, y);
    }
    g.stroke();
  });
  g.globalAlpha = 1;
}

export function stopSea() {
  if (loop) loop.win.cancelAnimationFrame?.(loop.id);
  loop = null;
}

export function startSea(win, canvas) {
  stopSea();
  if (!canvas || !win.requestAnimationFrame) return;
  const still = win.matchMedia?.("(prefers-reduced-motion: reduce)")?.matches === true;
  const current = { win, id: 0 };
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
    g.clearRect(0, 0, w, h);
    drawSea(g, w, h, time);
    if (still) loop = null;
    else current.id = win.requestAnimationFrame(frame);
  };
  loop = current;
  current.id = win.requestAnimationFrame(frame);
}
