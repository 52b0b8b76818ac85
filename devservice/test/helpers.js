// Starts a real tarn-devservice for one suite: a free port, a temporary data folder and its
// own development secrets, made by the same script as the repository's.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createClient } from '@supabase/supabase-js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoTop = path.resolve(here, '..', '..');
const buildDir = process.env.TARN_BUILD_DIR ?? path.join(repoTop, 'build');

export async function startService(extraArgs = [], { reuse } = {}) {
  // `reuse`: a stopped service whose folder (data and secrets) this one takes over.
  const dir = reuse?.dir ?? fs.mkdtempSync(path.join(os.tmpdir(), 'tarn-devservice-'));
  const secrets = path.join(dir, 'secrets');
  execFileSync(path.join(repoTop, 'scripts', 'dev-secrets'), [secrets]);
  const data = path.join(dir, 'data');
  const child = spawn(path.join(buildDir, 'tarn-devservice'),
    ['--port', '0', '--data', data, '--secrets', secrets, '--quiet', ...extraArgs],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`service did not start:\n${output}`)), 30000);
    const onData = (chunk) => {
      output += chunk;
      if (output.includes('tarn-devservice ready on')) { clearTimeout(timer); resolve(); }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (chunk) => { output += chunk; });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`service exited ${code}:\n${output}`)); });
  });
  child.removeAllListeners('exit');
  const info = JSON.parse(fs.readFileSync(path.join(data, 'service.json'), 'utf8'));
  return {
    info, dir, data, secrets, url: info.url, pid: child.pid,
    // `keep`: leave the folder for a later start.
    async stop({ keep = false } = {}) {
      if (child.exitCode === null) {
        const gone = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await gone;
      }
      if (!keep) fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The client as the front end configures it: PKCE, a session store of its own, no timers.
class NoSocket { constructor() { throw new Error('realtime is not used'); } }
export function makeClient(service) {
  const memory = new Map();
  const storage = {
    getItem: (k) => memory.get(k) ?? null,
    setItem: (k, v) => { memory.set(k, v); },
    removeItem: (k) => { memory.delete(k); },
  };
  const client = createClient(service.url, service.info.anon_key, {
    realtime: { transport: NoSocket },
    auth: {
      storage, storageKey: 'mervanto-tarn-auth', flowType: 'pkce',
      autoRefreshToken: false, persistSession: true, detectSessionInUrl: false,
    },
  });
  client.memory = memory;
  return client;
}

// A function call's failure body ({error, code}) and status, or its data.
export async function invoke(client, name, body) {
  const { data, error } = await client.functions.invoke(name, { body });
  if (!error) return { status: 200, data };
  const response = error.context;
  if (!response || typeof response.json !== 'function') throw error;
  return { status: response.status, data: await response.json() };
}

export async function outbox(service, to) {
  const res = await fetch(`${service.info.outbox_url}?to=${encodeURIComponent(to)}`);
  return res.json();
}

// Follows an e-mailed link as a browser would: the service's redirect to the return page,
// then the page's hand-over to the program's deep link.
export async function followLink(link) {
  const first = await fetch(link, { redirect: 'manual' });
  const returnPage = first.headers.get('location');
  if (!returnPage) throw new Error(`no redirect from ${link} (status ${first.status})`);
  return followReturnPage(returnPage);
}

export async function followReturnPage(address) {
  const page = await fetch(address);
  const html = await page.text();
  const match = html.match(/id="open" href="([^"]+)"/);
  if (!match) throw new Error(`no hand-over link in ${address}`);
  const deepLink = match[1].replaceAll('&amp;', '&');
  return { returnPage: address, deepLink, params: new URL(deepLink.replace(/^mervantotarn:\/\/[a-z]+/, 'http://x/')).searchParams };
}

export function uniqueEmail(tag) {
  return `${tag}-${Date.now()}-${Math.floor(Math.random() * 1e6)}@example.test`;
}
