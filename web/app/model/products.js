// What kind of product a catalogue record is; every view asks the same questions.

// A missing category means a VST3 plugin placed by the program.
export function isPlugin(product) {
  return product?.category == null || product.category === "plugin";
}

// On macOS an app with a store page is never installed by the program.
export function isStoreDistributed(product, platform) {
  return platform === "macos" && !isPlugin(product) && Boolean(product?.detect?.appstore_url);
}
