import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { makeClient, startService } from './helpers.js';

let service;
let client;

beforeAll(async () => {
  service = await startService();
  client = makeClient(service);
});
afterAll(async () => { await service?.stop(); });

// The three reads exactly as the front end makes them.
const reads = {
  tarn_showcase: { columns: 'id,category,name,tagline,tagline_en,accent,accent_deep,about,link', order: 'sort_order' },
  tarn_news: { columns: 'id,product,published_at,fr,en,image,image_large', order: 'published_at', desc: true, limit: 60 },
  tarn_banners: { columns: 'id,section,product,fr,en,image,url,style,home', order: 'sort_order' },
};

function read(table, overrides = {}) {
  const r = { ...reads[table], ...overrides };
  let q = client.from(table).select(r.columns).eq('listed', true).order(r.order, { ascending: !r.desc });
  if (r.limit !== undefined) q = q.limit(r.limit);
  return q;
}

describe('table reads', () => {
  test.each(Object.keys(reads))('%s answers exactly the selected columns of listed rows', async (table) => {
    const { data, error, status } = await read(table);
    expect(error).toBeNull();
    expect(status).toBe(200);
    expect(data.length).toBeGreaterThan(1);
    const columns = reads[table].columns.split(',');
    for (const row of data) expect(Object.keys(row).sort()).toEqual([...columns].sort());
    // Unlisted demo rows stay out.
    expect(data.map((r) => r.id)).not.toContain({ tarn_showcase: 'old-tool', tarn_news: 'draft-post', tarn_banners: 'b-hidden' }[table]);
  });

  test('news come newest first and the limit holds', async () => {
    const { data } = await read('tarn_news');
    const dates = data.map((r) => r.published_at);
    expect(dates).toEqual([...dates].sort().reverse());
    expect(data[0].fr.title).toBeTruthy();
    expect(data[0].image).toMatch(new RegExp(`^${service.url}/media/.*\\{lang\\}`));
    const two = await read('tarn_news', { limit: 2 });
    expect(two.data.map((r) => r.id)).toEqual(data.slice(0, 2).map((r) => r.id));
  });

  test('showcase and banners follow sort_order; records keep their JSON shape', async () => {
    const showcase = (await read('tarn_showcase')).data;
    expect(showcase.map((r) => r.id)).toEqual(['quillon', 'cindral-app', 'pelagio-mobile', 'larkspur', 'strata', 'mervanto-academy', 'mervanto-forum']);
    expect(new Set(showcase.map((r) => r.category))).toEqual(new Set(['app', 'tool', 'ecosystem']));
    expect(showcase[0].link).toMatchObject({ kind: 'download', fr: `${service.url}/quillon/` });
    const descending = await read('tarn_showcase', { desc: true });
    expect(descending.data.map((r) => r.id)).toEqual(showcase.map((r) => r.id).reverse());

    const banners = (await read('tarn_banners')).data;
    expect(typeof banners[0].home).toBe('boolean');
    // Every layout of the front end, every decoration, and one banner that leads nowhere.
    expect(new Set(banners.map((b) => b.style?.layout))).toEqual(new Set(['tilt', 'port', 'window', 'type', 'bleed', 'strip', 'bleed-left']));
    expect(new Set(banners.map((b) => b.style?.deco ?? (b.style?.layout === 'tilt' ? 'sun' : 'none'))))
      .toEqual(new Set(['sun', 'rings', 'waves', 'dots', 'none']));
    expect(banners.filter((b) => !b.product && !b.url).map((b) => b.id)).toEqual(['b-nowhere']);
    expect(new Set(banners.map((b) => b.style?.theme)).size).toBeGreaterThanOrEqual(4);
  });

  test('listed=eq.false reads no hidden rows: drafts are not public', async () => {
    const { data, error } = await client.from('tarn_news').select('id').eq('listed', false);
    expect(error).toBeNull();
    expect(data).toEqual([]);
  });
});

describe('refusals as the hosted service words them', () => {
  test('an unknown table', async () => {
    const { data, error, status } = await client.from('tarn_secrets').select('id');
    expect(status).toBe(404);
    expect(data).toBeNull();
    expect(error.code).toBe('PGRST205');
  });

  test.each([
    ['select', () => client.from('tarn_news').select('id,password')],
    ['filter', () => client.from('tarn_news').select('id').eq('password', 'x')],
    ['order', () => client.from('tarn_news').select('id').order('password')],
    ['injection in a column name', () => client.from('tarn_news').select('id').order('id;drop table tarn_news')],
  ])('an unknown column in the %s', async (_, run) => {
    const { error, status } = await run();
    expect(status).toBe(400);
    expect(error.code).toBe('42703');
  });

  test('a filter value of the wrong type', async () => {
    const { error, status } = await client.from('tarn_news').select('id').eq('listed', 'maybe');
    expect(status).toBe(400);
    expect(error.code).toBe('22P02');
  });

  test('writes are not allowed', async () => {
    const { error, status } = await client.from('tarn_news').insert({ id: 'x' });
    expect(status).toBe(401);
    expect(error.code).toBe('42501');
  });
});

describe('CORS', () => {
  test.each(['tarn://localhost', 'http://127.0.0.1:5173', 'http://localhost:8080'])('preflight from %s', async (origin) => {
    const res = await fetch(`${service.url}/functions/v1/tarn-catalog`, {
      method: 'OPTIONS',
      headers: {
        origin, 'access-control-request-method': 'POST',
        'access-control-request-headers': 'authorization, apikey, content-type, x-client-info, x-supabase-api-version',
      },
    });
    expect(res.status).toBe(204);
    expect(res.headers.get('access-control-allow-origin')).toBe(origin);
    const allowed = res.headers.get('access-control-allow-headers').toLowerCase();
    for (const h of ['authorization', 'apikey', 'content-type', 'x-client-info', 'x-supabase-api-version'])
      expect(allowed).toContain(h);
  });

  test('another origin gets no CORS grant', async () => {
    const res = await fetch(`${service.url}/rest/v1/tarn_news?select=id`, {
      headers: { origin: 'https://evil.example', apikey: service.info.anon_key } });
    expect(res.status).toBe(200);
    expect(res.headers.get('access-control-allow-origin')).toBeNull();
  });
});
