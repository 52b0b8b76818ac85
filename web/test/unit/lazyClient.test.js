// The service client loaded after the first frame: nothing loads before it,
// operations made sooner wait for it and load it, and it loads once.
import { describe, expect, test } from "vitest";
import { lazyServiceClient } from "../../app/service/lazyClient.js";

function frames() {
  const queue = [];
  const win = {
    requestAnimationFrame: (f) => queue.push(f),
    setTimeout: (f) => queue.push(f),
  };
  return { win, next: () => queue.shift()?.() };
}

describe("the lazily loaded service client", () => {
  test("loads after the first frame, once, and answers through the real client", async () => {
    const { win, next } = frames();
    let loads = 0;
    const service = lazyServiceClient(win, async () => {
      loads++;
      return { currentEmail: async () => "ana@example.com", sum: (a, b) => a + b };
    });
    expect(loads).toBe(0);
    next(); // the frame
    expect(loads).toBe(0);
    next(); // right after it
    expect(loads).toBe(1);
    expect(await service.currentEmail()).toBe("ana@example.com");
    expect(await service.sum(2, 3)).toBe(5);
    expect(loads).toBe(1);
    // Awaiting the client itself does not hang on a fake "then".
    expect(await service).toBe(service);
  });

  test("an operation before the first frame loads the client at once; a failed load rejects it", async () => {
    const { win } = frames();
    const service = lazyServiceClient(win, async () => ({ currentEmail: async () => null }));
    expect(await service.currentEmail()).toBeNull();
    const broken = lazyServiceClient(win, () => Promise.reject(new Error("chunk missing")));
    await expect(broken.catalog()).rejects.toThrow("chunk missing");
  });
});
