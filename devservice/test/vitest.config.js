import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['*.test.js'],
    testTimeout: 30000,
    hookTimeout: 60000,
    // Each suite starts its own service; two cores are shared, so run suites one at a time.
    fileParallelism: false,
  },
});
