#pragma once
// What every part of the service shares: its settings, its secrets, its database and the
// function host.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "functions_host.hpp"
#include "minisign.hpp"
#include "pg_cluster.hpp"
#include "store.hpp"

namespace devsvc {

struct Settings {
  // Loopback only: the outbox shows every e-mailed link to whoever can reach it.
  std::string host = "127.0.0.1";
  int port = 54321;  // 0: any free port (the chosen one is written to service.json)
  std::filesystem::path data_dir;
  std::filesystem::path secrets_dir;
  std::filesystem::path seed_file;
  bool instant_confirm = false;    // sign-up answers a session at once, address confirmed
  bool allow_unconfirmed = false;  // sign-up answers a session, address left unconfirmed
  long token_expiry = 3600;        // access tokens, seconds
  long link_expiry = 3600;         // e-mailed links, seconds
  long code_expiry = 300;          // sign-in codes waiting for their exchange, seconds
  long download_expiry = 900;      // signed release links, seconds
  int min_password_length = 8;     // as supabase/config.toml sets it for the hosted project
  std::string program_version;     // overrides the published program version when set
  std::filesystem::path program_installer;  // published as the program's setup instead of the stand-in
  int threads = 16;
  bool quiet = false;              // no outbox lines on the console
};

struct Secrets {
  std::string jwt_secret;
  std::string anon_key;
  std::string service_key;  // the service_role key: storage signs and takes uploads only for it
  std::string update_public_key_b64;  // Base64 of the two-line minisign public-key text
  std::string update_public_key_line;  // the key line alone, as `minisign -P` takes it
  MinisignKey update_key;
};

struct Service {
  Settings settings;
  Secrets secrets;
  // Stopped in the reverse order: the function host, the connections, then the cluster.
  std::unique_ptr<PgCluster> cluster;
  std::unique_ptr<Store> store;
  std::unique_ptr<FunctionsHost> functions;
  std::string url;  // http://host:port, also the maker's site root
  Json program;     // the published program release: version, pub_date, notes

  std::filesystem::path releases_dir() const { return settings.data_dir / "releases"; }
  std::filesystem::path site_dir() const { return settings.data_dir / "site"; }
};

long long unix_now();
std::string iso_time(long long unix_seconds);     // 2026-12-13T18:40:00+00:00
std::string iso_time_now();

}  // namespace devsvc
