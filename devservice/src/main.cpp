// tarn-devservice: the hosted back end and the maker's web site, on this machine.
#include <httplib.h>
#include <signal.h>
#include <sodium.h>

#include <charconv>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "auth_api.hpp"
#include "crypto.hpp"
#include "database.hpp"
#include "functions_api.hpp"
#include "http_util.hpp"
#include "jwt.hpp"
#include "rest_api.hpp"
#include "service.hpp"
#include "site.hpp"
#include "storage_api.hpp"

namespace fs = std::filesystem;
using namespace devsvc;

namespace {

// Also serves as the error value of --help, which main() recognises by comparing with this text;
// the unknown-option error puts a line before it and so stays an error.
constexpr const char* kUsage =
    "usage: tarn-devservice [--port P] [--data DIR] [--secrets DIR] [options]\n"
    "  --port P              port on 127.0.0.1 (default 54321; 0 picks a free one)\n"
    "  --data DIR            data folder (default devservice/data)\n"
    "  --secrets DIR         development secrets (default .dev-secrets, made by scripts/dev-secrets)\n"
    "  --seed FILE           demo data loaded into a new data folder (default devservice/seed/demo.json)\n"
    "  --instant-confirm     sign-up confirms the address at once and answers a session\n"
    "  --allow-unconfirmed   sign-up answers a session but leaves the address unconfirmed\n"
    "  --token-expiry S      access token lifetime in seconds (default 3600)\n"
    "  --link-expiry S       e-mailed link lifetime in seconds (default 3600)\n"
    "  --code-expiry S       sign-in code lifetime in seconds (default 300)\n"
    "  --download-expiry S   release download link lifetime in seconds (default 900)\n"
    "  --program-version V   publish this program version instead of the demo data's\n"
    "  --program-installer F publish this file as the program's setup (a real one, for the Windows build)\n"
    "  --threads N           request threads (default 16)\n"
    "  --quiet               do not print the outbox on the console\n";

// Takes the text only if all of it is a number from 0 up. "80x" stops at the x and is refused, as
// are an empty text, "-1" and a value too large for long.
std::expected<long, std::string> number(const std::string& option, const std::string& text) {
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0)
    return std::unexpected(option + ": not a number: " + text);
  return value;
}

// Builds the settings from defaults under the source folder, so they do not depend on the working
// directory, then lets the options override them from left to right; a repeated option keeps its
// last value. The first mistake ends the parsing with its message.
std::expected<Settings, std::string> parse_arguments(int argc, char** argv) {
  Settings s;
  fs::path top = TARN_SOURCE_DIR;
  s.data_dir = top / "devservice" / "data";
  s.secrets_dir = top / ".dev-secrets";
  s.seed_file = top / "devservice" / "seed" / "demo.json";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves i past the value, so that the loop does not take it for the next option.
    auto value = [&]() -> std::expected<std::string, std::string> {
      if (i + 1 >= argc) return std::unexpected(arg + " needs a value");
      return std::string(argv[++i]);
    };
    // Writes to target only when the number is good. Despite its name it serves for other numbers
    // too, such as the port and the thread count.
    auto seconds = [&](long& target) -> std::expected<void, std::string> {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      auto n = number(arg, *v);
      if (!n) return std::unexpected(n.error());
      target = *n;
      return {};
    };
    std::expected<void, std::string> ok;
    if (arg == "--port" || arg == "--threads") {
      long n = 0;
      ok = seconds(n);
      // The range checks run only while ok holds, so an earlier error keeps its own message. Port
      // 0 passes on purpose: main() then lets the system choose.
      if (ok && arg == "--port" && n > 65535) ok = std::unexpected(std::string("--port: out of range"));
      if (ok && arg == "--threads" && n < 1) ok = std::unexpected(std::string("--threads: at least 1"));
      (arg == "--port" ? s.port : s.threads) = static_cast<int>(n);
    } else if (arg == "--data" || arg == "--secrets" || arg == "--seed" || arg == "--program-version" ||
               arg == "--program-installer") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      if (arg == "--data") s.data_dir = *v;
      else if (arg == "--secrets") s.secrets_dir = *v;
      else if (arg == "--seed") s.seed_file = *v;
      else if (arg == "--program-installer") s.program_installer = *v;
      else s.program_version = *v;
    } else if (arg == "--token-expiry") ok = seconds(s.token_expiry);
    else if (arg == "--link-expiry") ok = seconds(s.link_expiry);
    else if (arg == "--code-expiry") ok = seconds(s.code_expiry);
    else if (arg == "--download-expiry") ok = seconds(s.download_expiry);
    else if (arg == "--instant-confirm") s.instant_confirm = true;
    else if (arg == "--allow-unconfirmed") s.allow_unconfirmed = true;
    else if (arg == "--quiet") s.quiet = true;
    else if (arg == "--help" || arg == "-h") return std::unexpected(std::string(kUsage));
    else return std::unexpected("unknown option " + arg + "\n" + kUsage);
    // Catches the errors of the number options; the text options above return theirs directly.
    if (!ok) return std::unexpected(ok.error());
  }
  // number() lets 0 through, and the access token's lifetime is the one duration that may not be
  // 0.
  if (s.token_expiry < 1) return std::unexpected(std::string("--token-expiry: at least 1 second"));
  return s;
}

