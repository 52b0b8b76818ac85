#include "bridge.hpp"

#include <memory>
#include <utility>

#include "messages.hpp"
#include "shell/deep_link.hpp"

namespace tarn::bridge {
namespace {

std::string dump(const Json& value) {
  // Answers may carry bytes from the file system that are not UTF-8.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A member that must be a text; nullptr when it is missing or of another type.
const std::string* text_member(const Json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

const text::Text& malformed = messages::malformed;
const std::string deep_link_event = "deep-link";

void route_invoke(Bridge& bridge, const Json& message, const Answer& answer) {
  const std::string* command = text_member(message, "command");
  if (command == nullptr) return answer(error_envelope(malformed));
  auto args = message.find("args");
  bridge.dispatcher().invoke(*command, args == message.end() ? Json::object() : *args,
                             [reply = bridge.from_any_thread(answer)](commands::Answer result) {
                               reply(result ? ok_envelope(*result) : error_envelope(result.error()));
                             });
}

void route_listen(Bridge& bridge, const Json& message, const Answer& answer) {
  const std::string* event = text_member(message, "event");
  if (event == nullptr) return answer(error_envelope(malformed));
  bridge.add_listener(*event);
  answer(ok_envelope(nullptr));
}

void route_unlisten(Bridge& bridge, const Json& message, const Answer& answer) {
  const std::string* event = text_member(message, "event");
  if (event == nullptr) return answer(error_envelope(malformed));
  bridge.remove_listener(*event);
  answer(ok_envelope(nullptr));
}

void route_startup_links(Bridge& bridge, const Json&, const Answer& answer) {
  const auto& links = bridge.read_links();
  answer(ok_envelope(links.empty() ? Json(nullptr) : Json(links)));
}

void route_open_url(Bridge& bridge, const Json& message, const Answer& answer) {
  const std::string* url = text_member(message, "url");
  if (url == nullptr) return answer(error_envelope(malformed));
  // Only web, e-mail and telephone links leave the program; others are ignored.
  if (is_external_link(*url))
    if (auto opened = bridge.backend().open_url(*url); !opened) return answer(error_envelope(opened.error()));
  answer(ok_envelope(nullptr));
}

void route_drag(Bridge& bridge, const Json&, const Answer& answer) {
  bridge.backend().start_drag();
  answer(ok_envelope(nullptr));
}

}  // namespace

const std::vector<MessageKind>& message_kinds() {
  static const std::vector<MessageKind> kinds = {
      {"invoke", route_invoke},   {"listen", route_listen},     {"unlisten", route_unlisten},
      {"startup_links", route_startup_links}, {"open_url", route_open_url}, {"drag", route_drag},
  };
  return kinds;
}

bool is_external_link(const std::string& url) {
  auto scheme = shell::url_scheme(url);
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

std::string ok_envelope(const Json& value) { return dump(Json{{"ok", value}}); }
std::string error_envelope(const text::Text& failure) {
  return dump(Json{{"error", failure.wire()}, {"text", text::to_json(failure)}});
}

Bridge::Bridge(Backend& backend, commands::Dispatcher& dispatcher, std::vector<std::string> startup_links,
               std::string origin)
    : backend_(backend), dispatcher_(dispatcher), links_(std::move(startup_links)), origin_(std::move(origin)) {}

void Bridge::receive(std::string_view page_address, std::string_view text, Answer answer) {
  // Only our own page may drive the host: a page from anywhere else that found
  // its way into the view gets nothing.
  if (!page_address.starts_with(origin_)) return answer(error_envelope(messages::refused));
  const Json message = Json::parse(text, nullptr, false);
  const std::string* kind = message.is_object() ? text_member(message, "kind") : nullptr;
  if (kind == nullptr) return answer(error_envelope(malformed));
  for (const auto& k : message_kinds())
    if (k.name == *kind) return k.route(*this, message, answer);
  answer(error_envelope(messages::unknown_request(*kind)));
}

void Bridge::add_listener(const std::string& event) {
  if (++listeners_[event] != 1) return;
  if (first_listener_) first_listener_(event);
  if (event == deep_link_event)
    for (const auto& payload : std::exchange(held_links_, {})) deliver(event, payload);
}

const std::vector<std::string>& Bridge::read_links() {
  held_links_.clear();
  return links_;
}

void Bridge::remove_listener(const std::string& event) {
  auto it = listeners_.find(event);
  if (it != listeners_.end() && --it->second <= 0) listeners_.erase(it);
}

void Bridge::page_reset() {
  listeners_.clear();
  held_links_.clear();  // the new document reads the start-up links afresh
}

Answer Bridge::from_any_thread(Answer answer) {
  return [this, answer = std::move(answer)](const std::string& envelope) {
    if (backend_.on_main_thread()) answer(envelope);
    else backend_.post_to_main([answer, envelope] { answer(envelope); });
  };
}

void Bridge::emit(const std::string& event, const Json& payload) {
  auto text = dump(payload);
  if (backend_.on_main_thread()) deliver(event, text);
  else backend_.post_to_main([this, event, text] { deliver(event, text); });
}

void Bridge::replace_links(const std::string& link) {
  links_ = {link};
  emit(deep_link_event, Json::array({link}));
}

void Bridge::deliver(const std::string& event, const std::string& payload) {
  if (!listeners_.contains(event)) {
    // The page reads the start-up links first and listens for later ones next:
    // a link that comes between the two waits for the listener. Any other event
    // without a listener reaches no one.
    if (event == deep_link_event) held_links_.push_back(payload);
    return;
  }
  backend_.run_script("window.__tarnHostReceive && window.__tarnHostReceive(" + dump(Json(event)) + ", " + payload +
                      ");");
}

}  // namespace tarn::bridge
