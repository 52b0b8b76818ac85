#include "functions_api.hpp"

#include "http_util.hpp"

namespace devsvc {
namespace {

// The functions' own sentence for a failure of the server, as they answer it themselves.
constexpr const char* kServerText = "Erreur du serveur. Réessaie dans un instant.";

void unavailable(httplib::Response& res) { send_json(res, 503, {{"error", kServerText}, {"code", "server"}}); }

// One kept-alive connection to the host per request thread, opened again after a restart.
httplib::Client& client_for(int port) {
  thread_local std::unique_ptr<httplib::Client> client;
  thread_local int client_port = 0;
  if (!client || client_port != port) {
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_keep_alive(true);
    client->set_connection_timeout(2, 0);
    client->set_read_timeout(60, 0);
    client->set_write_timeout(60, 0);
    client_port = port;
  }
  return *client;
}

void forward(Service& service, const httplib::Request& req, httplib::Response& res) {
  // A host being restarted gets a moment to come back.
  int port = service.functions ? service.functions->port(std::chrono::seconds(5)) : 0;
  if (port == 0) return unavailable(res);
  httplib::Request out;
  out.method = req.method;
  out.path = req.path;
  out.body = req.body;
  for (const char* name : {"Authorization", "apikey", "Content-Type", "x-client-info"})
    if (req.has_header(name)) out.set_header(name, req.get_header_value(name));
  // cpp-httplib decodes header values as it reads them; the host reads the computer's name
  // percent-encoded, as the program sends it.
  if (req.has_header("X-Tarn-Machine")) out.set_header("X-Tarn-Machine", url_encode(req.get_header_value("X-Tarn-Machine")));
  if (!req.body.empty() && !req.has_header("Content-Type")) out.set_header("Content-Type", "text/plain");
  auto answer = client_for(port).send(out);
  if (!answer && answer.error() == httplib::Error::Connection) {
    // The host is gone and its supervisor has not seen it yet: the call never reached it, so
    // it goes to the host started in its place.
    port = service.functions->port_after(port, std::chrono::seconds(10));
    if (port == 0) return unavailable(res);
    answer = client_for(port).send(out);
  }
  // The host died during the call; it is being started again, and the call is not sent twice.
  if (!answer) return unavailable(res);
  res.status = answer->status;
  res.body = std::move(answer->body);
  std::string type = answer->get_header_value("Content-Type");
  res.set_header("Content-Type", type.empty() ? "application/json" : type);
}

}  // namespace

void add_function_routes(httplib::Server& server, Service& service) {
  Service* s = &service;
  auto handler = [s](const httplib::Request& req, httplib::Response& res) { forward(*s, req, res); };
  on_every_method(server, R"(/functions/v1/([A-Za-z0-9_-]+)/?)", handler);
}

}  // namespace devsvc
