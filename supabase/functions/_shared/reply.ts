// Answers of the functions: a JSON value, or a refusal {error, code, text} with its status.
import { fill, text, type Text } from "./texts.ts";

export class Refusal {
  constructor(readonly status: number, readonly text: Text, readonly code: string) {}
  // The French sentence, as programs already in use read it.
  get error(): string {
    return this.text.fr;
  }
}

// `what`: the parameter's name, or one of our words saying what is wrong.
export const invalid = (what: string | Text, status = 400) =>
  new Refusal(status, fill(text.invalid, { what }), "invalid");

// The user reads the same sentence whatever failed; the detail goes to the function's log.
export function serverFailure(detail: unknown): Refusal {
  console.error("function failure:", detail instanceof Error ? detail.stack ?? detail.message : detail);
  return new Refusal(500, text.server, "server");
}

export function json(status: number, body: unknown, headers: HeadersInit = {}): Response {
  const h = new Headers(headers);
  h.set("content-type", "application/json");
  return new Response(JSON.stringify(body), { status, headers: h });
}

export const refusalResponse = (r: Refusal, headers: HeadersInit = {}) =>
  json(r.status, { error: r.error, code: r.code, text: { fr: r.text.fr, en: r.text.en } }, headers);
