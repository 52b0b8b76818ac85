// One toast at a time: a new text replaces the current one and restarts the delay.
export const TOAST_MS = 3200;

export function createToast(el, win) {
  let timer = null;
  return function showToast(text) {
    if (!el) return;
    el.textContent = String(text ?? "");
    el.hidden = false;
    el.classList.add("show");
    win.clearTimeout(timer);
    timer = win.setTimeout(() => {
      el.classList.remove("show");
      el.hidden = true;
    }, TOAST_MS);
  };
}
