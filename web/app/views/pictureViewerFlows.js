// Opening the picture viewer: a zoom button names its picture, the state
// records it and the render pass draws the viewer.
export function openPictureViewer(ctx, trigger) {
  const src = trigger.dataset.zoom;
  if (!src) return;
  ctx.state.zoom = { src, alt: trigger.dataset.zoomAlt ?? "" };
  ctx.render();
}
