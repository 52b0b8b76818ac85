-- The local service's own records: what the hosted platform's Auth keeps for itself
-- (sessions, refresh tokens, e-mailed links, sign-in codes), the e-mails it did not send,
-- and the maker's site data. Local only, in a schema no API role can reach.

create schema devservice;
revoke all on schema devservice from public;

create table devservice.meta (key text primary key, value jsonb not null);

create table devservice.sessions (
  id         text primary key,
  user_id    uuid not null references auth.users (id) on delete cascade,
  created_at bigint not null,
  amr        jsonb not null
);
create index sessions_by_user on devservice.sessions (user_id);

create table devservice.refresh_tokens (
  token      text primary key,
  session_id text not null references devservice.sessions (id) on delete cascade,
  revoked    integer not null default 0,
  created_at bigint not null
);

create table devservice.email_links (
  token_hash     text primary key,
  user_id        uuid not null references auth.users (id) on delete cascade,
  kind           text not null,
  redirect_to    text not null,
  code_challenge text,
  created_at     bigint not null,
  used           integer not null default 0
);

create table devservice.auth_codes (
  code           text primary key,
  user_id        uuid not null references auth.users (id) on delete cascade,
  kind           text not null,
  code_challenge text not null,
  created_at     bigint not null,
  used           integer not null default 0
);

create table devservice.outbox (
  id         bigint generated always as identity primary key,
  to_email   text not null,
  kind       text not null,
  subject    text not null,
  body       text not null,
  link       text not null,
  created_at timestamptz not null default now()
);

-- A user as the Auth API describes it, with times in the service's one form.
create view devservice.users as
  select u.id, u.email, u.encrypted_password as password_hash,
         tarn.iso(u.email_confirmed_at) as email_confirmed_at,
         tarn.iso(u.confirmation_sent_at) as confirmation_sent_at,
         tarn.iso(u.recovery_sent_at) as recovery_sent_at,
         tarn.iso(u.last_sign_in_at) as last_sign_in_at,
         tarn.iso(u.created_at) as created_at, tarn.iso(u.updated_at) as updated_at,
         u.raw_user_meta_data as user_metadata,
         coalesce(u.raw_app_meta_data -> 'providers', '["email"]') as providers
  from auth.users u;

-- Puts the service's address where the data says "{site}", or moves it from an older address
-- of the same data folder: every text and JSON column of the catalogue.
create function devservice.move_site(old text, new text) returns void
  language plpgsql as $$
declare
  c record;
begin
  for c in
    select table_schema, table_name, column_name, data_type from information_schema.columns
    where table_schema in ('public', 'tarn') and data_type in ('text', 'jsonb')
      and table_name in (select table_name from information_schema.tables
                         where table_schema in ('public', 'tarn') and table_type = 'BASE TABLE')
  loop
    execute format('update %I.%I set %I = replace(%I::text, $1, $2)::%s where strpos(%I::text, $1) > 0',
                   c.table_schema, c.table_name, c.column_name, c.column_name, c.data_type, c.column_name)
      using old, new;
  end loop;
end $$;