// Returns the whole file without the newlines, carriage returns and spaces at its end, which would
// otherwise become part of a secret. Line breaks inside the text stay, as update.pub needs.
std::expected<std::string, std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(path.string() + " is missing: run scripts/dev-secrets");
  std::ostringstream out;
  out << in.rdbuf();
  std::string text = out.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// Reads the five files, then checks that the keys belong together before any of them is used. Both
// API keys are themselves tokens, so each must verify against jwt_secret and carry its own role;
// swapped keys, or keys left over from another secret, stop the start here with the file's name.
std::expected<Secrets, std::string> load_secrets(const fs::path& dir) {
  auto jwt_secret = read_text(dir / "jwt_secret");
  auto anon_key = read_text(dir / "anon_key");
  auto service_key = read_text(dir / "service_key");
  auto key_text = read_text(dir / "update.key");
  auto pub_text = read_text(dir / "update.pub");
  // No result may be dereferenced before this loop has passed; the first unreadable file gives the
  // message.
  for (const auto* r : {&jwt_secret, &anon_key, &service_key, &key_text, &pub_text})
    if (!*r) return std::unexpected(r->error());
  auto key = MinisignKey::parse(*key_text);
  if (!key) return std::unexpected(key.error());
  auto claims = jwt_verify(*anon_key, *jwt_secret, unix_now());
  if (!claims || claims->value("role", "") != "anon")
    return std::unexpected((dir / "anon_key").string() + " is not an anonymous key signed with jwt_secret");
  auto service_claims = jwt_verify(*service_key, *jwt_secret, unix_now());
  if (!service_claims || service_claims->value("role", "") != "service_role")
    return std::unexpected((dir / "service_key").string() + " is not a service key signed with jwt_secret");
  // read_text() cut the final newline, so it is put back before the encoding. The key line is what
  // follows the first newline: "a\nb" gives "a\nb\n" to encode and "b" as the line, and a text of
  // one line gives an empty key line.
  std::string pub = *pub_text + "\n";
  auto nl = pub_text->find('\n');
  std::string key_line = nl == std::string::npos ? "" : pub_text->substr(nl + 1);
  return Secrets{*jwt_secret, *anon_key, *service_key, base64(pub), key_line, std::move(*key)};
}

// Gives an empty object when the query fails, the row is absent or its value is not an object, so
// callers can use value() with a default at once.
Json demo_account(const Service& service) {
  auto demo = service.store->one("select value from devservice.meta where key = 'demo_account'");
  return demo && demo->is_object() && (*demo)["value"].is_object() ? (*demo)["value"] : Json::object();
}

// Deno's cache of compiled modules, shared by the services of one build when it can write there.
fs::path deno_cache(const Service& service) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // The folder of the running program is used only if it can be written to; otherwise, or when the
  // link cannot be read, the cache goes into this service's own data folder.
  if (!ec && access(exe.parent_path().c_str(), W_OK) == 0) return exe.parent_path() / "devservice-deno";
  return service.settings.data_dir / "deno";
}

// Writes what other tools need to reach this service. It needs the final URL, the database and the
// published program version, so it runs after those steps of main().
std::expected<void, std::string> write_service_json(const Service& service) {
  Json account = demo_account(service);
  Json info = {{"url", service.url},
               {"anon_key", service.secrets.anon_key},
               {"site_url", service.url},
               {"update_public_key", service.secrets.update_public_key_b64},
               {"update_public_key_line", service.secrets.update_public_key_line},
               {"outbox_url", service.url + "/_dev/outbox"},
               {"demo_email", account.is_object() ? account.value("email", "") : ""},
               {"demo_password", account.is_object() ? account.value("password", "") : ""},
               {"program_version", service.program["version"]},
               // For the release desk: the bucket's key lives there, and the rows go over this.
               {"secrets_dir", fs::absolute(service.settings.secrets_dir).string()},
               {"db_url", service.cluster->url()},
               {"pid", static_cast<long long>(getpid())}};
  fs::path file = service.settings.data_dir / "service.json";
  // The text goes to a second file in the same folder, which then replaces the real one by rename,
  // so a reader finds either the old file or the new one and not a half-written one.
  fs::path partial = file;
  partial += ".partial";
  {
    // The stream closes at the end of this block, so the text is written out before the rename.
    std::ofstream out(partial, std::ios::trunc);
    out << info.dump(2) << "\n";
    if (!out) return std::unexpected("cannot write " + partial.string());
  }
  std::error_code ec;
  fs::rename(partial, file, ec);
  if (ec) return std::unexpected(file.string() + ": " + ec.message());
  return {};
}

// Returns the exit status, so that main() can report and leave in one statement.
int fail(const std::string& message) {
  std::cerr << "tarn-devservice: " << message << std::endl;
  return 1;
}

}  // namespace

