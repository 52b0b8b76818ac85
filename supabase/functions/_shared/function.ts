// The checks every function makes before its own work, in the order the program relies
// on: method, session, confirmed address, body. Every failure is {error, code}.
import { corsHeaders } from "./cors.ts";
import { type Caller, verifyCaller } from "./caller.ts";
import { env, type Env } from "./env.ts";
import { invalid, json, Refusal, refusalResponse, serverFailure } from "./reply.ts";
import { text } from "./texts.ts";

export type Body = Record<string, unknown>;

export interface Call {
  req: Request;
  env: Env;
  caller: Caller;
  body: Body;
}

// Bodies are a few fields; anything larger is not one of the program's requests.
const maxBody = 64 * 1024;

async function readBody(req: Request): Promise<Body> {
  const declared = Number(req.headers.get("content-length") ?? "0");
  if (declared > maxBody) throw invalid(text.bodyTooLong, 413);
  const raw = new Uint8Array(await req.arrayBuffer());
  if (raw.length > maxBody) throw invalid(text.bodyTooLong, 413);
  let body: unknown;
  try {
    body = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(raw));
  } catch {
    throw invalid(text.jsonBody);
  }
  if (body === null || typeof body !== "object" || Array.isArray(body)) throw invalid(text.jsonBody);
  return body as Body;
}

export function serveFunction(work: (call: Call) => Promise<unknown>): (req: Request) => Promise<Response> {
  return async (req) => {
    const cors = corsHeaders(req);
    if (req.method === "OPTIONS") return new Response(null, { status: 204, headers: cors });
    try {
      if (req.method !== "POST") throw new Refusal(405, text.method, "method");
      const settings = env();
      const caller = await verifyCaller(req, settings);
      const body = await readBody(req);
      return json(200, await work({ req, env: settings, caller, body }), cors);
    } catch (e) {
      return refusalResponse(e instanceof Refusal ? e : serverFailure(e), cors);
    }
  };
}

// Field checks shared by the functions: each answers the field's name when it is wrong.
export function oneOf<T extends string>(body: Body, field: string, allowed: readonly T[]): T {
  const v = body[field];
  if (typeof v !== "string" || !(allowed as readonly string[]).includes(v)) throw invalid(field);
  return v as T;
}

export function nonEmptyText(body: Body, field: string): string {
  const v = body[field];
  if (typeof v !== "string" || v === "" || v.length > 200) throw invalid(field);
  return v;
}
