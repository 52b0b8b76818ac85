import { describe, expect, test } from "vitest";
import { isMajorUpdate, isNewer, versionOrder } from "../../app/model/version.js";

describe("versionOrder and isNewer", () => {
  // [a, b, order of a against b]
  test.each([
    ["1.0.0", "1.0.0", 0],
    ["1.0.1", "1.0.0", 1],
    ["1.10.0", "1.9.2", 1],
    ["2.0.0", "10.0.0", -1],
    ["1.0.0-beta.2", "1.0.0-beta.10", -1],
    ["1.0.0-rc.1", "1.0.0-beta.9", 1],
    ["1.0.0", "1.0.0-rc1", 1],
    ["1.0.0-alpha", "1.0.0-alpha.1", -1],
    ["1.0.0-Beta", "1.0.0-beta", -1],
    ["1.0.0-beta", "1.0.0-beta1", -1],
    ["1.0.0-beta2", "1.0.0-beta10", -1],
    ["2.0.0-beta3", "2.0.0", -1],
    ["1.0.0-x.7z", "1.0.0-x.7a", 1],
    ["  1.2.3  ", "1.2.3", 0],
    ["\t1.2.4\n", "1.2.3", 1],
    ["99999999999999999999.0.0", "99999999999999999998.0.0", 1],
  ])("%j against %j is %i", (a, b, order) => {
    expect(versionOrder(a, b)).toBe(order);
    expect(versionOrder(b, a)).toBe(-order || 0);
    expect(isNewer(a, b)).toBe(order > 0);
    expect(isNewer(b, a)).toBe(order < 0);
  });

  test.each(["1.2", "1.2.3.4", "v1.2.3", "1.2.3+build", "1.2.3-", "", "1.2.x", "1.2.3-beta_1", null])(
    "%j is not a version: the order fails and is never newer",
    (bad) => {
      expect(() => versionOrder(bad, "1.0.0")).toThrow(`Version invalide : ${bad}`);
      expect(() => versionOrder("1.0.0", bad)).toThrow("Version invalide");
      expect(isNewer(bad, "0.0.1")).toBe(false);
      expect(isNewer("9.9.9", bad)).toBe(false);
    },
  );
});

describe("major update", () => {
  test.each([
    ["1.9.2", "2.0.0", true],
    ["1.9.2", "1.10.0", false],
    [null, "2.0.0", false],
    ["1.0.0", null, false],
  ])("%j → %j is major: %j", (installed, latest, major) => {
    expect(isMajorUpdate(installed, latest)).toBe(major);
  });
});
