/*
 * Brings the service's PostgreSQL data to a usable state at start. prepare_database makes the
 * cluster if the data folder has none, starts it, opens the connection pool, moves the stored site
 * address to the current one, loads the program's details and checks the packages. A new cluster
 * is either copied from a template kept beside the executable or built directly by build_cluster,
 * which runs the scripts, loads the seed's accounts and makes the packages. Both ways work in a
 * ".partial" folder that is renamed when complete. Errors travel up as text in std::expected.
 */
#include "database.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "crypto.hpp"
#include "files.hpp"
#include "packages.hpp"

namespace devsvc {
namespace fs = std::filesystem;
namespace {

const fs::path kTop = TARN_SOURCE_DIR;

// The scripts a new cluster runs, in order: the platform's own schema (local stand-in),
// the project's migrations, its demo catalogue, then the service's own records.
std::vector<fs::path> scripts() {
  std::vector<fs::path> migrations;
  std::error_code ec;
  // With the error code, a folder that cannot be opened yields no entries instead of an exception.
  for (const auto& entry : fs::directory_iterator(kTop / "supabase" / "migrations", ec))
    if (entry.path().extension() == ".sql") migrations.push_back(entry.path());
  // Directory order is unspecified, and migrations build on one another. The order is that of the
  // text, so a name starting with "10" runs before one starting with "9".
  std::sort(migrations.begin(), migrations.end());
  std::vector<fs::path> all = {kTop / "devservice" / "sql" / "platform.sql"};
  all.insert(all.end(), migrations.begin(), migrations.end());
  all.push_back(kTop / "supabase" / "seed.sql");
  all.push_back(kTop / "devservice" / "sql" / "service.sql");
  return all;
}

// What a cluster made from these inputs depends on: a template made from other ones is stale.
std::expected<std::string, std::string> inputs_digest(const fs::path& seed_file) {
  std::string all;
  auto files = scripts();
  files.push_back(seed_file);
  for (const auto& f : files) {
    auto text = read_file(f);
    if (!text) return std::unexpected(text.error());
    // Name and content hash both count, in script order, so renaming a migration makes the
    // template stale just as editing it does.
    all += f.filename().string() + "\n" + hex(sha256(*text)) + "\n";
  }
  return hex(sha256(all));
}

std::expected<void, std::string> load_accounts(Store& store, const Json& seed) {
  // Everything below is one transaction; the commit is reached only when each statement has
  // succeeded.
  Store::Transaction tx(store);
  for (const auto& account : seed.value("accounts", Json::array())) {
    auto hash = hash_password(account.at("password").get<std::string>());
    if (!hash) return std::unexpected(hash.error());
    Json metadata = {{"locale", account.value("locale", "fr")}};
    // The case has no else, so an account with "confirmed" false gets a null email_confirmed_at.
    auto user = store.one(
        "insert into auth.users (email, encrypted_password, email_confirmed_at, raw_user_meta_data)"
        " values ($1, $2, case when $3::boolean then now() end, $4::jsonb) returning id",
        {account.at("email"), *hash, account.value("confirmed", true), metadata.dump()});
    if (!user) return std::unexpected(user.error() + " (" + account.value("email", "?") + ")");
    Json id = (*user)["id"];
    // This is an update, so it relies on tarn.accounts already having a row for the user just
    // inserted; without one it changes nothing.
    if (auto r = store.query(
            "update tarn.accounts set beta_opt_in = $2, news_opt_in = $3, plugins_visible = $4, is_admin = $5"
            " where user_id = $1",
            {id, account.value("beta_opt_in", false), account.value("news_opt_in", false),
             account.value("plugins_visible", true), account.value("admin", false)});
        !r)
      return std::unexpected(r.error());
    // A history to read on the account screen from the first start.
    for (const auto& entry : account.value("journal", Json::array())) {
      // Fields read with at() are required and throw when absent, which build_cluster catches;
      // those read with value() have defaults.
      auto r = store.query(
          "insert into tarn.journal (user_id, product_id, version, action, channel, machine, created_at)"
          " values ($1, $2, $3, $4, $5, $6, $7)",
          {id, entry.at("product_id"), entry.at("version"), entry.at("action"), entry.value("channel", "stable"),
           entry.contains("machine") ? entry["machine"] : Json(nullptr), entry.at("created_at")});
      if (!r) return std::unexpected(r.error() + " (" + account.value("email", "?") + ")");
    }
    // The key is unique in devservice.meta, as the "on conflict (key)" in prepare_database
    // requires, so a second account marked "demo" makes the whole load fail.
    if (account.value("demo", false)) {
      Json demo = {{"email", account.at("email")}, {"password", account.at("password")}};
      if (auto r = store.query("insert into devservice.meta (key, value) values ('demo_account', $1::jsonb)",
                               {demo.dump()});
          !r)
        return std::unexpected(r.error());
    }
  }
  // The maker's site: the program's published release and the apps' latest versions.
  for (const char* key : {"program", "app_latest"})
    if (auto r = store.query("insert into devservice.meta (key, value) values ($1, $2::jsonb)",
                             {key, seed.value(key, Json::object()).dump()});
        !r)
      return std::unexpected(r.error());
  return tx.commit();
}

// Every release gets a package in the bucket folder; a missing or altered file is made again.
std::expected<void, std::string> ensure_packages(Store& store, const fs::path& dir) {
  fs::create_directories(dir);
  auto rows = store.query(
      "select r.id, r.product_id, r.channel, r.version, r.file, r.sha256, p.name, p.category"
      " from tarn.releases r join tarn.products p on p.id = r.product_id order by r.id");
  if (!rows) return std::unexpected(rows.error());
  std::map<std::string, PackageFile> made;  // one package per product, channel and version
  for (const auto& row : *rows) {
    if (row["file"].is_string()) {
      auto existing = describe_file(dir, row["file"].get<std::string>());
      // The file on disk must match the hash in the row; a missing file, a null hash or a changed
      // byte all lead to a rebuild.
      if (existing && row["sha256"].is_string() && existing->sha256 == row["sha256"].get<std::string>()) continue;
    }
    std::string id = row["product_id"], name = row["name"], version = row["version"];
    // The newlines keep the parts apart, so that "a" with "bc" cannot give the same key as "ab"
    // with "c". Two release rows with the same product, channel and version share one built file.
    std::string key = id + "\n" + row["channel"].get<std::string>() + "\n" + version;
    if (!made.contains(key)) {
      auto file = row["category"] == "plugin" ? build_plugin_archive(dir, id, name, version)
                                              : build_installer(dir, id, name, version);
      if (!file) return std::unexpected(file.error());
      made[key] = *file;
    }
    const PackageFile& file = made[key];
    if (auto r = store.query("update tarn.releases set file = $1, sha256 = $2, size_bytes = $3 where id = $4",
                             {file.file, file.sha256, file.size_bytes, row["id"]});
        !r)
      return std::unexpected(r.error());
  }
  return {};
}

// A new cluster in `dir` with everything but the service's address; its packages in `releases`.
std::expected<void, std::string> build_cluster(const fs::path& dir, const fs::path& releases, const Json& seed) {
  if (auto r = PgCluster::create(dir); !r) return r;
  auto cluster = PgCluster::start(dir, false);
  if (!cluster) return std::unexpected(cluster.error());
  // One connection will do, since the scripts and inserts run one after another.
  auto store = Store::open((*cluster)->conninfo(), 1);
  if (!store) return std::unexpected(store.error());
  for (const auto& script : scripts()) {
    auto text = read_file(script);
    if (!text) return std::unexpected(text.error());
    if (auto r = (*store)->exec(*text); !r) return std::unexpected(script.filename().string() + ": " + r.error());
  }
  try {
    if (auto r = load_accounts(**store, seed); !r) return std::unexpected("demo data: " + r.error());
  } catch (const Json::exception& e) {
    // A seed with a missing field is the maker's typo: report it rather than stop on an exception.
    return std::unexpected("demo data: " + std::string(e.what()));
  }
  // Has to follow the scripts, which create the release rows it reads and updates.
  if (auto r = ensure_packages(**store, releases); !r) return r;
  // Lets go of the Store before the server it talks to stops. The cluster is left stopped, so its
  // folder can be renamed or copied as plain files.
  store->reset();
  return (*cluster)->stop();
}

std::expected<Json, std::string> read_seed(const fs::path& file) {
  auto text = read_file(file);
  if (!text) return std::unexpected("cannot read the demo data " + file.string());
  // The false turns parse exceptions off: bad JSON comes back as a discarded value, tested on the
  // next line.
  Json seed = Json::parse(*text, nullptr, false);
  if (seed.is_discarded() || !seed.is_object()) return std::unexpected(file.string() + ": not a JSON object");
  return seed;
}

// Held while the template is checked, made or copied, so that suites starting services at
// once neither build it twice nor copy half of one.
class FileLock {
 public:
  // An flock lasts while any copy of the descriptor is open. O_CLOEXEC keeps it out of programs
  // started meanwhile, such as the database server, which could otherwise hold the lock after this
  // object is gone.
  explicit FileLock(const fs::path& file) : fd_(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    // Blocks until the other holder is done. A failure leaves fd_ at -1, which held() reports.
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    // Closing the descriptor releases the lock; the file itself stays for the next user.
    if (fd_ >= 0) close(fd_);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

fs::path own_folder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

// The template cluster beside the service's executable, made once per build (and again when
// the migrations, the catalogue or the demo data change), then copied into the data folder.
std::expected<bool, std::string> copy_from_template(const Settings& settings, const fs::path& cluster_dir,
                                                    const fs::path& releases) {
  fs::path folder = own_folder();
  if (folder.empty() || access(folder.c_str(), W_OK) != 0) return false;
  fs::path templ = folder / "devservice-template";
  auto digest = inputs_digest(settings.seed_file);
  if (!digest) return std::unexpected(digest.error());
  // The lock lies beside the template folder, not in it, because that folder is removed and
  // replaced while the lock is held.
  fs::path lock_file = templ;
  lock_file += ".lock";
  FileLock lock(lock_file);
  if (!lock.held()) return false;
  std::error_code ec;
  auto stamp = read_file(templ / "inputs");
  // Rebuilds when the stamp is missing, when it differs from the digest of today's inputs, or when
  // there is no cluster under "pg".
  if (!stamp || *stamp != *digest || !PgCluster::exists(templ / "pg")) {
    auto seed = read_seed(settings.seed_file);
    if (!seed) return std::unexpected(seed.error());
    // Made aside and renamed into place: a half-made template is never taken for one.
    fs::path partial = templ;
    partial += ".partial-" + std::to_string(getpid());
    fs::remove_all(partial, ec);
    fs::create_directories(partial, ec);
    if (auto r = build_cluster(partial / "pg", partial / "releases", *seed); !r) {
      fs::remove_all(partial, ec);
      return std::unexpected(r.error());
    }
    // Written after the build has succeeded, so a stamp vouches for a finished cluster and its
    // packages.
    std::ofstream(partial / "inputs", std::ios::trunc) << *digest;
    // A rename cannot replace a folder that has files in it, so the old template goes first.
    fs::remove_all(templ, ec);
    fs::rename(partial, templ, ec);
    if (ec) return std::unexpected(templ.string() + ": " + ec.message());
  }
  // Still under the lock, so another process cannot replace the template during the copy.
  if (auto r = PgCluster::copy(templ / "pg", cluster_dir); !r) return std::unexpected(r.error());
  // Packages already in the folder are kept; ensure_packages later compares each with its row's
  // hash and remakes those that differ.
  fs::copy(templ / "releases", releases, fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
  if (ec) return std::unexpected("cannot copy the template's packages: " + ec.message());
  return true;
}

std::expected<void, std::string> new_cluster(Service& service, const fs::path& cluster_dir) {
  fs::path partial = cluster_dir;
  partial += ".partial";
  std::error_code ec;
  // Clears what an interrupted first start may have left.
  fs::remove_all(partial, ec);
  bool copied = false;
  // Only the standard demo seed goes through the template. The stamp covers the seed, so services
  // alternating between two seeds would rebuild the shared template each time.
  if (service.settings.seed_file == kTop / "devservice" / "seed" / "demo.json") {
    auto r = copy_from_template(service.settings, partial, service.releases_dir());
    if (!r) return std::unexpected(r.error());
    copied = *r;
  }
  if (!copied) {
    fs::remove_all(partial, ec);
    auto seed = read_seed(service.settings.seed_file);
    if (!seed) return std::unexpected(seed.error());
    if (auto r = build_cluster(partial, service.releases_dir(), *seed); !r) return r;
  }
  // The final name appears only once the cluster is complete, so the PgCluster::exists check in
  // prepare_database does not meet a half-built one. Both names share a parent folder, which keeps
  // this a plain rename.
  fs::rename(partial, cluster_dir, ec);
  if (ec) return std::unexpected(cluster_dir.string() + ": " + ec.message());
  return {};
}

}  // namespace

// The row must hold every column read below with [], since on a const Json a missing key is
// undefined behaviour; user_metadata and providers alone may be absent.
Json user_json(const Json& row) {
  Json metadata = row.value("user_metadata", Json::object());
  Json providers = row.value("providers", Json::array({"email"}));
  // value() covers a missing key but passes a null or an empty array through. This check makes
  // providers[0] below valid.
  if (!providers.is_array() || providers.empty()) providers = Json::array({"email"});
  Json identities = Json::array();
  // One identity per provider, all sharing the user's id: ["email", "google"] gives two entries
  // that differ in "provider".
  for (const auto& p : providers)
    identities.push_back({{"identity_id", row["id"]}, {"id", row["id"]}, {"user_id", row["id"]},
                          {"identity_data", {{"email", row["email"]}, {"sub", row["id"]}}}, {"provider", p},
                          {"email", row["email"]}, {"created_at", row["created_at"]},
                          {"updated_at", row["updated_at"]}});
  return {{"id", row["id"]},
          {"aud", "authenticated"},
          {"role", "authenticated"},
          {"email", row["email"]},
          {"email_confirmed_at", row["email_confirmed_at"]},
          {"confirmed_at", row["email_confirmed_at"]},
          {"phone", ""},
          {"confirmation_sent_at", row["confirmation_sent_at"]},
          {"recovery_sent_at", row["recovery_sent_at"]},
          {"last_sign_in_at", row["last_sign_in_at"]},
          {"app_metadata", {{"provider", providers[0]}, {"providers", providers}}},
          {"user_metadata", metadata.is_object() ? metadata : Json::object()},
          {"identities", identities},
          {"created_at", row["created_at"]},
          {"updated_at", row["updated_at"]},
          {"is_anonymous", false}};
}

std::expected<void, std::string> prepare_database(Service& service) {
  fs::path cluster_dir = service.settings.data_dir / "pg";
  if (!PgCluster::exists(cluster_dir))
    if (auto r = new_cluster(service, cluster_dir); !r) return r;
  auto cluster = PgCluster::start(cluster_dir);
  if (!cluster) return std::unexpected(cluster.error());
  service.cluster = std::move(*cluster);
  // Connections for the request threads (more would only wait on two cores), and one more.
  auto store = Store::open(service.cluster->conninfo(), std::min(service.settings.threads, 16) + 1);
  if (!store) return std::unexpected(store.error());
  service.store = std::move(*store);
  Store& db = *service.store;

  // The data holds "{site}" until a first start, then that start's address, which a later
  // start on another port moves.
  auto site = db.one("select value from devservice.meta where key = 'site_url'");
  if (!site) return std::unexpected(site.error());
  // No row means that no start has recorded an address yet, so the placeholder is what has to be
  // replaced.
  std::string old_site = site->is_object() ? (*site)["value"].get<std::string>() : "{site}";
  if (old_site != service.url) {
    // The data and the recorded address change together. If only one did, the next start would
    // search for an address that the data no longer holds.
    Store::Transaction tx(db);
    if (auto r = db.query("select devservice.move_site($1, $2)", {old_site, service.url}); !r)
      return std::unexpected(r.error());
    if (auto r = db.query("insert into devservice.meta (key, value) values ('site_url', to_jsonb($1::text))"
                          " on conflict (key) do update set value = excluded.value",
                          {service.url});
        !r)
      return std::unexpected(r.error());
    if (auto r = tx.commit(); !r) return r;
  }

  auto program = db.one("select value from devservice.meta where key = 'program'");
  if (!program) return std::unexpected(program.error());
  service.program = program->is_object() ? (*program)["value"] : Json::object();
  if (!service.program.is_object()) service.program = Json::object();
  // The version from the settings wins, then the one stored with the data, then the one compiled
  // in. This changes service.program in memory, not the database row.
  if (!service.settings.program_version.empty()) service.program["version"] = service.settings.program_version;
  if (!service.program.contains("version")) service.program["version"] = TARN_PROGRAM_VERSION;
  // Runs on every start, not just the first, so a package deleted between two runs is made again.
  return ensure_packages(db, service.releases_dir());
}

}  // namespace devsvc