// Starts the parts in the order they depend on each other: secrets, port, database, function host,
// published program, routes, service.json, then the server loop. A failed step ends the process
// with status 1, wrong arguments give 2, and --help gives 0.
int main(int argc, char** argv) {
  auto settings = parse_arguments(argc, argv);
  if (!settings) {
    bool help = settings.error() == kUsage;
    (help ? std::cout : std::cerr) << settings.error();
    return help ? 0 : 2;
  }
  // sodium_init() returns 1 when the library was already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return fail("libsodium cannot start");

  // Signals are taken by one thread, which stops the server; the request threads never see them.
  sigset_t stop_signals;
  // The mask must be set before the first thread starts, since threads inherit it. A later thread
  // with these signals unblocked could take one and end the process without a clean stop.
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a connection the client has closed then fails with an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  // Declared before the server, so it is destroyed after it: the routes hold references to it.
  Service service;
  service.settings = *settings;
  auto secrets = load_secrets(service.settings.secrets_dir);
  if (!secrets) return fail(secrets.error());
  service.secrets = std::move(*secrets);

  std::error_code ec;
  fs::create_directories(service.settings.data_dir, ec);
  if (ec) return fail(service.settings.data_dir.string() + ": " + ec.message());
  httplib::Server server;
  // Requests of this service are small JSON bodies and forms, and the release packages the
  // release desk uploads to the bucket.
  server.set_payload_max_length(std::size_t{512} << 20);
  // Headers and body go out in separate writes: without this, Nagle's algorithm meets the
  // client's delayed acknowledgement and each answer waits some 40 ms.
  server.set_tcp_nodelay(true);
  // The port is bound long before listen_after_bind(), because with port 0 the number is known
  // only now, and the URL made from it goes to the function host and into service.json.
  int port = service.settings.port == 0 ? server.bind_to_any_port(service.settings.host)
                                        : (server.bind_to_port(service.settings.host, service.settings.port)
                                               ? service.settings.port
                                               : -1);
  if (port <= 0)
    return fail("cannot listen on " + service.settings.host + ":" + std::to_string(service.settings.port) +
                " (already in use?)");
  service.url = "http://" + service.settings.host + ":" + std::to_string(port);

  if (auto r = prepare_database(service); !r) return fail(r.error());
  // The database comes first because its URL is among these variables. The call blocks until Deno
  // reports its port, and a failure here ends the service.
  auto functions = FunctionsHost::start({TARN_SOURCE_DIR,
                                         {{"SUPABASE_URL", service.url},
                                          {"SUPABASE_ANON_KEY", service.secrets.anon_key},
                                          {"SUPABASE_SERVICE_ROLE_KEY", service.secrets.service_key},
                                          {"SUPABASE_DB_URL", service.cluster->url()},
                                          {"TARN_DOWNLOAD_EXPIRY", std::to_string(service.settings.download_expiry)},
                                          {"TARN_CORS_LOOPBACK", "1"}},
                                         deno_cache(service)});
  if (!functions) return fail(functions.error());
  service.functions = std::move(*functions);
  if (auto r = publish_program(service); !r) return fail(r.error());

  int threads = service.settings.threads;
  // httplib calls this when it begins to listen and owns the pool it gets; threads is captured by
  // value.
  server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  install_cors(server);
  // The last boundary: a fault inside a handler is logged and answered, never passed on.
  server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr fault) {
    std::string what = "unknown fault";
    try {
      // Rethrowing is the way to reach the message inside an exception_ptr. The text goes to the
      // log, while the client gets a fixed message.
      std::rethrow_exception(fault);
    } catch (const std::exception& e) {
      // Something thrown that is not a std::exception has no text, so "unknown fault" stays.
      what = e.what();
    } catch (...) {
    }
    std::cerr << "tarn-devservice: " << req.method << " " << req.path << ": " << what << std::endl;
    send_json(res, 500, {{"code", 500}, {"msg", "Unexpected failure"}, {"message", "Unexpected failure"}});
  });
  // httplib tries the patterns of a method in the order they were added, so the order of these
  // calls decides between two that match the same path.
  add_auth_routes(server, service);
  add_rest_routes(server, service);
  add_function_routes(server, service);
  add_storage_routes(server, service);
  add_site_routes(server, service);
  add_not_found_route(server);

  if (auto r = write_service_json(service); !r) return fail(r.error());

  // sigwait() takes a blocked signal as an ordinary return value, so stop() is called from a
  // normal thread and not from a signal handler, where little is allowed.
  std::thread stopper([&server, stop_signals] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    // A signal that comes before the server listens would otherwise be lost: stop() only
    // ends a server that is running.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.stop();
  });
  // Detached because the server can also end without a signal; joining a thread still waiting in
  // sigwait() would then hang the exit.
  stopper.detach();

  // Empty when there is no demo account, and the ready line then leaves that part out.
  std::string demo_email = demo_account(service).value("email", "");
  std::cout << "tarn-devservice ready on " << service.url << " (data " << service.settings.data_dir.string()
            << (demo_email.empty() ? "" : ", demo account " + demo_email) << ")" << std::endl;
  // Blocks until stop() is called or listening fails; the result becomes the exit status.
  bool clean = server.listen_after_bind();
  return clean ? 0 : 1;
}
